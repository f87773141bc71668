// UTF-16 <-> UTF-8. Both directions are total: what cannot be converted
// becomes U+FFFD, so a text always arrives, and NUL units pass as NUL bytes.
// Invalid UTF-8 is replaced one maximal ill-formed subpart at a time
// (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal Subparts").
#include "orvamail/olert/utf.h"

#include <cstdint>
#include <new>
#include <type_traits>

#include "orvamail/olert/api.h"

namespace olert {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the unit at `i` (a whole surrogate pair, advancing past
// its second unit), U+FFFD for a lone surrogate.
char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  const char32_t unit = text[i];
  if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    ++i;
    return 0x10000 + ((unit - 0xD800) << 10) + (text[i] - 0xDC00);
  }
  return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit;
}

size_t Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* PutUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

char16_t* PutUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
  return out;
}

// Units are tested for ASCII this many at a time, in a loop without an early
// exit, which the compiler turns into vector instructions.
constexpr size_t kAsciiBlock = 16;

template <typename Unit>
uint32_t UnitValue(Unit unit) {
  return static_cast<std::make_unsigned_t<Unit>>(unit);
}

template <typename Unit>
bool IsAsciiBlock(const Unit* units) {
  std::make_unsigned_t<Unit> any = 0;
  for (size_t i = 0; i < kAsciiBlock; ++i) any |= UnitValue(units[i]);
  return any < 0x80;
}

// How many units at the start of `text` are ASCII.
template <typename Unit>
size_t AsciiRun(std::basic_string_view<Unit> text) {
  size_t i = 0;
  while (i + kAsciiBlock <= text.size() && IsAsciiBlock(text.data() + i)) i += kAsciiBlock;
  while (i < text.size() && UnitValue(text[i]) < 0x80) ++i;
  return i;
}

// Copies the ASCII units of `from` to `to`, each as one unit of the other width.
template <typename From, typename To>
To* CopyAscii(std::basic_string_view<From> from, To* to) {
  for (size_t i = 0; i < from.size(); ++i) to[i] = static_cast<To>(from[i]);
  return to + from.size();
}

// The allowed range of the second byte after a lead byte; the later bytes of
// a sequence are always 80..BF. This table keeps out overlong forms,
// surrogates and code points above U+10FFFF.
struct LeadByte {
  int length;
  unsigned char second_min;
  unsigned char second_max;
};

LeadByte DescribeLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes the sequence at `pos`, advancing past it, or past its maximal
// ill-formed subpart with U+FFFD as the result.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  const LeadByte form = DescribeLead(lead);
  if (form.length == 0) return kReplacement;
  char32_t cp = lead & (0xFF >> (form.length + 1));
  for (int i = 1; i < form.length; ++i) {
    if (pos >= text.size()) return kReplacement;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    const bool fits =
        i == 1 ? byte >= form.second_min && byte <= form.second_max : IsContinuation(byte);
    if (!fits) return kReplacement;
    cp = cp << 6 | (byte & 0x3F);
    ++pos;
  }
  return cp;
}

}  // namespace

// Two passes over the units, the length first: the text is written once into
// a string of its final size, runs of ASCII a block at a time.
std::string Utf16ToUtf8(std::u16string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t run = AsciiRun(text.substr(i));
    length += run;
    i += run;
    if (i < text.size()) length += Utf8Length(DecodeUtf16(text, i));
  }
  std::string out(length, '\0');
  char* at = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t run = AsciiRun(text.substr(i));
    at = CopyAscii(text.substr(i, run), at);
    i += run;
    if (i < text.size()) at = PutUtf8(DecodeUtf16(text, i), at);
  }
  return out;
}

size_t Utf16Length(std::string_view text) {
  size_t length = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = AsciiRun(text.substr(pos));
    length += run;
    pos += run;
    if (pos < text.size()) length += DecodeUtf8(text, pos) < 0x10000 ? 1 : 2;
  }
  return length;
}

char16_t* Utf8ToUtf16(std::string_view text, char16_t* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = AsciiRun(text.substr(pos));
    out = CopyAscii(text.substr(pos, run), out);
    pos += run;
    if (pos < text.size()) out = PutUtf16(DecodeUtf8(text, pos), out);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out(Utf16Length(text), u'\0');
  Utf8ToUtf16(text, out.data());
  return out;
}

std::string BstrToUtf8(BSTR text) {
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

BSTR Utf8ToBstr(std::string_view text) {
  try {
    const std::u16string units = Utf8ToUtf16(text);
    if (units.size() > UINT32_MAX) return nullptr;
    return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace olert
