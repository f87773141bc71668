#include "tools/utf8.h"

#include <algorithm>

#include "orvamail/olert/utf.h"
#include "tools/exit_status.h"

namespace orvamail::cli {

std::string ValidUtf8(std::string_view text) {
  return olert::Utf16ToUtf8(olert::Utf8ToUtf16(text));
}

// The runtime's conversion is the one the server applies, so the first place
// where its round trip differs is exactly the first byte the server would
// replace.
size_t FindInvalidUtf8(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  if (valid == text) return std::string_view::npos;
  return std::mismatch(text.begin(), text.end(), valid.begin(), valid.end()).first - text.begin();
}

void RequireUtf8(std::string_view text, const std::string& what) {
  const size_t offset = FindInvalidUtf8(text);
  if (offset == std::string_view::npos) return;
  const auto line = 1 + std::count(text.begin(), text.begin() + offset, '\n');
  throw CommandError(EX_DATAERR, what + " is not valid UTF-8 (line " + std::to_string(line) +
                                     ", byte " + std::to_string(offset + 1) + ")");
}

}  // namespace orvamail::cli
