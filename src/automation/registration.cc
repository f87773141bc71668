/*
 * Writes and removes the server's registry entries. RegisterServer collects the type library's
 * attributes and the module path, registers the type library, then writes the keys of each class
 * object; UnregisterServer walks the same class objects and deletes those keys. Both sides build
 * the key paths from the CLSID and ProgID, so a key added to WriteClassEntries needs its
 * counterpart in DeleteClassEntries. A failed registry write travels as an exception and becomes
 * E_FAIL in RegisterServer, which lets none out.
 */
#include "automation/registration.h"

#include <cstdio>
#include <optional>
#include <string>

#include "automation/class_objects.h"
#include "automation/server_types.h"
#include "automation/type_library_source.h"
#include "common/error.h"
#include "common/file_system.h"
#include "orvamail/olert/api.h"
#include "platform/server_module.h"
#include "platform/system_text.h"

namespace orvamail::automation {
namespace {

constexpr const char* kRegistryEntryError = "Error creating system registry entry";

struct LibraryFacts {
  TLIBATTR attr;
  std::string version;  // "<major>.<minor>"
};

std::string GuidText(const GUID& guid) {
  // A GUID in registry form is 38 characters with its braces and hyphens, and the NUL makes 39.
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return platform::SystemText(text);
}

std::optional<LibraryFacts> FactsOf(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  if (FAILED(library->GetLibAttr(&attr))) return std::nullopt;
  // Two 16-bit numbers and a dot need at most 11 characters and a NUL. Major 1 and minor 0 give
  // 1.0.
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d", attr->wMajorVerNum, attr->wMinorVerNum);
  // The attributes are copied because the library takes its structure back in the next statement.
  LibraryFacts facts{*attr, version};
  library->ReleaseTLibAttr(attr);
  return facts;
}

// Creates the key below HKEY_CLASSES_ROOT when it is missing and writes one
// REG_SZ value, its NUL counted; a null name stands for the default value.
void SetText(const std::string& key_path, const char* value_name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw Error(kRegistryEntryError);
  }
  const LONG written =
      RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  // The key is closed before the result is tested, so a failed write does not leak the handle.
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) throw Error(kRegistryEntryError);
}

void WriteClassEntries(const ClassObjectEntry& entry, const LibraryFacts& library,
                       const std::string& module_path) {
  const ClassTypes& types = *entry.types;
  const std::string clsid = GuidText(entry.clsid);
  const std::string key = "CLSID\\" + clsid;
  SetText(key, nullptr, types.description());
  SetText(key + "\\InprocServer32", nullptr, module_path);
  SetText(key + "\\InprocServer32", "ThreadingModel", "Apartment");
  SetText(types.prog_id(), nullptr, types.description());
  SetText(types.prog_id() + "\\Clsid", nullptr, clsid);
  SetText(key + "\\ProgID", nullptr, types.prog_id());
  SetText(key + "\\Version", nullptr, library.version);
  SetText(key + "\\TypeLib", nullptr, GuidText(library.attr.guid));
}

// Children before their parents, since a deletion removes a single key.
void DeleteClassEntries(const ClassObjectEntry& entry) {
  const std::string& prog_id = entry.types->prog_id();
  const std::string key = "CLSID\\" + GuidText(entry.clsid);
  // ThreadingModel is a value rather than a key, so it goes with InprocServer32 and has no entry
  // here.
  for (const std::string& path : {key + "\\TypeLib", key + "\\Version", key + "\\ProgID",
                                  prog_id + "\\Clsid", prog_id, key + "\\InprocServer32", key}) {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
  }
}

}  // namespace

HRESULT RegisterServer() noexcept {
  try {
    const ServerTypes* types = LoadedServerTypes();
    if (types == nullptr) return E_FAIL;
    const std::optional<LibraryFacts> library = FactsOf(types->library());
    const std::optional<std::string> path = platform::ServerModulePath();
    // Checked before anything is written, so a missing path or missing attributes leave the
    // registry as it was.
    if (!path || !library) return E_FAIL;
    platform::OleText full_path = platform::OleTextOf(*path);
    platform::OleText help_dir = platform::OleTextOf(fs::DirectoryOf(*path));
    // The type library comes first: if it cannot be registered, no class keys are written.
    if (FAILED(RegisterTypeLib(types->library(), full_path.data(), help_dir.data()))) {
      return E_FAIL;
    }
    // The class keys get the path in the form RegisteredServerPath returns, while the type library
    // was registered under the full path.
    const std::string registered_path = platform::RegisteredServerPath(*path);
    ForEachClassObject([&](const ClassObjectEntry& entry) {
      WriteClassEntries(entry, *library, registered_path);
    });
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT UnregisterServer() noexcept {
  try {
    const ServerTypes* types = LoadedServerTypes();
    if (types == nullptr) return E_FAIL;
    // The attributes identify the type library to remove; unlike registration, this needs no
    // module path.
    const std::optional<LibraryFacts> library = FactsOf(types->library());
    if (!library) return E_FAIL;
    UnregisterServerTypeLibrary(library->attr);
    ForEachClassObject(DeleteClassEntries);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace orvamail::automation
