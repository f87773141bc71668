// The command's output helpers: JSON text, the progress bar, UTF-8 checks.
#include <gtest/gtest.h>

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

TEST(ProgressTest, BarShowsCountRateAndTimeLeft) {
  EXPECT_EQ(ProgressBar(0, 10, 0, 10), "[>         ]  0/10");
  EXPECT_EQ(ProgressBar(5, 10, 2.5, 10), "[=====>    ]  5/10  2.0/s  0:03 left");
  EXPECT_EQ(ProgressBar(10, 10, 4, 10), "[==========] 10/10  2.5/s  0:00 left");
  EXPECT_EQ(ProgressBar(0, 0, 1, 4), "[====] 0/0");
}

TEST(ProgressTest, DurationsGrowAnHourField) {
  EXPECT_EQ(FormatDuration(4.4), "0:04");
  EXPECT_EQ(FormatDuration(750), "12:30");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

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

}  // namespace
}  // namespace orvamail::cli
