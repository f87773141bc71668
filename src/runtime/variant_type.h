// What the VARIANT units share: which type codes a VARIANT may carry, and
// how one that holds an integer is read.
#ifndef ORVAMAIL_RUNTIME_VARIANT_TYPE_H_
#define ORVAMAIL_RUNTIME_VARIANT_TYPE_H_

#include "orvamail/olert/types.h"

namespace olert {

// Whether `vt` names a value a VARIANT may hold, by value or by reference.
bool IsValidVarType(VARTYPE vt);

// Wide enough for every value of every integer type, with room to detect
// values beyond all of them.
using Int128 = __int128;

// VT_I1 to VT_UI8, VT_INT and VT_UINT.
bool IsIntegerType(VARTYPE vt);
// The value of a VARIANT that holds one of the IsIntegerType types by value.
Int128 IntegerOf(const VARIANT& v);

}  // namespace olert

#endif  // ORVAMAIL_RUNTIME_VARIANT_TYPE_H_
