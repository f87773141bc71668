// What the VARIANT units share: which type codes a VARIANT may carry.
#ifndef ORVAMAIL_RUNTIME_VARIANT_TYPE_H_
#define ORVAMAIL_RUNTIME_VARIANT_TYPE_H_

#include "orvamail/olert/types.h"

namespace olert {

// Whether `vt` names a value a VARIANT may hold, by value or by reference.
bool IsValidVarType(VARTYPE vt);

}  // namespace olert

#endif  // ORVAMAIL_RUNTIME_VARIANT_TYPE_H_
