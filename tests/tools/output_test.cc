// The command's output helpers: JSON text, the progress bar, UTF-8 checks.
#include <gtest/gtest.h>

#include "tools/addresses.h"
#include "tools/json.h"
#include "tools/progress.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

TEST(JsonTest, WritesValidJsonInInsertionOrder) {
  Json value = Json(Json::Object{})
                   .Add("b", 1)
                   .Add("a", Json(Json::Array{}).Push(true).Push(Json()).Push(-7))
                   .Add("text", "q\"\\\n\r\t\x01 \xC3\xA9")
                   .Add("broken", "x\xFFy");
  EXPECT_EQ(value.Dump(), R"({"b":1,"a":[true,null,-7],"text":"q\"\\\n\r\t\u0001 )"
                          "\xC3\xA9"
                          R"(","broken":"x)"
                          "\xEF\xBF\xBD"
                          R"(y"})");
}

// 5 done in 2.5 seconds is 2.0/s, and the 5 left need 2.5 seconds, shown rounded as 0:03. With
// nothing done there is no rate to show, and a total of 0 draws a full bar.
TEST(ProgressTest, BarShowsCountRateAndTimeLeft) {
  EXPECT_EQ(ProgressBar(0, 10, 0, 10), "[>         ]  0/10");
  EXPECT_EQ(ProgressBar(5, 10, 2.5, 10), "[=====>    ]  5/10  2.0/s  0:03 left");
  EXPECT_EQ(ProgressBar(10, 10, 4, 10), "[==========] 10/10  2.5/s  0:00 left");
  EXPECT_EQ(ProgressBar(0, 0, 1, 4), "[====] 0/0");
  EXPECT_EQ(ProgressBar(5, 10, 2.5, 10, 2), "[=====>    ]  5/10  2 failed  2.0/s  0:03 left");
}

// 750 is 12 minutes and 30 seconds; 3723 is 3600 + 2 * 60 + 3, and from there the minutes get two
// digits.
TEST(ProgressTest, DurationsGrowAnHourField) {
  EXPECT_EQ(FormatDuration(4.4), "0:04");
  EXPECT_EQ(FormatDuration(750), "12:30");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

// The offset is where the bad sequence starts, not where it goes wrong: the cut-off F0 9F 98 gives
// 0. The NUL case needs its explicit length of 6, or the string would end at the NUL.
TEST(Utf8Test, FindsTheFirstByteTheRuntimeWouldReplace) {
  const struct {
    std::string text;
    size_t offset;
  } kCases[] = {
      {"plain", std::string::npos},
      {"\xC3\xA9\xF0\x9F\x98\x80", std::string::npos},
      {std::string("nul\0ok", 6), std::string::npos},
      {"ab\xE9", 2},         // Latin-1
      {"\xC0\xAF", 0},       // overlong
      {"x\xED\xA0\x80", 1},  // an encoded surrogate
      {"\xF0\x9F\x98", 0},   // cut short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindInvalidUtf8(c.text), c.offset);
  }
}

TEST(HeaderTextTest, EncodedWordsStayShortAndNeverSplitACharacter) {
  EXPECT_EQ(EncodeHeaderText("plain ASCII"), "plain ASCII");
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";  // 80 bytes of two-byte characters
  const std::string encoded = EncodeHeaderText(accents);
  const size_t space = encoded.find(' ');
  ASSERT_NE(space, std::string::npos);
  const std::string first = encoded.substr(0, space);
  // 45 bytes would end inside a character: the word takes 44, base64 60 with one "=".
  EXPECT_EQ(first.size(), 72u);
  // The word is 10 characters of "=?UTF-8?B?", 60 of base64 and 2 of "?=", which makes the 72
  // above.
  const std::string base64 = first.substr(10, 60);
  EXPECT_EQ(base64.substr(56), "w6k=");  // the last two bytes, C3 A9, and one "="
  EXPECT_EQ(encoded.substr(space + 1).rfind("=?UTF-8?B?", 0), 0u);
  // A name with a comma or quotes must be quoted and escaped, or the comma would read as the end
  // of an address. An empty name leaves the bare address.
  EXPECT_EQ(HeaderList({{"Lee, \"Ann\"", "a@x.org"}, {"", "b@y.org"}}),
            "\"Lee, \\\"Ann\\\"\" <a@x.org>, b@y.org");
}

}  // namespace
}  // namespace orvamail::cli
