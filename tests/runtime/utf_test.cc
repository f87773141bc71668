/*
 * Checks conversion between UTF-8, UTF-16 and BSTR, mainly on malformed input and on text with
 * embedded NULs. Two tables run one input per row through Utf16ToUtf8 and Utf8ToUtf16, and a last
 * test covers the BSTR forms. Bad input is not an error in these functions: it becomes U+FFFD, and
 * the tables fix how many replacements each kind of damage gives.
 */
#include "orvamail/olert/utf.h"

#include <gtest/gtest.h>

#include "orvamail/olert.h"

namespace {

using namespace std::string_literals;

// A surrogate without its partner becomes one U+FFFD, the bytes EF BF BD. A reversed pair gives
// two: DC00 has no high surrogate before it and D800 has no low one after it. Some literals are
// split because a hex escape would otherwise swallow a following letter such as b.
TEST(UtfTest, Utf16ToUtf8) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } kCases[] = {
      {"ascii", u"abc", "abc"},
      {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"nul units survive", u"a\0b\0"s, "a\0b\0"s},
      {"lone high surrogate", u"a"s + char16_t(0xD83D) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", u""s + char16_t(0xDE00), "\xEF\xBF\xBD"},
      {"high surrogate at end", u"x"s + char16_t(0xD800), "x\xEF\xBF\xBD"},
      {"reversed pair", u""s + char16_t(0xDC00) + char16_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"runs of ascii between the others", u"ab\u00E9cd\U0001F600e\u20AC",
       "ab\xC3\xA9"
       "cd\xF0\x9F\x98\x80"
       "e\xE2\x82\xAC"},
      {"long ascii run, then others", u"0123456789abcdef0123456789\u00E9x",
       "0123456789abcdef0123456789\xC3\xA9x"},
      {"others after whole blocks of ascii", u"0123456789abcdef\u20AC",
       "0123456789abcdef\xE2\x82\xAC"},
      {"whole blocks of ascii between others",
       u"\u00E9" + std::u16string(40, u'x') + u"\u20AC" + std::u16string(17, u'y'),
       "\xC3\xA9" + std::string(40, 'x') + "\xE2\x82\xAC" + std::string(17, 'y')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(olert::Utf16ToUtf8(c.utf16), c.utf8);
  }
}

// A valid beginning that is cut short counts once: E2 82 before z gives one replacement. A
// sequence that is already wrong at its second byte is replaced byte by byte, so ED A0 80 gives
// three and F4 90 80 80 gives four. ASCII runs of 16, 17, 26 and 40 bytes end both on and off a
// multiple of 16.
TEST(UtfTest, Utf8ToUtf16) {
  const std::u16string kBad(1, char16_t(0xFFFD));
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {"ascii", "abc", u"abc"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"nul bytes survive", "\0a\0"s, u"\0a\0"s},
      {"stray continuation", "a\x80z", u"a" + kBad + u"z"},
      {"truncated sequence is one replacement", "\xE2\x82z", kBad + u"z"},
      {"overlong", "\xC0\xAF", kBad + kBad},
      {"encoded surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
      {"invalid byte", "\xFF", kBad},
      {"cut at end", "ab\xF0\x9F\x98", u"ab" + kBad},
      {"long ascii run, then others", "0123456789abcdef0123456789\xC3\xA9x",
       u"0123456789abcdef0123456789\u00E9x"},
      {"bad byte after whole blocks of ascii", "0123456789abcdef\xFF", u"0123456789abcdef" + kBad},
      {"whole blocks of ascii between others",
       "\xC3\xA9" + std::string(40, 'x') + "\xFF" + std::string(17, 'y'),
       u"\u00E9" + std::u16string(40, u'x') + kBad + std::u16string(17, u'y')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(olert::Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(UtfTest, BstrRoundTripKeepsNuls) {
  BSTR s = olert::Utf8ToBstr("a\0\xC3\xA9"s);
  ASSERT_NE(s, nullptr);
  // Four bytes of UTF-8 become three units: a, the NUL, and one for the two-byte character.
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(olert::BstrToUtf8(s), "a\0\xC3\xA9"s);
  SysFreeString(s);
  EXPECT_EQ(olert::BstrToUtf8(nullptr), "");
  const std::string ascii = "0123456789abcdef0123456789";
  BSTR long_ascii = olert::Utf8ToBstr(ascii);
  ASSERT_NE(long_ascii, nullptr);
  EXPECT_EQ(std::u16string(long_ascii, SysStringLen(long_ascii)), u"0123456789abcdef0123456789");
  SysFreeString(long_ascii);
  // Empty text still gives an allocated BSTR, although a null BSTR also reads back as empty text.
  BSTR empty = olert::Utf8ToBstr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

}  // namespace
