/*
 * Loads the library at run time and looks up its four entry points, which the wrapper methods then
 * call through stored pointers. A failed load or lookup is reported as a test failure but does not
 * throw, so the value still exists with null pointers and its wrappers answer E_UNEXPECTED.
 * Objects made through it run code inside the library, so they must be released before the
 * LoadedServer ends.
 */
#include "support/server.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace orvamail::testing {

LoadedServer::LoadedServer() : LoadedServer(BuiltPath()) {}

LoadedServer::LoadedServer(const std::string& path) {
  // RTLD_NOW resolves undefined functions at load, so a missing one fails here and not in the
  // middle of a test. RTLD_LOCAL keeps the library's symbols out of later lookups by other
  // libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return;
  }
  get_class_object_ = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
  can_unload_now_ = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
  register_server_ = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle_, "DllRegisterServer"));
  unregister_server_ =
      reinterpret_cast<PFN_DllUnregisterServer>(dlsym(handle_, "DllUnregisterServer"));
  if (get_class_object_ == nullptr || can_unload_now_ == nullptr || register_server_ == nullptr ||
      unregister_server_ == nullptr) {
    ADD_FAILURE() << "an entry point is missing from " << path;
  }
}

std::string LoadedServer::BuiltPath() { return ORVAMAIL_SERVER_PATH; }

LoadedServer::~LoadedServer() {
  if (handle_ != nullptr) dlclose(handle_);
}

HRESULT LoadedServer::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const {
  return get_class_object_ ? get_class_object_(clsid, iid, ppv) : E_UNEXPECTED;
}

HRESULT LoadedServer::CanUnloadNow() const {
  return can_unload_now_ ? can_unload_now_() : E_UNEXPECTED;
}

HRESULT LoadedServer::RegisterServer() const {
  return register_server_ ? register_server_() : E_UNEXPECTED;
}

HRESULT LoadedServer::UnregisterServer() const {
  return unregister_server_ ? unregister_server_() : E_UNEXPECTED;
}

ISendMail* LoadedServer::CreateSendMail() const {
  IClassFactory* factory = nullptr;
  HRESULT result =
      GetClassObject(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(result)) {
    ADD_FAILURE() << "DllGetClassObject failed: " << std::hex << result;
    return nullptr;
  }
  ISendMail* object = nullptr;
  result = factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&object));
  // Released before the result is looked at, so both outcomes give the factory back; the caller
  // owns the object and must release it.
  factory->Release();
  if (FAILED(result)) ADD_FAILURE() << "CreateInstance failed: " << std::hex << result;
  return object;
}

Bstr::Bstr(std::u16string_view text)
    : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr::~Bstr() { SysFreeString(text_); }

BSTR* Bstr::out() {
  // Freed first because the callee overwrites the slot, and set to null so that a callee that
  // writes nothing leaves no dangling pointer for the destructor to free again.
  SysFreeString(text_);
  text_ = nullptr;
  return &text_;
}

std::u16string Bstr::text() const { return std::u16string(text_, SysStringLen(text_)); }

}  // namespace orvamail::testing
