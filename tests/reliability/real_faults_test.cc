// Sends against faults the system itself makes, on a small tmpfs of the
// test's own: a disk that fills up, one remounted read-only, a folder whose
// permissions are pulled while several processes send, and sending processes
// killed at random. After every send: a failure left nothing, a success left
// whole files; after every run no released control file names a message that
// is not there. Needs the right to mount (root); skipped otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reliability/queue_check.h"
#include "request/send_mail.h"
#include "support/temp_dir.h"

namespace orvamail::request {
namespace {

using orvamail::testing::IncompleteFiles;
using orvamail::testing::ListDirectory;
using orvamail::testing::ReadQueueFolder;
using orvamail::testing::TempDir;

// A tmpfs of `kilobytes` mounted on a folder of its own, unmounted at the end.
class SmallDisk final {
 public:
  explicit SmallDisk(int kilobytes) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
    mounted_ = mount("orvamail-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  bool RemountReadOnly() const {
    return mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

#define SKIP_WITHOUT(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)"

// A composed message for three domains with an attachment and a saved copy.
void Prepare(TSendMail& mail, const SmallDisk& disk, const std::string& attachment) {
  mail.SetSpoolDir(disk.Path("queue"));
  mail.SetSMTPTO("a@x.org, b@y.org, c@z.org");
  mail.SetBody(std::string(20000, 'b'));
  mail.SetAuthPass("secret");
  mail.AddAttachment(attachment, "");
  mail.SetSaveCopy(true);
  mail.SetSaveDir(disk.Path("saved"));
}

void FillTo(const std::string& path, size_t bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes, 'f');
}

// Every send on a disk with less and less room left: each one either
// succeeds with whole files or fails and leaves nothing at all.
TEST(RealFaultsTest, FullDiskFailsTheSendAndLeavesNothing) {
  SmallDisk disk(1024);
  SKIP_WITHOUT(disk);
  TempDir outside;
  const std::string attachment = outside.Write("attachment.bin", std::string(60000, 'a'));
  int failed = 0;
  int succeeded = 0;
  for (size_t room = 0; room <= 320 * 1024; room += 4096) {
    SCOPED_TRACE("room " + std::to_string(room));
    std::filesystem::remove_all(disk.Path("queue"));
    std::filesystem::remove_all(disk.Path("saved"));
    std::filesystem::remove(disk.Path("filler"));
    std::filesystem::create_directories(disk.Path("queue"));
    FillTo(disk.Path("filler"), 1024 * 1024 - 64 * 1024 - room);
    TSendMail mail;
    Prepare(mail, disk, attachment);
    mail.SendMail();
    for (const char* folder : {"queue", "saved"}) {
      EXPECT_EQ(IncompleteFiles(disk.Path(folder)), std::vector<std::string>()) << folder;
      EXPECT_EQ(ReadQueueFolder(disk.Path(folder)).temporaries, std::vector<std::string>());
    }
    if (mail.Result() == 0) {
      ++succeeded;
      continue;
    }
    ++failed;
    // Code 6 keeps its fixed text; every other failure names the reason.
    if (mail.Result() != 6) {
      EXPECT_NE(mail.ResultString().find("No space left on device"), std::string::npos)
          << mail.ResultString();
    }
    EXPECT_EQ(ListDirectory(disk.Path("queue")), std::vector<std::string>());
    EXPECT_EQ(ListDirectory(disk.Path("saved")), std::vector<std::string>());
  }
  EXPECT_GT(failed, 10) << "the disk never ran full";
  EXPECT_GT(succeeded, 0) << "the disk never had room";
}

TEST(RealFaultsTest, ReadOnlyDiskGivesTheSystemsReason) {
  SmallDisk disk(256);
  SKIP_WITHOUT(disk);
  std::filesystem::create_directories(disk.Path("queue"));
  ASSERT_TRUE(disk.RemountReadOnly());
  TSendMail mail;
  mail.SetSpoolDir(disk.Path("queue"));
  mail.SetSMTPTO("a@x.org");
  mail.SetBody("Hello");
  mail.SendMail();
  EXPECT_EQ(mail.Result(), -1);
  const std::string& text = mail.ResultString();
  EXPECT_TRUE(text.starts_with("Exception occurred while processing request: Cannot create file " +
                               disk.Path("queue/")))
      << text;
  EXPECT_TRUE(text.ends_with(".mail: Read-only file system")) << text;
}

// Senders that run as an unprivileged user, so that permissions bind them.
constexpr uid_t kNobody = 65534;

// Sends for ever into the folders, whatever the outcome, until killed.
[[noreturn]] void SendUntilKilled(const SmallDisk& disk, const std::string& attachment) {
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
  for (unsigned n = 0;; ++n) {
    TSendMail mail;
    Prepare(mail, disk, attachment);
    if (n % 2 == 1) mail.SetBody("short");
    mail.SendMail();
  }
}

// Eight processes send at once while the queue folder's write permission
// is pulled and given back, and the disk runs full, until all are killed at
// a random moment: whatever was struck, no released control file names a
// message that is not there, and every file under a final name is whole.
TEST(RealFaultsTest, ConcurrentSendersKilledWhilePermissionsArePulled) {
  constexpr int kSenders = 8;
  constexpr int kRuns = 30;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(1000, 40000);
  size_t locked_left = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    SmallDisk disk(2048);
    SKIP_WITHOUT(disk);
    const std::string attachment = disk.Path("attachment.bin");
    FillTo(attachment, 60000);
    for (const char* folder : {"queue", "saved"}) {
      std::filesystem::create_directories(disk.Path(folder));
      ASSERT_EQ(chown(disk.Path(folder).c_str(), kNobody, kNobody), 0);
    }
    std::vector<pid_t> senders;
    for (int i = 0; i < kSenders; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) SendUntilKilled(disk, attachment);
      senders.push_back(child);
    }
    for (int flip = 0; flip < 4; ++flip) {
      usleep(static_cast<useconds_t>(delay_us(random)));
      chmod(disk.Path("queue").c_str(), flip % 2 == 0 ? 0555 : 0755);
    }
    for (const pid_t child : senders) kill(child, SIGKILL);
    for (const pid_t child : senders) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status)) << "a sender could not drop its rights";
    }
    for (const char* folder : {"queue", "saved"}) {
      EXPECT_EQ(IncompleteFiles(disk.Path(folder)), std::vector<std::string>()) << folder;
    }
    locked_left += ReadQueueFolder(disk.Path("queue")).control_files.size();
  }
  // Shows that kills and pulled permissions struck sends half-way.
  EXPECT_GT(locked_left, 0u);
}

}  // namespace
}  // namespace orvamail::request
