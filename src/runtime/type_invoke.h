// Type-driven invocation of one described member through the vtable: the
// arguments of an IDispatch call bound to the member's parameters, coerced
// to their types, the method called, and its result and failure reported the
// way automation clients expect.
#ifndef ORVAMAIL_RUNTIME_TYPE_INVOKE_H_
#define ORVAMAIL_RUNTIME_TYPE_INVOKE_H_

#include "orvamail/olert/typeinfo.h"

namespace olert::typelib {

// Whether the function's last parameter is its [retval].
bool HasRetval(const FunctionDescription& function);

// Calls `function` on `instance`, an interface pointer whose vtable holds
// it. `params` is non-null with cNamedArgs <= cArgs. Returns S_OK with the
// [retval] value in *result (when given), DISP_E_EXCEPTION when the method
// fails (with *excepinfo filled from the thread's error information), or the
// binding and coercion errors of IDispatch::Invoke; DISP_E_BADVARTYPE for a
// member whose parameter or result types cannot be called generically.
HRESULT InvokeMember(void* instance, const FunctionDescription& function, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err);

}  // namespace olert::typelib

#endif  // ORVAMAIL_RUNTIME_TYPE_INVOKE_H_
