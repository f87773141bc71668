// The send against a recorded and fault-injected file layer with numbered
// GUIDs: the order in which files appear, are flushed and are named, and what
// each failing call leaves behind.
#include "request/send_operation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "request/send_mail.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace orvamail::request {
namespace {

using orvamail::testing::ListDirectory;
using orvamail::testing::Primitive;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

uint32_t g_guids_made = 0;
std::string g_root;                 // the test's folder, ending in "/"
std::vector<std::string> g_events;  // what the file layer did, in order
std::string g_failing_event;        // the event made to fail with EIO
int g_failing_occurrence = 1;       // at which of its occurrences

// GUID n makes NewGuidHex give GuidHex(n).
GUID CountingGuid() { return GUID{++g_guids_made, 0, 0, {}}; }

std::string GuidHex(uint32_t n) {
  char data1[9];
  std::snprintf(data1, sizeof data1, "%02X%02X%02X%02X", n & 0xFF, (n >> 8) & 0xFF,
                (n >> 16) & 0xFF, n >> 24);
  return data1 + std::string(24, '0');
}

// "{n}" becomes GuidHex(n) and "{T}" the test's folder.
std::string Expand(std::string text) {
  static const std::regex kGuid(R"(\{([0-9])\})");
  std::smatch match;
  while (std::regex_search(text, match, kGuid)) {
    text.replace(match.position(), match.length(), GuidHex(std::stoul(match[1].str())));
  }
  for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, g_root);
  return text;
}

std::vector<std::string> Expand(const std::vector<std::string>& texts) {
  std::vector<std::string> expanded;
  for (const std::string& text : texts) expanded.push_back(Expand(text));
  return expanded;
}

// A path below the test's folder without it, a temporary name without the
// part that makes it unique.
std::string Short(std::string path) {
  static const std::regex kUnique(R"(\.[0-9a-f]+\.[0-9a-f]+\.tmp$)");
  if (path.starts_with(g_root)) path.erase(0, g_root.size());
  return std::regex_replace(path, kUnique, ".tmp");
}

// The event a call of the environment stands for; empty for calls that
// change nothing on disk.
std::string EventOf(const testing::EnvCall& call) {
  switch (call.primitive) {
    case Primitive::kCreate:
      return "create " + Short(call.path);
    case Primitive::kSync:
      return "flush " + Short(call.path);
    case Primitive::kSyncDirectory:
      return "flush folder " + Short(call.path);
    case Primitive::kRename:
      return "rename " + Short(call.path) + " -> " + Short(call.to);
    case Primitive::kRenameNoReplace:
      return "rename-no-replace " + Short(call.path) + " -> " + Short(call.to);
    case Primitive::kRemove:
      return "remove " + Short(call.path);
    case Primitive::kMakeDirectory:
      return "mkdir " + Short(call.path);
    default:
      return {};
  }
}

// A text with the part that makes each temporary name unique left out.
std::string WithoutUniqueParts(const std::string& text) {
  static const std::regex kUnique(R"(\.[0-9a-f]+\.[0-9a-f]+\.tmp)");
  return std::regex_replace(text, kUnique, ".tmp");
}

// Records the event; fails the one to fail.
int Record(const testing::EnvCall& call) {
  std::string event = EventOf(call);
  if (event.empty()) return 0;
  g_events.push_back(std::move(event));
  if (g_events.back() != g_failing_event) return 0;
  return std::count(g_events.begin(), g_events.end(), g_failing_event) == g_failing_occurrence ? EIO
                                                                                               : 0;
}

class SendOperationFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_root = dir_.path();
    g_guids_made = 0;
    g_events.clear();
    g_failing_event.clear();
    g_failing_occurrence = 1;
    std::filesystem::create_directories(queue_);
    env_.guid = CountingGuid;
    env_.fault = Record;
  }

  // A composed request for two domains into the queue folder.
  void Fill(TSendMail& mail) const {
    mail.SetSpoolDir(queue_);
    mail.SetSMTPTO("b@y.org, a@x.org");
    mail.SetBody("Hello");
  }

  static std::string Outcome(const TSendMail& mail) {
    return std::to_string(mail.Result()) + ": " + mail.ResultString();
  }

  TempDir dir_;
  const std::string queue_ = dir_.Path("queue/");
  testing::TestEnv env_;
};

