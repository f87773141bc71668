#include "common/env.h"

#include <atomic>

#include "common/error.h"
#include "orvamail/olert/api.h"

namespace orvamail {
namespace {

std::atomic<NowFunction> g_now{nullptr};
std::atomic<GuidFunction> g_guid_source{nullptr};

timespec RealNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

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

LocalTime CurrentLocalTime() {
  const NowFunction now = g_now.load(std::memory_order_acquire);
  return ToLocalTime(now ? now() : RealNow());
}

GUID NewGuid() {
  if (const GuidFunction source = g_guid_source.load(std::memory_order_acquire)) return source();
  GUID guid{};
  const HRESULT hr = CoCreateGuid(&guid);
  if (FAILED(hr)) throw Error("Unable to create a GUID", hr);
  return guid;
}

void SetNowForTesting(NowFunction now) { g_now.store(now, std::memory_order_release); }

void SetGuidSourceForTesting(GuidFunction source) {
  g_guid_source.store(source, std::memory_order_release);
}

}  // namespace orvamail
