#include "automation/registration.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "automation/class_objects.h"
#include "automation/server_types.h"
#include "common/error.h"
#include "common/file_system.h"
#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"

namespace orvamail::automation {
namespace {

constexpr const char* kRegistryEntryError = "Error creating system registry entry";

struct LibraryFacts {
  TLIBATTR attr;
  std::string version;  // "<major>.<minor>"
};

std::string GuidText(const GUID& guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return olert::Utf16ToUtf8(text);
}

// The full path of the library that holds this code. A library loaded by a
// relative name is reported by that name, which only means something in the
// working directory of the moment it was loaded.
std::optional<std::string> ModulePathAtLoad() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePathAtLoad), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  try {
    return std::filesystem::absolute(info.dli_fname).lexically_normal().string();
  } catch (...) {
    return std::nullopt;
  }
}

// Taken while the library is being loaded, before its client can change the
// working directory.
const std::optional<std::string> loaded_path = ModulePathAtLoad();

std::optional<LibraryFacts> FactsOf(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  if (FAILED(library->GetLibAttr(&attr))) return std::nullopt;
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d", attr->wMajorVerNum, attr->wMinorVerNum);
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
    if (!loaded_path || !library) return E_FAIL;
    const std::string& path = *loaded_path;
    const std::u16string full_path = olert::Utf8ToUtf16(path);
    const std::u16string help_dir = olert::Utf8ToUtf16(fs::DirectoryOf(path));
    if (FAILED(RegisterTypeLib(types->library(), full_path.c_str(), help_dir.c_str()))) {
      return E_FAIL;
    }
    ForEachClassObject(
        [&](const ClassObjectEntry& entry) { WriteClassEntries(entry, *library, path); });
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT UnregisterServer() noexcept {
  try {
    const ServerTypes* types = LoadedServerTypes();
    if (types == nullptr) return E_FAIL;
    const std::optional<LibraryFacts> library = FactsOf(types->library());
    if (!library) return E_FAIL;
    const TLIBATTR& attr = library->attr;
    UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
    ForEachClassObject(DeleteClassEntries);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace orvamail::automation
