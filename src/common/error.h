// The exception that carries one of the system's own message texts, and
// optionally the failure HRESULT of the platform call behind it.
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

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_ERROR_H_
