// Fixes the time zone (through TZ) for one test and is an environment whose
// clock stands still, so dates, biases and boundaries come out exactly; the
// time zone is restored afterwards.
#ifndef ORVAMAIL_TESTS_COMPOSE_FIXED_CLOCK_H_
#define ORVAMAIL_TESTS_COMPOSE_FIXED_CLOCK_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "common/env.h"

namespace orvamail::testing {

// Seconds since 1970 of a UTC date and time.
inline int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

class FixedClock final : public EnvWrapper {
 public:
  FixedClock(const std::string& zone, int64_t unix_seconds, long nanosecond = 0)
      : EnvWrapper(Env::Default()), instant_{static_cast<time_t>(unix_seconds), nanosecond} {
    if (const char* old = std::getenv("TZ")) old_zone_ = old;
    EXPECT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + zone))
        << "time zone " << zone << " is missing: the tzdata package must be installed";
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  ~FixedClock() override {
    if (old_zone_) {
      setenv("TZ", old_zone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  timespec Now() override { return instant_; }

 private:
  timespec instant_;
  std::optional<std::string> old_zone_;
};

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_COMPOSE_FIXED_CLOCK_H_