// Written under new names, then released by rewriting them in place; each
// time all are written and flushed under their temporary names first, then
// named in order.
const std::vector<std::string> kControlFiles = {
    "create queue/.{2}_{1}.mail.tmp",
    "create queue/.{3}_{1}.mail.tmp",
    "flush queue/.{2}_{1}.mail.tmp",
    "flush queue/.{3}_{1}.mail.tmp",
    "rename-no-replace queue/.{2}_{1}.mail.tmp -> queue/{2}_{1}.mail",
    "rename-no-replace queue/.{3}_{1}.mail.tmp -> queue/{3}_{1}.mail",
};
const std::vector<std::string> kReleases = {
    "create queue/.{2}_{1}.mail.tmp",
    "create queue/.{3}_{1}.mail.tmp",
    "flush queue/.{2}_{1}.mail.tmp",
    "flush queue/.{3}_{1}.mail.tmp",
    "rename queue/.{2}_{1}.mail.tmp -> queue/{2}_{1}.mail",
    "rename queue/.{3}_{1}.mail.tmp -> queue/{3}_{1}.mail",
};

// The contract with the mail server: control files written LOCKED, the
// message under its bare MessageId, flushed, the saved copy, then the
// message's .mbx name, the folders flushed, the control files released by
// unlocking and the queue folder flushed again, and last the client's file
// deleted.
TEST_F(SendOperationFaultsTest, FilesAppearInTheirOrder) {
  std::vector<std::string> composed = kControlFiles;
  composed.insert(composed.end(), {
                                      "create queue/{1}",
                                      "flush queue/{1}",
                                      "mkdir saved",
                                      "create saved/.Orva-{4}.mail.tmp",
                                      "flush saved/.Orva-{4}.mail.tmp",
                                      "rename-no-replace saved/.Orva-{4}.mail.tmp -> "
                                      "saved/Orva-{4}.mail",
                                      "rename-no-replace queue/{1} -> queue/{1}.mbx",
                                      "flush folder queue/",
                                      "flush folder saved/",
                                  });
  composed.insert(composed.end(), kReleases.begin(), kReleases.end());
  composed.push_back("flush folder queue/");
  const std::vector<std::string> raw = {
      "create queue/.{2}_{1}.mail.tmp",
      "flush queue/.{2}_{1}.mail.tmp",
      "rename-no-replace queue/.{2}_{1}.mail.tmp -> queue/{2}_{1}.mail",
      "create queue/{1}",
      "flush queue/{1}",
      "create saved/.Orva-{3}.mail.tmp",
      "flush saved/.Orva-{3}.mail.tmp",
      "rename-no-replace saved/.Orva-{3}.mail.tmp -> saved/Orva-{3}.mail",
      "rename-no-replace queue/{1} -> queue/{1}.mbx",
      "flush folder queue/",
      "flush folder saved/",
      "create queue/.{2}_{1}.mail.tmp",
      "flush queue/.{2}_{1}.mail.tmp",
      "rename queue/.{2}_{1}.mail.tmp -> queue/{2}_{1}.mail",
      "flush folder queue/",
      "remove client.eml",
  };
  const std::vector<std::string> mail_file_only = {
      "create queue/.{1}.mail.tmp",
      "flush queue/.{1}.mail.tmp",
      "rename-no-replace queue/.{1}.mail.tmp -> queue/{1}.mail",
      "flush folder queue/",
  };
  // The mail server takes that message at once: the saved copy comes first.
  const std::vector<std::string> mail_file_only_saved = {
      "mkdir saved",
      "create saved/.Orva-{2}.mail.tmp",
      "flush saved/.Orva-{2}.mail.tmp",
      "rename-no-replace saved/.Orva-{2}.mail.tmp -> saved/Orva-{2}.mail",
      "create queue/.{1}.mail.tmp",
      "flush queue/.{1}.mail.tmp",
      "rename-no-replace queue/.{1}.mail.tmp -> queue/{1}.mail",
      "flush folder queue/",
      "flush folder saved/",
  };
  const struct {
    const char* name;
    void (*prepare)(TSendMail&, const std::string& root);
    std::vector<std::string> events;
  } kCases[] = {
      {"composed, two domains, saved copy",
       [](TSendMail& mail, const std::string& root) {
         mail.SetSaveCopy(true);
         mail.SetSaveDir(root + "saved");
       },
       composed},
      {"raw file, saved copy, client's file deleted",
       [](TSendMail& mail, const std::string& root) {
         std::filesystem::create_directory(root + "saved");
         mail.SetSMTPTO("a@x.org");
         mail.SetEmailFile(root + "client.eml");
         mail.SetSaveCopy(true);
         mail.SetSaveDir(root + "saved");
         mail.SetDeleteMailFile(true);
       },
       raw},
      {"only the mail file",
       [](TSendMail& mail, const std::string&) { mail.SetCreateMailFileOnly(true); },
       mail_file_only},
      {"only the mail file, saved copy",
       [](TSendMail& mail, const std::string& root) {
         mail.SetCreateMailFileOnly(true);
         mail.SetSaveCopy(true);
         mail.SetSaveDir(root + "saved");
       },
       mail_file_only_saved},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(queue_);
    std::filesystem::create_directory(queue_);
    std::filesystem::remove_all(dir_.Path("saved"));
    dir_.Write("client.eml", "raw message\r\n");
    g_guids_made = 0;
    TSendMail mail(env_);
    Fill(mail);
    c.prepare(mail, dir_.path());
    g_events.clear();
    mail.SendMail();
    EXPECT_EQ(Outcome(mail), "0: Success");
    EXPECT_EQ(g_events, Expand(c.events));
  }
}

