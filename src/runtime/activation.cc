// Activation of in-process servers: ProgIDs and classes are looked up under
// HKEY_CLASSES_ROOT in the registry store as it is at each call, and each
// server library is loaded once per process and stays loaded, so that the
// class objects and BSTRs it hands out outlive any one activation.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"
#include "runtime/guid_text.h"
#include "runtime/reg_document.h"
#include "runtime/registry_store.h"

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

// The text of the default value of HKEY_CLASSES_ROOT\<path>, or nothing when
// the key, the value or the store cannot be read.
std::optional<std::string> ReadDefaultText(const std::string& path) {
  olert::reg::Content content;
  if (olert::reg::ReadStore(&content) != ERROR_SUCCESS) return std::nullopt;
  const olert::reg::Value* value = content.FindValue(olert::reg::Hive::kClassesRoot, path, "");
  if (value == nullptr || value->type != REG_SZ) return std::nullopt;
  return olert::reg::TextOf(value);
}

class ServerTable final {
 public:
  // The library's DllGetClassObject, loading the library on first use.
  // dlopen runs outside the lock, since a library's initialisers may
  // activate classes themselves; when two threads load the same library at
  // once, dlopen counts both and the extra handle is given back.
  HRESULT EntryOf(const std::string& path, GetClassObjectEntry* entry) {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = entries_.find(path); it != entries_.end()) {
        *entry = it->second;
        return S_OK;
      }
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) {
      dlclose(handle);
      return CO_E_DLLNOTFOUND;
    }
    std::lock_guard lock(mutex_);
    const auto [it, added] = entries_.emplace(path, reinterpret_cast<GetClassObjectEntry>(symbol));
    if (!added) dlclose(handle);
    *entry = it->second;
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, GetClassObjectEntry> entries_;
};

// Never destroyed: a server's own static destructors may still activate.
ServerTable& Servers() {
  static ServerTable& table = *new ServerTable;
  return table;
}

HRESULT FindClass(LPCOLESTR progid, CLSID* clsid) {
  const std::string name = olert::Utf16ToUtf8(progid);
  // A ProgID names one key; a "\" would reach into another.
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  const std::optional<std::string> text = ReadDefaultText(name + "\\Clsid");
  if (!text) return CO_E_CLASSSTRING;
  return CLSIDFromString(olert::Utf8ToUtf16(*text).c_str(), clsid);
}

HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) {
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  const std::optional<std::string> path =
      ReadDefaultText("CLSID\\" + olert::GuidText(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  GetClassObjectEntry entry = nullptr;
  if (const HRESULT hr = Servers().EntryOf(*path, &entry); FAILED(hr)) return hr;
  const HRESULT hr = entry(clsid, iid, object);
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

}  // namespace

OLERT_EXTERN_C HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (progid == nullptr || clsid == nullptr) return E_INVALIDARG;
  try {
    const HRESULT hr = FindClass(progid, clsid);
    if (FAILED(hr)) *clsid = GUID_NULL;
    return hr;
  } catch (const std::bad_alloc&) {
    *clsid = GUID_NULL;
    return E_OUTOFMEMORY;
  }
}

OLERT_EXTERN_C HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid,
                                        void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  try {
    return GetClassObject(clsid, context, iid, object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

OLERT_EXTERN_C HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                        void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}
