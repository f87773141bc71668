// Where the server's type library comes from: built from the OrvaMail_TLB
// tables on POSIX, loaded from the TYPELIB resource of OrvaMail.dll on Windows.
#ifndef ORVAMAIL_AUTOMATION_TYPE_LIBRARY_SOURCE_H_
#define ORVAMAIL_AUTOMATION_TYPE_LIBRARY_SOURCE_H_

#include "orvamail/olert/oaidl.h"

namespace orvamail::automation {

// A new reference to the server's type library.
HRESULT LoadServerTypeLibrary(ITypeLib** library);

// Removes the type library's registration; its result is of no interest, as
// unregistering what is not registered must succeed.
void UnregisterServerTypeLibrary(const TLIBATTR& attributes);

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_TYPE_LIBRARY_SOURCE_H_
