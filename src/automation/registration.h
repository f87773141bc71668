// Self-registration under HKEY_CLASSES_ROOT of the registry store: the type
// library through the runtime, then for each class object its CLSID key
// (description, InprocServer32 with the threading model, ProgID, Version,
// TypeLib) and its ProgID key.
#ifndef ORVAMAIL_AUTOMATION_REGISTRATION_H_
#define ORVAMAIL_AUTOMATION_REGISTRATION_H_

#include "orvamail/olert/types.h"

namespace orvamail::automation {

// DllRegisterServer: writes the registration, overwriting what an earlier
// one left. S_OK, or E_FAIL at the first step that fails (the entries
// written before it stay).
HRESULT RegisterServer() noexcept;

// DllUnregisterServer: removes the type library's registration and the
// class keys one by one, each failure ignored. S_OK, or E_FAIL when the
// type library is not available.
HRESULT UnregisterServer() noexcept;

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_REGISTRATION_H_
