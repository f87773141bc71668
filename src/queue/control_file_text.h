// The string operations behind control-file values: URL encoding of token
// values, the address test, and the removal of angle brackets.
#ifndef ORVAMAIL_QUEUE_CONTROL_FILE_TEXT_H_
#define ORVAMAIL_QUEUE_CONTROL_FILE_TEXT_H_

#include <string>
#include <string_view>

namespace orvamail::queue {

// Each byte in order: a space becomes "+", an ASCII letter or digit stays,
// every other byte becomes "%" and two uppercase hexadecimal digits.
std::string UrlEncode(std::string_view text);

// Whether the text holds at least one "@" and at least one ".", anywhere.
bool IsMailAddress(std::string_view text);

// The text without any "<" or ">"; nothing else changes.
std::string StripAngleBrackets(std::string_view text);

// Replaces the first occurrence of `search` and searches again from the start
// of the new text until none is left. Without `case_sensitive`, ASCII letters
// match regardless of case. An empty `search` leaves the text unchanged.
// Requires that `replacement` does not contain `search`, which would never end.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       bool case_sensitive);

}  // namespace orvamail::queue

#endif  // ORVAMAIL_QUEUE_CONTROL_FILE_TEXT_H_
