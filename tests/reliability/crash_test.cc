// A sending process killed with SIGKILL at random moments, a few hundred
// times: whatever moment the kill strikes, every file under a name the mail
// server acts on is complete, and no released control file names a message
// that is not there. Temporary files, LOCKED control files and a message
// still under its bare MessageId may stay behind; the mail server takes none
// of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reliability/queue_check.h"
#include "request/send_mail.h"
#include "support/temp_dir.h"

namespace orvamail::request {
namespace {

using orvamail::testing::IncompleteFiles;
using orvamail::testing::TempDir;

constexpr int kRuns = 300;
constexpr auto kLongestRun = std::chrono::seconds(60);

// Sends for ever, in every mode in turn, until it is killed.
[[noreturn]] void SendUntilKilled(const TempDir& dir) {
  const std::string attachment = dir.Write("attachment.bin", std::string(300000, 'a'));
  const std::string raw =
      dir.Write("raw.eml", "Subject: raw\r\n\r\n" + std::string(200000, 'r') + "\r\n.\r\n");
  for (unsigned n = 0;; ++n) {
    TSendMail mail;
    mail.SetSpoolDir(dir.Path("queue"));
    mail.SetSMTPTO("a@x.org, b@y.org, c@z.org");
    mail.SetSaveCopy(true);
    mail.SetSaveDir(dir.Path("saved"));
    switch (n % 3) {
      case 0:
        mail.SetBody(std::string(100000, 'b'));
        mail.AddAttachment(attachment, "");
        break;
      case 1:
        mail.SetEmailFile(raw);
        break;
      default:
        mail.SetBody("only the mail file");
        mail.SetCreateMailFileOnly(true);
        break;
    }
    mail.SendMail();
    if (mail.Result() != 0) _exit(1);
  }
}

TEST(CrashTest, KilledSendsLeaveOnlyWholeFilesUnderFinalNames) {
  orvamail::testing::PreferMemoryTemporaryFolders();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  size_t left_behind = 0;  // files caught half-way, which shows the kills strike mid-write
  for (; runs < kRuns && std::chrono::steady_clock::now() - start < kLongestRun; ++runs) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path("queue"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SendUntilKilled(dir);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the sending child ended by itself: a send failed";
    for (const char* folder : {"queue", "saved"}) {
      EXPECT_EQ(IncompleteFiles(dir.Path(folder)), std::vector<std::string>()) << "run " << runs;
      const auto found = orvamail::testing::ReadQueueFolder(dir.Path(folder));
      left_behind += found.temporaries.size() + found.bare_messages.size();
    }
  }
  EXPECT_GE(runs, kRuns / 3) << "too few runs in the time allowed to mean anything";
  EXPECT_GT(left_behind, 0u) << "no kill struck a send while it was writing";
}

}  // namespace
}  // namespace orvamail::request
