// The boundary between an ISendMail member and its caller: no exception
// crosses it. An error that escapes a member becomes a failure result and
// error information for the calling thread, which type-driven Invoke turns
// into the caller's EXCEPINFO. Calls on one object take turns under the
// object's lock.
#ifndef ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_
#define ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_

#include <mutex>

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

// Runs `body` while holding `lock`, the lock an object's members share, so
// that calls on one object from several threads take turns instead of
// meeting inside it; objects share no lock. The lock is recursive: code the
// object calls out to (an events sink's QueryInterface or Release) may call
// the object back on the same thread. E_UNEXPECTED, without error
// information, when the lock cannot be taken or the body throws.
template <typename Body>
HRESULT Serialized(std::recursive_mutex& lock, Body&& body) noexcept {
  try {
    const std::lock_guard hold(lock);
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_INTERFACE_BOUNDARY_H_