// Every failure ends the send at once with its own text; the only calls that
// follow remove what the send wrote, so nothing of it is left to deliver.
TEST_F(SendOperationFaultsTest, FailureStopsTheSendWhereItHappens) {
  const std::string exception = "-1: Exception occurred while processing request: ";
  const struct {
    const char* failing_event;
    std::string outcome;
    int occurrence;  // of the failing event
  } kCases[] = {
      {"flush queue/.{2}_{1}.mail.tmp", exception + "Stream write error: Input/output error", 1},
      {"create queue/.{3}_{1}.mail.tmp",
       exception + "Cannot create file {T}queue/{3}_{1}.mail: Input/output error", 1},
      {"flush queue/{1}", exception + "Stream write error: Input/output error", 1},
      {"create saved/.Orva-{4}.mail.tmp", "6: Error creating copy of mail file.", 1},
      {"rename-no-replace queue/{1} -> queue/{1}.mbx",
       exception + "Cannot rename file {T}queue/{1} to {T}queue/{1}.mbx: Input/output error", 1},
      {"flush folder queue/", exception + "Cannot flush directory {T}queue/: Input/output error",
       1},
      {"rename queue/.{3}_{1}.mail.tmp -> queue/{3}_{1}.mail",
       exception + "Cannot rename file {T}queue/.{3}_{1}.mail.tmp to {T}queue/{3}_{1}.mail: "
                   "Input/output error",
       1},
      {"flush folder queue/", exception + "Cannot flush directory {T}queue/: Input/output error",
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.failing_event);
    std::filesystem::remove_all(queue_);
    std::filesystem::remove_all(dir_.Path("saved"));
    g_guids_made = 0;
    g_failing_event = Expand(c.failing_event);
    g_failing_occurrence = c.occurrence;
    TSendMail mail(env_);
    Fill(mail);
    mail.SetSaveCopy(true);
    mail.SetSaveDir(dir_.Path("saved"));
    g_events.clear();
    mail.SendMail();
    EXPECT_EQ(WithoutUniqueParts(Outcome(mail)), Expand(c.outcome));
    auto failed = g_events.begin();
    for (int n = 0; n < c.occurrence; ++n) {
      failed = std::find(n == 0 ? failed : failed + 1, g_events.end(), g_failing_event);
      ASSERT_NE(failed, g_events.end());
    }
    EXPECT_TRUE(std::all_of(failed + 1, g_events.end(),
                            [](const std::string& event) { return event.starts_with("remove "); }));
    EXPECT_EQ(ListDirectory(queue_), std::vector<std::string>{});
    EXPECT_EQ(ListDirectory(dir_.Path("saved")), std::vector<std::string>{});
    EXPECT_TRUE(mail.request().header_lines.empty());
  }
}

