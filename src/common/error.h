// The exceptions that carry one of the system's own message texts, and
// optionally the failure HRESULT or the error number of the system call
// behind it.
#ifndef ORVAMAIL_COMMON_ERROR_H_
#define ORVAMAIL_COMMON_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvamail {

class Error : public std::runtime_error {
 public:
  // `code` is a failure HRESULT (negative) when the error comes from a
  // platform call, 0 otherwise; `help_context` is 0 unless the error names one.
  explicit Error(const std::string& message, int32_t code = 0, uint32_t help_context = 0)
      : std::runtime_error(message), code_(code), help_context_(help_context) {}

  int32_t code() const { return code_; }
  uint32_t help_context() const { return help_context_; }

 private:
  int32_t code_;
  uint32_t help_context_;
};

// A failure of the file layer: the system's text and the error number the
// system gave for it (errno on POSIX, GetLastError() on Windows), so that the
// reason travels with the text.
class FileError : public Error {
 public:
  FileError(const std::string& message, int system_error)
      : Error(message), system_error_(system_error) {}

  int system_error() const { return system_error_; }

 private:
  int system_error_;
};

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_ERROR_H_
