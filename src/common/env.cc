#include "common/env.h"

#include <atomic>

#include "common/env_internal.h"
#include "common/error.h"
#include "orvamail/olert/api.h"

namespace orvamail {
namespace {

std::atomic<NowFunction> g_now{nullptr};
std::atomic<GuidFunction> g_guid_source{nullptr};

}  // namespace

LocalTime CurrentLocalTime() {
  const NowFunction now = g_now.load(std::memory_order_acquire);
  return ToLocalTime(now ? now() : internal::SystemClockNow());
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