// The message is written as its attachment is read: a read that fails
// midway fails the send with the file layer's text, also while the saved
// copy is the first file written, and leaves no file behind.
TEST_F(SendOperationFaultsTest, AttachmentThatCannotBeReadFailsTheSend) {
  const std::string attachment = dir_.Write("report.bin", std::string(3 << 20, 'r'));
  env_.fault = [&attachment](const testing::EnvCall& call) {
    return call.primitive == Primitive::kRead && call.path == attachment ? EIO : Record(call);
  };
  for (const bool mail_file_only : {false, true}) {
    SCOPED_TRACE(mail_file_only);
    TSendMail mail(env_);
    Fill(mail);
    mail.AddAttachment(attachment, "application/octet-stream");
    mail.SetCreateMailFileOnly(mail_file_only);
    mail.SetSaveCopy(true);
    mail.SetSaveDir(dir_.Path("saved"));
    mail.SendMail();
    EXPECT_EQ(Outcome(mail),
              "-1: Exception occurred while processing request: Stream read error: "
              "Input/output error");
    EXPECT_EQ(ListDirectory(queue_), std::vector<std::string>{});
    EXPECT_EQ(ListDirectory(dir_.Path("saved")), std::vector<std::string>{});
  }
}

// The second release fails after the first control file already reads
// UNLOCKED, and that one cannot be removed: its message stays with it, so
// the mail server never takes an entry whose message is gone.
TEST_F(SendOperationFaultsTest, ReleasedEntryThatCannotBeWithdrawnKeepsItsMessage) {
  g_failing_event = Expand("rename queue/.{3}_{1}.mail.tmp -> queue/{3}_{1}.mail");
  env_.fault = [](const testing::EnvCall& call) {
    const int error = Record(call);
    return error != 0 || g_events.back() == Expand("remove queue/{2}_{1}.mail") ? EIO : 0;
  };
  TSendMail mail(env_);
  Fill(mail);
  mail.SendMail();
  EXPECT_EQ(mail.Result(), -1);
  EXPECT_EQ(ListDirectory(queue_), Expand(std::vector<std::string>{"{1}.mbx", "{2}_{1}.mail"}));
  EXPECT_NE(ReadFileOrFail(queue_ + Expand("{2}_{1}.mail")).find("Status=UNLOCKED"),
            std::string::npos);
}

// A queue folder replaced by a file while the send runs: the control file
// has nowhere to go, which fails the send.
TEST_F(SendOperationFaultsTest, QueueFolderThatVanishesFailsTheSend) {
  env_.guid = [] {
    std::filesystem::remove_all(g_root + "queue");
    std::FILE* in_the_way = std::fopen((g_root + "queue").c_str(), "w");
    if (in_the_way != nullptr) std::fclose(in_the_way);
    return CountingGuid();
  };
  TSendMail mail(env_);
  Fill(mail);
  mail.SendMail();
  EXPECT_EQ(Outcome(mail),
            "-1: Exception occurred while processing request: Unable to create directory");
}

