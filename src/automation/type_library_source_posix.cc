#include "automation/orvamail_tlb.h"
#include "automation/type_library_source.h"
#include "orvamail/olert/api.h"
#include "orvamail/olert/typeinfo.h"

namespace orvamail::automation {

HRESULT LoadServerTypeLibrary(ITypeLib** library) {
  return olert::CreateTypeLibrary(OrvaMailTypeLibrary(), library);
}

// The runtime is linked in, so there is nothing to look up.
void UnregisterServerTypeLibrary(const TLIBATTR& attributes) {
  UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                    attributes.lcid, attributes.syskind);
}

}  // namespace orvamail::automation
