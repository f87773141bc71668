/*
 * These helpers work byte by byte and ignore the locale: folding touches only a to z, so an
 * accented letter differs from its other case.
 */
#include "common/text.h"

#include <algorithm>

namespace orvamail {

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = AsciiUpper(static_cast<unsigned char>(a[i]));
    const unsigned char y = AsciiUpper(static_cast<unsigned char>(b[i]));
    // The bytes are unsigned and already folded, so "_" (95) sorts after both "Z" and "z" (90),
    // and bytes from 128 up sort after all ASCII.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With no difference in the shared length, the shorter text sorts first: "ab" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

// A block at a time, the bytes of a block or'ed together without an early
// exit, which the compiler turns into vector instructions.
bool IsAscii(std::string_view text) {
  constexpr size_t kBlock = 64;
  const auto high_bit = [](std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    return (any & 0x80) != 0;
  };
  size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    if (high_bit(text.substr(at, kBlock))) return false;
  }
  // The 0 to 63 bytes left over are checked here; an empty text counts as ASCII.
  return !high_bit(text.substr(at));
}

std::string UpperCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
  return result;
}

std::string WithoutLineBreaks(std::string_view text) {
  if (!HoldsLineBreak(text)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

std::string WithTrailing(std::string text, char suffix) {
  // back() needs a non-empty string, so emptiness is tested first.
  if (!text.empty() && text.back() != suffix) text.push_back(suffix);
  return text;
}

}  // namespace orvamail
