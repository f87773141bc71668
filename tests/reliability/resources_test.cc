// Objects made, used for a send and released, a hundred thousand times over:
// neither memory nor open descriptors grow. Every fourth send reaches the
// disk; the others end at a check, which runs the same creation, reset and
// release at a fraction of the cost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "reliability/client.h"
#include "reliability/queue_check.h"
#include "support/server.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVAMAIL_SANITIZED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVAMAIL_SANITIZED_MEMORY 1
#endif
#endif

namespace orvamail::testing {
namespace {

#ifdef ORVAMAIL_SANITIZED_MEMORY
// The sanitizer holds freed memory back and finds leaks itself; fewer
// cycles keep the run short.
constexpr int kCycles = 20000;
#else
constexpr int kCycles = 100000;
#endif
constexpr int kWarmUp = 2000;
constexpr int kDiskEvery = 4;
constexpr int kClearEvery = 5000;
constexpr long kMostGrowthBytes = 2 << 20;

long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

void SendOnce(const LoadedServer& server, const std::string& queue, int cycle) {
  ISendMail* mail = server.CreateSendMail();
  ASSERT_NE(mail, nullptr);
  Put(mail, &ISendMail::put_SpoolDir, queue);
  Put(mail, &ISendMail::put_SMTPFROM, "from@x.org");
  Put(mail, &ISendMail::put_Body, "resource cycle");
  Call(mail, &ISendMail::SetHeader, u"Subject", u"cycle");
  Call(mail, &ISendMail::SetToken, u"Cycle", u"n");
  const bool to_disk = cycle % kDiskEvery == 0;
  if (to_disk) Put(mail, &ISendMail::put_SMTPTO, "a@x.org, b@y.org");
  mail->SendMail();
  ASSERT_EQ(Outcome(mail), to_disk ? "0: Success" : "3: No recipients specified.");
  ASSERT_EQ(mail->Release(), 0u);
}

TEST(ResourcesTest, CreateSendReleaseCyclesDoNotGrow) {
  PreferMemoryTemporaryFolders();
  const LoadedServer server;
  TempDir dir;
  const std::string queue = dir.Path("queue/");
  long resident_after_warm_up = 0;
  size_t descriptors_after_warm_up = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SendOnce(server, queue, cycle);
    if (::testing::Test::HasFatalFailure()) return;
    if (cycle % kClearEvery == kClearEvery - 1) std::filesystem::remove_all(queue);
    if (cycle == kWarmUp) {
      resident_after_warm_up = ResidentBytes();
      descriptors_after_warm_up = OpenDescriptors();
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors_after_warm_up);
#ifndef ORVAMAIL_SANITIZED_MEMORY
  EXPECT_LT(ResidentBytes() - resident_after_warm_up, kMostGrowthBytes)
      << "from " << resident_after_warm_up << " bytes after " << kWarmUp << " cycles";
#endif
}

}  // namespace
}  // namespace orvamail::testing
