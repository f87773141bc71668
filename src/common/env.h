// The process's clock and GUID source. Every subsystem takes the time and new
// GUIDs from here, so tests can fix both and compare whole files byte for byte.
#ifndef ORVAMAIL_COMMON_ENV_H_
#define ORVAMAIL_COMMON_ENV_H_

#include <cstdint>
#include <ctime>

#include "orvamail/olert/types.h"

namespace orvamail {

// A moment as local wall-clock time: in the time zone of the process (TZ) on
// POSIX, in the system's time zone on Windows.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 is Sunday
  long nanosecond = 0;
  // Seconds east of UTC: tm_gmtoff on POSIX; on Windows the negated bias in
  // force that the system's time-zone information gives.
  long utc_offset = 0;
  int64_t unix_seconds = 0;
};

using NowFunction = timespec (*)();
using GuidFunction = GUID (*)();

// The current moment, broken down in local time.
LocalTime CurrentLocalTime();
// `instant` in local time. On Windows the bias in force now applies to every
// instant, as it does to the system's own local clock.
LocalTime ToLocalTime(const timespec& instant);

// A new random (version 4) GUID.
GUID NewGuid();

// Replace the clock or the GUID source; nullptr restores the real one. Meant
// for tests, which set them before any object uses them.
void SetNowForTesting(NowFunction now);
void SetGuidSourceForTesting(GuidFunction source);

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_ENV_H_
