/*
 * Tests CoLockObjectExternal with an object that exposes its reference count: a lock adds one
 * reference and an unlock drops one, but only where a lock is outstanding.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "orvamail/olert.h"

namespace {

constexpr BOOL kLock = 1, kUnlock = 0, kLastReleases = 1;

// Release never deletes, so an object can live on the stack and its count can be read at any time.
// The count starts at 1 for the test itself.
class Counted final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  std::atomic<ULONG> count{1};
};

TEST(CoLockObjectExternalTest, LockHoldsAReference) {
  Counted object;
  EXPECT_EQ(CoLockObjectExternal(&object, kLock, kLastReleases), S_OK);
  EXPECT_EQ(CoLockObjectExternal(&object, kLock, kLastReleases), S_OK);
  EXPECT_EQ(object.count, 3u);
  EXPECT_EQ(CoLockObjectExternal(&object, kUnlock, kLastReleases), S_OK);
  // A last argument of 0 makes no difference here: the unlock still drops its reference.
  EXPECT_EQ(CoLockObjectExternal(&object, kUnlock, 0), S_OK);
  EXPECT_EQ(object.count, 1u);
  // An unlock without a lock drops nothing.
  EXPECT_EQ(CoLockObjectExternal(&object, kUnlock, kLastReleases), S_OK);
  EXPECT_EQ(object.count, 1u);
  EXPECT_EQ(CoLockObjectExternal(nullptr, kLock, kLastReleases), E_INVALIDARG);
}

TEST(CoLockObjectExternalTest, ThreadsLockAtOnce) {
  Counted object;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Lock and unlock are paired within each thread while eight threads share one object. After
    // 4000 pairs a count other than 1 means that a lock was lost or released twice.
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        CoLockObjectExternal(&object, kLock, kLastReleases);
        CoLockObjectExternal(&object, kUnlock, kLastReleases);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(object.count, 1u);
}

}  // namespace
