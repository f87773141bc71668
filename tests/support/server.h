// OrvaMail.so loaded the way a client loads it (dlopen, then the entry points
// by name), and the small helpers a test needs to call the objects it makes.
#ifndef ORVAMAIL_TESTS_SUPPORT_SERVER_H_
#define ORVAMAIL_TESTS_SUPPORT_SERVER_H_

#include <cstddef>
#include <string>

#include "orvamail/orvamail.h"

namespace orvamail::testing {

// The library stays loaded while the value lives.
class LoadedServer final {
 public:
  // The library the build made; fails the test when the library or an entry
  // point is missing.
  LoadedServer();
  // The library at `path`, e.g. a copy of the built one.
  explicit LoadedServer(const std::string& path);
  LoadedServer(const LoadedServer&) = delete;
  LoadedServer& operator=(const LoadedServer&) = delete;
  ~LoadedServer();

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const;
  HRESULT CanUnloadNow() const;
  HRESULT RegisterServer() const;
  HRESULT UnregisterServer() const;

  // Where the build put OrvaMail.so.
  static std::string BuiltPath();

  // A new SendMail object through the class object, which is released again;
  // null (and a test failure) when creation fails.
  ISendMail* CreateSendMail() const;

 private:
  void* handle_ = nullptr;
  PFN_DllGetClassObject get_class_object_ = nullptr;
  PFN_DllCanUnloadNow can_unload_now_ = nullptr;
  PFN_DllRegisterServer register_server_ = nullptr;
  PFN_DllUnregisterServer unregister_server_ = nullptr;
};

// A BSTR made by the runtime's SysAllocStringLen, freed with the value.
class Bstr final {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr();

  BSTR get() const { return text_; }
  // For out parameters: frees what is held and hands out the slot.
  BSTR* out();
  // The text held, with embedded NULs; a null BSTR reads empty.
  std::u16string text() const;

 private:
  BSTR text_ = nullptr;
};

// The slot ISendMailVtbl gives a member: VTABLE_SLOT(get_SMTPFROM) is 7.
#define VTABLE_SLOT(member) static_cast<int>(offsetof(ISendMailVtbl, member) / sizeof(void*))

// Calls slot `slot` of the object's vtable as a C client does:
// vtbl[slot](object, args...).
template <typename... Args>
HRESULT CallSlot(ISendMail* object, int slot, Args... args) {
  using Method = HRESULT (*)(ISendMail*, Args...);
  void** vtable = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// ISendMail's members by the values they take, for tables of members.
using TextGetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(BSTR*);
using TextSetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(BSTR);
using FlagGetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(VARIANT_BOOL*);
using FlagSetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(VARIANT_BOOL);
using IntSetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(INT);
using LongGetter = HRESULT (STDMETHODCALLTYPE ISendMail::*)(LONG*);
using TextPairMethod = HRESULT (STDMETHODCALLTYPE ISendMail::*)(BSTR, BSTR);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_SERVER_H_
