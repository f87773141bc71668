#include "common/env.h"

#include <windows.h>

#include <cstdint>

#include "common/env_internal.h"

namespace orvamail {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 00:00:00 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Minutes to add to local time to get UTC, for the state the system reports
// as in force: standard or daylight time, a zone without daylight-saving
// rules, or 0 when the information cannot be read.
long BiasInForce() {
  TIME_ZONE_INFORMATION zone{};
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD:
      return zone.Bias + zone.StandardBias;
    case TIME_ZONE_ID_DAYLIGHT:
      return zone.Bias + zone.DaylightBias;
    case TIME_ZONE_ID_UNKNOWN:
      return zone.Bias;
    default:
      return 0;
  }
}

FILETIME AsFileTime(int64_t ticks) {
  const auto bits = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

}  // namespace

timespec internal::SystemClockNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  timespec instant{};
  instant.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
  instant.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
  return instant;
}

// The wall clock is UTC less the bias that the zone text reports, so the
// Date line's time, its zone and the boundary's count always agree, as the
// system's own local clock does with the bias in force.
LocalTime ToLocalTime(const timespec& instant) {
  const long bias = BiasInForce();
  const int64_t local_since_1601 =
      static_cast<int64_t>(instant.tv_sec) + kSecondsFrom1601To1970 - int64_t{bias} * 60;
  const FILETIME local_ticks = AsFileTime(local_since_1601 * kTicksPerSecond);
  SYSTEMTIME parts{};
  LocalTime local;
  if (FileTimeToSystemTime(&local_ticks, &parts)) {
    local.year = parts.wYear;
    local.month = parts.wMonth;
    local.day = parts.wDay;
    local.hour = parts.wHour;
    local.minute = parts.wMinute;
    local.second = parts.wSecond;
    local.weekday = parts.wDayOfWeek;
  }
  local.nanosecond = instant.tv_nsec;
  local.utc_offset = -bias * 60;
  local.unix_seconds = instant.tv_sec;
  return local;
}

}  // namespace orvamail
