// The boundary between an ISendMail member and its caller: no exception
// crosses it. An error that escapes a member becomes a failure result and
// error information for the calling thread, which type-driven Invoke turns
// into the caller's EXCEPINFO.
#ifndef ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_
#define ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_

#include "orvamail/olert/api.h"

namespace orvamail::automation {

// To be called while an exception is being handled. Returns E_UNEXPECTED, or
// the failure HRESULT an orvamail::Error carries, and publishes error
// information with the GUID of ISendMail, the source "OrvaMail.SendMail",
// the error's message as description and its help context. When the error
// information cannot be made, the thread is left without any.
HRESULT ErrorResultOfCurrentException() noexcept;

// Runs a member's body, which returns the member's result. The thread's
// error information is cleared when the body returns, so that no earlier
// error is reported for this call, and set when it throws.
template <typename Body>
HRESULT AtInterfaceBoundary(Body&& body) noexcept {
  try {
    const HRESULT result = body();
    SetErrorInfo(0, nullptr);
    return result;
  } catch (...) {
    return ErrorResultOfCurrentException();
  }
}

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_