// Names the send makes are never taken from files already there.
TEST_F(SendOperationFaultsTest, ExistingFilesAreNeverReplaced) {
  const struct {
    const char* name;
    const char* existing;  // below the test's folder
    bool raw_file;
    bool mail_file_only;
    std::string outcome;
    std::vector<std::string> queue_left;
  } kCases[] = {
      {"raw copy onto a bare MessageId",
       "queue/{1}",
       true,
       false,
       "5: Error copying raw file to spool.",
       {"{1}"}},
      {"raw mail file only",
       "queue/{1}.mail",
       true,
       true,
       "5: Error copying raw file to spool.",
       {"{1}.mail"}},
      {"queued message",
       "queue/{1}.mbx",
       false,
       false,
       "-1: Exception occurred while processing request: Cannot rename file {T}queue/{1} to "
       "{T}queue/{1}.mbx: File exists",
       {"{1}.mbx"}},
      {"saved copy",
       "saved/Orva-{4}.mail",
       false,
       false,
       "6: Error creating copy of mail file.",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(queue_);
    std::filesystem::remove_all(dir_.Path("saved"));
    const std::string existing = dir_.Write(Expand(c.existing), "older");
    dir_.Write("client.eml", "raw message\r\n");
    g_guids_made = 0;
    TSendMail mail(env_);
    Fill(mail);
    if (c.raw_file) mail.SetEmailFile(dir_.Path("client.eml"));
    mail.SetCreateMailFileOnly(c.mail_file_only);
    mail.SetSaveCopy(true);
    mail.SetSaveDir(dir_.Path("saved"));
    mail.SendMail();
    EXPECT_EQ(Outcome(mail), Expand(c.outcome));
    EXPECT_EQ(ReadFileOrFail(existing), "older");
    EXPECT_EQ(ListDirectory(queue_), Expand(c.queue_left));
    const std::vector<std::string> saved = ListDirectory(dir_.Path("saved"));
    EXPECT_TRUE(saved.empty() || saved == std::vector<std::string>{Expand("Orva-{4}.mail")});
  }
}

// Someone with write access to the queue or save folder plants a symbolic
// link to a file of its target's, a FIFO or a file of its own at a name the
// send will use. The send fails at once, follows and opens nothing, leaves
// what was planted as it was and nothing of its own.
TEST_F(SendOperationFaultsTest, NothingPlantedInTheWayIsFollowedOrOpened) {
  const char* const kNames[] = {"queue/{2}_{1}.mail", "queue/{3}_{1}.mail", "queue/{1}",
                                "queue/{1}.mbx", "saved/Orva-{4}.mail"};
  enum Plant { kSymlink, kFifo, kFile };
  for (const char* name : kNames) {
    for (const Plant plant : {kSymlink, kFifo, kFile}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(plant));
      std::filesystem::remove_all(queue_);
      std::filesystem::remove_all(dir_.Path("saved"));
      std::filesystem::create_directories(queue_);
      std::filesystem::create_directories(dir_.Path("saved"));
      const std::string victim = dir_.Write("victim", "the victim's");
      const std::string planted = dir_.Path(Expand(name));
      switch (plant) {
        case kSymlink:
          std::filesystem::create_symlink(victim, planted);
          break;
        case kFifo:
          ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
          break;
        case kFile:
          dir_.Write(Expand(name), "the planter's");
          break;
      }
      g_guids_made = 0;
      TSendMail mail(env_);
      Fill(mail);
      mail.SetSaveCopy(true);
      mail.SetSaveDir(dir_.Path("saved"));
      mail.SendMail();
      EXPECT_NE(mail.Result(), 0);
      EXPECT_EQ(ReadFileOrFail(victim), "the victim's");
      const auto status = std::filesystem::symlink_status(planted);
      EXPECT_EQ(status.type(), plant == kSymlink ? std::filesystem::file_type::symlink
                               : plant == kFifo  ? std::filesystem::file_type::fifo
                                                 : std::filesystem::file_type::regular);
      if (plant == kFile) {
        EXPECT_EQ(ReadFileOrFail(planted), "the planter's");
      }
      const std::string planted_name = planted.substr(planted.find_last_of('/') + 1);
      for (const char* folder : {"queue", "saved"}) {
        for (const std::string& left : ListDirectory(dir_.Path(folder))) {
          EXPECT_EQ(left, planted_name) << folder;
        }
      }
    }
  }
}

// A control file with an SMTP password is readable by the mail server's
// group but never by "other", whatever the umask; so is its temporary, and
// so is its released form.
TEST_F(SendOperationFaultsTest, PasswordsAreNeverReadableByOthers) {
  const mode_t old_umask = umask(0);
  std::vector<mode_t> temporary_modes;
  env_.fault = [&](const testing::EnvCall& call) {
    struct stat info {};
    if (call.primitive == Primitive::kSync && stat(call.path.c_str(), &info) == 0) {
      temporary_modes.push_back(info.st_mode & 0777);
    }
    return 0;
  };
  for (const bool password : {true, false}) {
    SCOPED_TRACE(password);
    temporary_modes.clear();
    std::filesystem::remove_all(queue_);
    TSendMail mail(env_);
    Fill(mail);
    if (password) mail.SetAuthPass("secret");
    mail.SendMail();
    ASSERT_EQ(Outcome(mail), "0: Success");
    const mode_t wanted = password ? 0640 : 0644;
    int control_files = 0;
    for (const std::string& name : ListDirectory(queue_)) {
      if (!name.ends_with(".mail")) continue;
      ++control_files;
      struct stat info {};
      ASSERT_EQ(stat((queue_ + name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, wanted) << name;
    }
    EXPECT_EQ(control_files, 2);
    // Two control files written and released, and the message.
    ASSERT_EQ(temporary_modes.size(), 5u);
    for (const mode_t mode : temporary_modes) {
      if (mode != 0644) {
        EXPECT_EQ(mode, wanted);
      }
    }
    EXPECT_EQ(std::count(temporary_modes.begin(), temporary_modes.end(), wanted), password ? 4 : 5);
  }
  umask(old_umask);
}

}  // namespace
}  // namespace orvamail::request
