// UTF-8 checks for what the command hands to the server: the runtime turns
// every text into UTF-16 and replaces invalid bytes, so the command refuses
// such input instead of letting it change silently.
#ifndef ORVAMAIL_TOOLS_UTF8_H_
#define ORVAMAIL_TOOLS_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orvamail::cli {

// The offset of the first byte that is not part of valid UTF-8, or npos.
size_t FindInvalidUtf8(std::string_view text);

// The text with each invalid sequence replaced by U+FFFD, for display.
std::string ValidUtf8(std::string_view text);

// Throws a CommandError (EX_DATAERR) naming `what` and the line of the
// first invalid byte when `text` is not valid UTF-8.
void RequireUtf8(std::string_view text, const std::string& what);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_UTF8_H_
