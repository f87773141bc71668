// The entry points of OrvaMail.so, the only symbols the library exports.
#include <type_traits>

#include "automation/class_factory.h"
#include "automation/server_counts.h"
#include "orvamail/orvamail.h"

#define ORVAMAIL_EXPORT extern "C" __attribute__((visibility("default")))

ORVAMAIL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_SendMail) return CLASS_E_CLASSNOTAVAILABLE;
  return orvamail::automation::SendMailClassObject().QueryInterface(iid, ppv);
}

ORVAMAIL_EXPORT HRESULT DllCanUnloadNow() {
  return orvamail::automation::CanUnload() ? S_OK : S_FALSE;
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), PFN_DllGetClassObject>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), PFN_DllCanUnloadNow>);
