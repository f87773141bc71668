// The entry points of the server library, the only symbols it exports.
#include <type_traits>

#include "automation/class_objects.h"
#include "automation/registration.h"
#include "automation/server_counts.h"
#include "automation/server_types.h"
#include "orvamail/orvamail.h"

// The .def file names the exports on Windows.
#ifdef _WIN32
#define ORVAMAIL_EXPORT extern "C"
#else
#define ORVAMAIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ORVAMAIL_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                            void** ppv) {
  return orvamail::automation::GetClassObject(clsid, iid, ppv);
}

// Type informations a client still holds are served from this library's
// tables, so they keep it loaded like live objects do.
ORVAMAIL_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  using namespace orvamail::automation;
  const ServerTypes* types = LoadedServerTypes();
  const bool types_free = types == nullptr || !types->HeldByClients();
  return CanUnload() && types_free ? S_OK : S_FALSE;
}

ORVAMAIL_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  return orvamail::automation::RegisterServer();
}

ORVAMAIL_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  return orvamail::automation::UnregisterServer();
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), PFN_DllGetClassObject>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), PFN_DllCanUnloadNow>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), PFN_DllRegisterServer>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), PFN_DllUnregisterServer>);
