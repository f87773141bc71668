// Calling a method of an interface by its vtable slot with arguments known
// only at run time, as type-driven Invoke needs.
#ifndef ORVAMAIL_RUNTIME_VTABLE_CALL_H_
#define ORVAMAIL_RUNTIME_VTABLE_CALL_H_

#include <cstddef>
#include <cstdint>

#include "orvamail/olert/types.h"

namespace olert::typelib {

// Arguments after the interface pointer that a call may carry.
inline constexpr size_t kMaxVtableArguments = 6;

// Calls vtbl[slot](instance, args[0], ..., args[count - 1]) and returns what
// the method returns as a 32-bit result. Each argument must be an integer or
// a pointer in the method's signature, and its word must hold the value
// sign-extended (signed types) or zero-extended (unsigned types and
// pointers) to 64 bits. Requires count <= kMaxVtableArguments.
HRESULT CallVtableSlot(void* instance, int slot, const intptr_t* args, size_t count);

}  // namespace olert::typelib

#endif  // ORVAMAIL_RUNTIME_VTABLE_CALL_H_
