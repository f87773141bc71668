/*
 * Turns the exception being handled into a failure HRESULT and error information on the calling
 * thread. ErrorResultOfCurrentException first has the exception's details copied into an
 * EscapedError, then Publish fills an error object from them and sets it on the thread. Either
 * step can throw in turn, for instance when memory runs out, so each has its own try block, and
 * the result code is returned whether or not publishing worked.
 */
#include "automation/interface_boundary.h"

#include <exception>
#include <string>

#include "automation/com_ref.h"
#include "common/error.h"
#include "orvamail/orvamail.h"
#include "platform/system_text.h"

namespace orvamail::automation {
namespace {

struct EscapedError {
  HRESULT result = E_UNEXPECTED;
  std::string message;
  DWORD help_context = 0;
};

EscapedError DescribeCurrentException() {
  EscapedError escaped;
  try {
    // Rethrowing lets the handlers below sort the exception by type; with none being handled, this
    // statement would end the process.
    throw;
  } catch (const Error& error) {
    // A code of zero or above would read as success to the caller, so E_UNEXPECTED then stays.
    if (error.code() < 0) escaped.result = error.code();
    escaped.message = error.what();
    escaped.help_context = error.help_context();
  } catch (const std::exception& error) {
    escaped.message = error.what();
  } catch (...) {
  }
  return escaped;
}

// Whether the thread now holds the error's information.
bool Publish(const EscapedError& escaped) {
  ComRef<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.out()))) return false;
  platform::OleText source = platform::OleTextOf(ORVAMAIL_PROGID);
  platform::OleText description = platform::OleTextOf(escaped.message);
  const bool filled = SUCCEEDED(create->SetGUID(IID_ISendMail)) &&
                      SUCCEEDED(create->SetSource(source.data())) &&
                      SUCCEEDED(create->SetDescription(description.data())) &&
                      SUCCEEDED(create->SetHelpContext(escaped.help_context));
  if (!filled) return false;
  ComRef<IErrorInfo> info;
  if (FAILED(create->QueryInterface(IID_IErrorInfo, info.out_void()))) return false;
  return SUCCEEDED(SetErrorInfo(0, info.get()));
}

}  // namespace

HRESULT ErrorResultOfCurrentException() noexcept {
  const EscapedError escaped = [] {
    try {
      return DescribeCurrentException();
    } catch (...) {
      return EscapedError{};
    }
  }();
  bool published = false;
  try {
    published = Publish(escaped);
  } catch (...) {
  }
  // Otherwise the caller could take an earlier call's error information for this failure.
  if (!published) SetErrorInfo(0, nullptr);
  return escaped.result;
}

}  // namespace orvamail::automation
