#include "common/env.h"

#include <time.h>

#include "common/env_internal.h"

namespace orvamail {

timespec internal::SystemClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

LocalTime ToLocalTime(const timespec& instant) {
  const time_t seconds = instant.tv_sec;
  tm parts{};
  localtime_r(&seconds, &parts);
  LocalTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.weekday = parts.tm_wday;
  local.nanosecond = instant.tv_nsec;
  local.utc_offset = parts.tm_gmtoff;
  local.unix_seconds = instant.tv_sec;
  return local;
}

}  // namespace orvamail
