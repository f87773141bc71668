// The GUID text form as the registry store holds it, for the runtime's own
// key names and values.
#ifndef ORVAMAIL_RUNTIME_GUID_TEXT_H_
#define ORVAMAIL_RUNTIME_GUID_TEXT_H_

#include <string>

#include "orvamail/olert/types.h"

namespace olert {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with uppercase digits.
std::string GuidText(REFGUID guid);

}  // namespace olert

#endif  // ORVAMAIL_RUNTIME_GUID_TEXT_H_
