/*
 * Checks the date line's text, the time zone bias and the boundary made from the current time. A
 * clock that stands still sets the zone and the instant; local time is read from it once and then
 * used for both the date and the boundary.
 */
#include "compose/internet_date.h"

#include <gtest/gtest.h>

#include "compose/fixed_clock.h"
#include "compose/message_text.h"

namespace orvamail::compose {
namespace {

using orvamail::testing::FixedClock;
using orvamail::testing::UtcSeconds;

// The bias is the minutes from local time to UTC, so its sign is the reverse of the text's: -330
// is 5 hours 30 minutes ahead, "+0530". Zero is written "GMT", not "+0000".
TEST(InternetDateTest, ZoneTextOfBias) {
  const struct {
    int bias;
    const char* text;
  } kCases[] = {
      {0, "GMT"},      {-60, "+0100"},  {-330, "+0530"}, {300, "-0500"},
      {-630, "+1030"}, {-765, "+1245"}, {570, "-0930"},  {-840, "+1400"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bias);
    EXPECT_EQ(c.text, ZoneText(c.bias));
  }
}

TEST(InternetDateTest, DateOfMonday5March2001InCentralEurope) {
  FixedClock clock("Europe/Berlin", UtcSeconds(2001, 3, 5, 8, 7, 3));
  EXPECT_EQ(-60, TimeZoneBias(clock));
  EXPECT_EQ("Mon, 5 Mar 2001 09:07:03 +0100", InternetDate(CurrentLocalTime(clock)));
}

// The last case crosses into a new year: 18:30 UTC and 5 hours 30 minutes make midnight on 1
// January.
TEST(InternetDateTest, DateBiasAndBoundaryInEachZone) {
  const struct {
    const char* zone;
    int64_t utc;
    const char* date;
    int bias;
  } kCases[] = {
      {"UTC", UtcSeconds(2001, 3, 5, 9, 7, 3), "Mon, 5 Mar 2001 09:07:03 GMT", 0},
      {"Asia/Kolkata", UtcSeconds(2001, 3, 5, 3, 37, 3), "Mon, 5 Mar 2001 09:07:03 +0530", -330},
      {"America/New_York", UtcSeconds(2001, 3, 5, 14, 7, 3), "Mon, 5 Mar 2001 09:07:03 -0500", 300},
      {"America/New_York", UtcSeconds(2001, 7, 5, 13, 7, 3), "Thu, 5 Jul 2001 09:07:03 -0400", 240},
      // Lord Howe Island moves its clocks by half an hour for daylight time.
      {"Australia/Lord_Howe", UtcSeconds(2001, 7, 4, 22, 37, 3), "Thu, 5 Jul 2001 09:07:03 +1030",
       -630},
      {"Australia/Lord_Howe", UtcSeconds(2001, 1, 4, 22, 7, 3), "Fri, 5 Jan 2001 09:07:03 +1100",
       -660},
      {"Asia/Kolkata", UtcSeconds(2001, 12, 31, 18, 30, 0), "Tue, 1 Jan 2002 00:00:00 +0530", -330},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.date);
    // The zone is set for as long as this object lives, so it must outlast the calls below.
    FixedClock clock(c.zone, c.utc);
    const LocalTime now = CurrentLocalTime(clock);
    EXPECT_EQ(c.date, InternetDate(now));
    EXPECT_EQ(c.bias, TimeZoneBias(clock));
    // The boundary counts local wall-clock seconds: UTC less the bias.
    EXPECT_EQ(std::to_string(c.utc - 60 * c.bias) + std::string(kBoundaryMarker) + "==",
              MakeBoundary(now));
  }
}

// The offset is added first, 983783223 + 3600 = 983786823; half a second or more then adds one.
TEST(InternetDateTest, BoundaryRoundsToTheNearestSecond) {
  LocalTime now;
  now.unix_seconds = 983783223;
  now.utc_offset = 3600;
  now.nanosecond = 499'999'999;
  EXPECT_EQ("983786823" + std::string(kBoundaryMarker) + "==", MakeBoundary(now));
  now.nanosecond = 500'000'000;
  EXPECT_EQ("983786824" + std::string(kBoundaryMarker) + "==", MakeBoundary(now));
}

}  // namespace
}  // namespace orvamail::compose
