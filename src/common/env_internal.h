// The platform half of the clock source, which env.cc wraps with the test
// seam; used by env*.cc only.
#ifndef ORVAMAIL_COMMON_ENV_INTERNAL_H_
#define ORVAMAIL_COMMON_ENV_INTERNAL_H_

#include <ctime>

namespace orvamail::internal {

// The current moment from the system's real-time clock.
timespec SystemClockNow();

}  // namespace orvamail::internal

#endif  // ORVAMAIL_COMMON_ENV_INTERNAL_H_
