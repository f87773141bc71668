#include "tools/queue_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

using orvamail::testing::TempDir;

const std::string kId1 = "11111111111111111111111111111111";
const std::string kId2 = "22222222222222222222222222222222";
const std::string kId3 = "33333333333333333333333333333333";
const std::string kControlA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kControlB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

std::string Control(const std::string& status, const std::string& recipients) {
  return "[Control]\r\nStatus=" + status +
         "\r\n\r\n[Delivery]\r\nStart=20260101120000\r\nPriority=3\r\n\r\n[Recipients]\r\n" +
         recipients + "\r\n";
}

TEST(QueueListingTest, PairsMessagesWithTheirControlFilesAndReportsProblems) {
  TempDir dir;
  dir.Write(kId1 + ".mbx", "message one");
  dir.Write(kControlA + "_" + kId1 + ".mail", Control("UNLOCKED", "ann@example.org=Pending"));
  dir.Write(kControlB + "_" + kId2 + ".mail", Control("UNLOCKED", "bob@example.org=Pending"));
  dir.Write(kId3 + ".mbx", "no control file");
  dir.Write(kId2 + ".mail", "a mail-file-only message");
  dir.Write(kId3, "still under its bare name");
  dir.Write("." + kControlA + "_" + kId3 + ".mail.1f.0.tmp", "half written");
  dir.Write("notes.txt", "not part of the queue");
  mkdir(dir.Path(kControlA + "_" + kId3 + ".mail").c_str(), 0755);

  const QueueListing listing = ListQueue(dir.path());
  ASSERT_EQ(listing.messages.size(), 3u);
  EXPECT_EQ(listing.messages[0].name, kId1 + ".mbx");
  EXPECT_EQ(listing.messages[0].size, 11u);
  ASSERT_EQ(listing.messages[0].control_files.size(), 1u);
  const ControlFile& control = listing.messages[0].control_files[0];
  EXPECT_EQ(control.status, "UNLOCKED");
  EXPECT_EQ(control.priority, "3");
  EXPECT_EQ(control.recipients,
            (std::vector<std::pair<std::string, std::string>>{{"ann@example.org", "Pending"}}));
  EXPECT_EQ(listing.messages[1].name, kId2 + ".mail");
  EXPECT_TRUE(listing.messages[1].mail_file_only);
  EXPECT_EQ(listing.messages[2].name, kId3 + ".mbx");

  std::vector<std::pair<std::string, std::string>> problems;
  for (const QueueProblem& p : listing.problems) problems.emplace_back(p.file, p.problem);
  EXPECT_EQ(problems,
            (std::vector<std::pair<std::string, std::string>>{
                {"." + kControlA + "_" + kId3 + ".mail.1f.0.tmp", "leftover temporary file"},
                {kId3,
                 "message without its .mbx name: a send in progress, or one "
                 "that stopped"},
                {kId3 + ".mbx", "message without control files"},
                {kControlB + "_" + kId2 + ".mail",
                 "control file whose message " + kId2 + ".mbx is missing"},
            }));
}

TEST(QueueListingTest, UnreadableFilesAreProblems) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string path = dir.Write(kControlA + "_" + kId1 + ".mail", Control("UNLOCKED", ""));
  dir.Write(kId1 + ".mbx", "message");
  chmod(path.c_str(), 0);
  const QueueListing listing = ListQueue(dir.path());
  ASSERT_EQ(listing.problems.size(), 2u);
  EXPECT_EQ(listing.problems[0].problem, "message without control files");
  EXPECT_EQ(listing.problems[1].problem, "cannot be read: Permission denied");
}

TEST(QueueListingTest, AFolderThatCannotBeListedIsAnError) {
  TempDir dir;
  try {
    ListQueue(dir.Path("missing"));
    FAIL() << "no error";
  } catch (const CommandError& error) {
    EXPECT_EQ(error.status(), EX_NOINPUT);
    EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
  }
}

TEST(QueueListingTest, ControlFilesAreReadAsTheMailServerReadsThem) {
  // Names without regard to case, the first section and key of a name
  // counting, comments and lines without "=" skipped, any line end.
  const ControlFile control = ParseControlFile(
      "x",
      "; a comment\n[control]\rstatus=LOCKED\r\nStatus=UNLOCKED\n[CONTROL]\nStatus=other\n"
      "[Delivery]\npriority=9\n[Recipients]\nno equals sign\na@b.c=Pending\nd@e.f=Sent");
  EXPECT_EQ(control.status, "LOCKED");
  EXPECT_EQ(control.priority, "9");
  EXPECT_EQ(control.recipients, (std::vector<std::pair<std::string, std::string>>{
                                    {"a@b.c", "Pending"}, {"d@e.f", "Sent"}}));
}

}  // namespace
}  // namespace orvamail::cli
