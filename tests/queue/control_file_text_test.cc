/*
 * Checks the text helpers behind a queue control file against tables of inputs and exact results:
 * percent encoding, the loose test for a mail address, the removal of angle brackets and repeated
 * replacement. The tests share no state, so their order does not matter.
 */
#include "queue/control_file_text.h"

#include <gtest/gtest.h>

namespace orvamail::queue {
namespace {

TEST(ControlFileTextTest, UrlEncodeKeepsOnlyLettersAndDigits) {
  const struct {
    // Held as std::string because one text contains a NUL byte, where a C string would end; that
    // case passes its length, 4, for the same reason.
    std::string text;
    std::string encoded;
  } kCases[] = {
      {"", ""},
      {"a b&c=1", "a+b%26c%3D1"},
      {"AZaz09", "AZaz09"},
      {"+%=-._*~", "%2B%25%3D%2D%2E%5F%2A%7E"},
      {std::string("\r\n\0\x1F", 4), "%0D%0A%00%1F"},
      {"\x7F\x80\xC3\xA9\xFF", "%7F%80%C3%A9%FF"},
  };
  for (const auto& c : kCases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(ControlFileTextTest, IsMailAddressWantsAnAtSignAndADotAnywhere) {
  EXPECT_TRUE(IsMailAddress("a@x.org"));
  EXPECT_TRUE(IsMailAddress(".@"));
  EXPECT_TRUE(IsMailAddress("John <j@x.org>"));
  EXPECT_FALSE(IsMailAddress("a@localhost"));
  EXPECT_FALSE(IsMailAddress("a.x.org"));
  EXPECT_FALSE(IsMailAddress(""));
}

TEST(ControlFileTextTest, StripAngleBracketsRemovesOnlyTheBrackets) {
  EXPECT_EQ(StripAngleBrackets("John Doe <john@x.org>"), "John Doe john@x.org");
  EXPECT_EQ(StripAngleBrackets("<<a>>"), "a");
  EXPECT_EQ(StripAngleBrackets(" > < "), "   ");
  EXPECT_EQ(StripAngleBrackets("plain"), "plain");
}

TEST(ControlFileTextTest, StripAngleBracketsStaysLinearOnLongTexts) {
  std::string text;
  // Gives 600,000 bytes with 400,000 brackets, enough to make a removal that shifts the rest of
  // the text for each bracket crawl.
  for (int i = 0; i < 200000; ++i) text += "<a>";
  EXPECT_EQ(StripAngleBrackets(text), std::string(200000, 'a'));
}

// With "b" as the replacement, "aabb" becomes "abb" and then "bb", because the new "b" joins the
// "a" before it into another match.
TEST(ControlFileTextTest, ReplaceAllSearchesAgainFromTheStart) {
  const struct {
    const char* text;
    const char* search;
    const char* replacement;
    bool case_sensitive;
    const char* result;
  } kCases[] = {
      {"aabb", "ab", "", true, ""},  // each removal joins a new "ab"
      {"aabb", "ab", "b", true, "bb"},
      {"xaAbBy", "AB", "", false, "xy"},
      {"xaAbBy", "AB", "", true, "xaAbBy"},
      {"hello", "L", "r", false, "herro"},
      {"aXbXc", "X", "--", true, "a--b--c"},
      {"abc", "", "z", true, "abc"},
      {"abc", "d", "z", false, "abc"},
      {"", "a", "", true, ""},
      {"\xC3\xA9", "\xC3\x89", "", false, "\xC3\xA9"},  // only ASCII letters fold
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, c.case_sensitive), c.result);
  }
}

}  // namespace
}  // namespace orvamail::queue
