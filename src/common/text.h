// Byte-string helpers shared by every subsystem: the one case-insensitive
// comparison the system uses (ASCII letters folded to upper case, all other
// bytes compared by value) and small text builders.
#ifndef ORVAMAIL_COMMON_TEXT_H_
#define ORVAMAIL_COMMON_TEXT_H_

#include <string>
#include <string_view>

namespace orvamail {

// Whether the 8-bit texts are UTF-8, as on POSIX, or the ANSI code page of
// Windows, where each byte is cut and counted as a character of its own.
#ifdef _WIN32
inline constexpr bool kTextIsUtf8 = false;
#else
inline constexpr bool kTextIsUtf8 = true;
#endif

inline unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Negative, zero or positive as `a` sorts before, equal to or after `b`
// without regard to the case of ASCII letters.
int CompareText(std::string_view a, std::string_view b);

inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// Whether every byte of the text is below 128.
bool IsAscii(std::string_view text);

// The text with ASCII letters a to z raised to A to Z.
std::string UpperCaseAscii(std::string_view text);

// Whether the text holds a CR or LF byte.
inline bool HoldsLineBreak(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

// The text with every CR and LF byte removed: used wherever a value becomes
// part of a single line of a file the mail server reads.
std::string WithoutLineBreaks(std::string_view text);

// `text` with `suffix` appended when it does not already end with it; an empty
// text stays empty.
std::string WithTrailing(std::string text, char suffix);

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_TEXT_H_
