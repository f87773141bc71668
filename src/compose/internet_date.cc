/*
 * Builds date text from a local time: its UTC offset in seconds becomes a bias in minutes of
 * opposite sign, which ZoneText turns round again for display.
 */
#include "compose/internet_date.h"

#include <cstdio>
#include <cstdlib>

namespace orvamail::compose {
namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int TimeZoneBias(const LocalTime& time) { return static_cast<int>(-time.utc_offset / 60); }

int TimeZoneBias(Env& env) { return TimeZoneBias(CurrentLocalTime(env)); }

std::string ZoneText(int bias) {
  if (bias == 0) return "GMT";
  const int minutes = std::abs(bias);
  char text[16];
  // The sign is written apart from the absolute minutes: a bias of 210 gives "-0330", one of -60
  // "+0100".
  std::snprintf(text, sizeof text, "%c%02d%02d", bias < 0 ? '+' : '-', minutes / 60, minutes % 60);
  return text;
}

std::string InternetDate(const LocalTime& time) {
  char text[64];
  // The weekday must be 0 to 6 from Sunday and the month 1 to 12, as both index the name tables.
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d ", kDayNames[time.weekday],
                time.day, kMonthNames[time.month - 1], time.year, time.hour, time.minute,
                time.second);
  return text + ZoneText(TimeZoneBias(time));
}

}  // namespace orvamail::compose
