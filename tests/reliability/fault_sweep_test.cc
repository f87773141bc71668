// Every call of the file layer in a full send made to fail in turn, with each
// of the errors a full disk, a failing disk and missing rights give: the
// send reports the failure unless it came after the send had succeeded,
// leaves nothing half-written under a name the mail server acts on and no
// temporary file, leaves nothing at all when it fails, resets the object,
// and the next send goes through.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "reliability/queue_check.h"
#include "request/send_mail.h"
#include "support/injected_fault.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace orvamail::request {
namespace {

using orvamail::testing::IncompleteFiles;
using orvamail::testing::ListDirectory;
using orvamail::testing::QueueFolder;
using orvamail::testing::ReadQueueFolder;
using orvamail::testing::TempDir;

constexpr size_t kKinds = testing::kPrimitiveKinds;
testing::InjectedFault g_injection;

// One kind of full send, prepared afresh in `dir` for every run.
struct Scenario {
  const char* name;
  std::function<void(TSendMail&, const TempDir&)> prepare;
};

const Scenario kScenarios[] = {
    {"composed, attachments, three domains, embedded message, saved copy",
     [](TSendMail& mail, const TempDir& dir) {
       mail.SetSMTPTO("a@x.org, b@y.org, c@z.org, d@x.org");
       mail.SetBody("Hello\r\n.\r\nagain");
       mail.SetHTML("<p>Hello</p>");
       mail.SetHeader("Subject", "Sweep");
       mail.SetToken("Name", "A B&C");
       mail.AddAttachment(dir.Write("one.bin", std::string(100000, '\x01')), "");
       mail.AddAttachment(dir.Write("two.txt", "two\r\n"), "text/plain");
       mail.SetRFC822Attachment(dir.Write("inner.eml", "Subject: inner\r\n\r\nbody\r\n"));
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir.Path("saved"));
     }},
    {"raw file, two domains, saved copy, client's file deleted",
     [](TSendMail& mail, const TempDir& dir) {
       mail.SetSMTPTO("a@x.org, b@y.org");
       mail.SetEmailFile(dir.Write(
           "client.eml", "Subject: raw\r\n\r\n" + std::string(3 << 20, 'r') + "\r\n.\r\n"));
       mail.SetDeleteMailFile(true);
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir.Path("saved"));
     }},
    {"only the mail file, saved copy",
     [](TSendMail& mail, const TempDir& dir) {
       mail.SetSMTPTO("a@x.org");
       mail.SetBody("Hello");
       mail.SetCreateMailFileOnly(true);
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir.Path("saved"));
     }},
};

class FaultSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvamail::testing::PreferMemoryTemporaryFolders(); }

  // Sends the scenario into a fresh folder with the fault set up, and
  // returns the object for a look at its outcome.
  static void Send(const Scenario& scenario, const TempDir& dir, testing::TestEnv& env,
                   TSendMail& mail) {
    std::filesystem::create_directories(dir.Path("queue"));
    mail.SetSpoolDir(dir.Path("queue"));
    scenario.prepare(mail, dir);
    env.fault = [](const testing::EnvCall& call) { return g_injection.Count(call); };
    mail.SendMail();
    env.fault = nullptr;
  }
};

void ExpectNothingHalfDone(const TempDir& dir) {
  for (const char* folder : {"queue", "saved"}) {
    SCOPED_TRACE(folder);
    const QueueFolder found = ReadQueueFolder(dir.Path(folder));
    EXPECT_EQ(found.temporaries, std::vector<std::string>());
    EXPECT_EQ(found.bare_messages, std::vector<std::string>());
    EXPECT_EQ(IncompleteFiles(dir.Path(folder)), std::vector<std::string>());
  }
}

// A failed send is safe to try again: nothing of it is left to deliver.
void ExpectNothingLeft(const TempDir& dir) {
  EXPECT_EQ(ListDirectory(dir.Path("queue")), std::vector<std::string>());
  EXPECT_EQ(ListDirectory(dir.Path("saved")), std::vector<std::string>());
}

void ExpectReset(const TSendMail& mail) {
  EXPECT_TRUE(mail.Body().empty());
  EXPECT_TRUE(mail.EmailFile().empty());
  EXPECT_TRUE(mail.request().recipients.empty());
  EXPECT_TRUE(mail.request().attachments.empty());
  EXPECT_TRUE(mail.request().header_lines.empty());
}

void ExpectNextSendGoesThrough(TSendMail& mail, const TempDir& dir) {
  mail.SetSpoolDir(dir.Path("queue"));
  mail.SetSMTPTO("next@x.org");
  mail.SetBody("next");
  mail.SendMail();
  EXPECT_EQ(mail.Result(), 0) << mail.ResultString();
}

// Faults a send rightly survives: those after every folder is flushed (the
// unlocking rewrite and the deletion of the client's file, which keep the
// files as they were), the close of a file only read, and anything that
// strikes the embedded message, whose part is then sent without content.
bool MayBeAbsorbed(const testing::CallCounts& clean_calls, const TempDir& dir) {
  return g_injection.StruckAfterSuccess(clean_calls) ||
         g_injection.struck.path == dir.Path("inner.eml");
}

// The outcome texts of a failed file operation: the copy codes' own, or the
// file layer's text after the exception prefix.
bool NamesTheFailure(const std::string& text) {
  const std::string exception = "Exception occurred while processing request: ";
  const char* const kFileLayerTexts[] = {"Cannot create file ", "Stream write error",
                                         "Cannot open file ",   "Stream read error",
                                         "Cannot rename file ", "Cannot flush directory "};
  if (text == "Error copying raw file to spool." || text == "Error creating copy of mail file.") {
    return true;
  }
  if (!text.starts_with(exception)) return false;
  for (const char* failure : kFileLayerTexts) {
    if (text.substr(exception.size()).starts_with(failure)) return true;
  }
  return false;
}

TEST_F(FaultSweepTest, EveryFailingCallIsReportedAndLeavesOnlyWholeFiles) {
  const int kErrors[] = {ENOSPC, EIO, EACCES};
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    // A clean run counts the calls of each kind and the directory flushes
    // that mark success; faults after those the send may absorb.
    testing::CallCounts calls;
    {
      TempDir dir;
      testing::TestEnv env;
      TSendMail mail(env);
      g_injection.Arm(-1, 0, 0);
      Send(scenario, dir, env, mail);
      ASSERT_EQ(mail.Result(), 0) << mail.ResultString();
      calls = g_injection.calls;
    }
    for (size_t kind = 0; kind < kKinds; ++kind) {
      for (int call = 1; call <= calls[kind]; ++call) {
        for (const int error : kErrors) {
          SCOPED_TRACE(std::string(testing::kPrimitiveNames[kind]) + " call " +
                       std::to_string(call) + ": " + std::strerror(error));
          TempDir dir;
          testing::TestEnv env;
          TSendMail mail(env);
          g_injection.Arm(static_cast<int>(kind), call, error);
          Send(scenario, dir, env, mail);
          ASSERT_TRUE(g_injection.fired);
          if (!MayBeAbsorbed(calls, dir)) {
            EXPECT_NE(mail.Result(), 0);
            EXPECT_TRUE(NamesTheFailure(mail.ResultString())) << mail.ResultString();
          }
          if (mail.Result() != 0) ExpectNothingLeft(dir);
          ExpectNothingHalfDone(dir);
          ExpectReset(mail);
          ExpectNextSendGoesThrough(mail, dir);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvamail::request
