/*
 * Checks how a queue folder is read and which files in it are called problems or leftovers. Tests
 * of ListQueue and FindLeftovers write files into a temporary folder, take the result and compare
 * names and texts in full, order included. ParseControlFile and ControlFileProblems are tested on
 * text alone, with the time passed in, so no waiting is needed. What ties the files together is
 * the name: a control file carries the ID of its message after the underscore.
 */
#include "tools/queue_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/without_root.h"
#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

using orvamail::testing::HoldsWithoutRoot;
using orvamail::testing::TempDir;

// The repeated characters make the sort order easy to foresee: a leading dot comes before digits,
// and digits before capital letters. The expected lists of problems rely on this.
const std::string kId1 = "11111111111111111111111111111111";
const std::string kId2 = "22222222222222222222222222222222";
const std::string kId3 = "33333333333333333333333333333333";
const std::string kControlA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kControlB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// recipients is put in as it stands, so several lines need their own line ends between them, and
// an empty string gives a [Recipients] section with no entry.
std::string Control(const std::string& status, const std::string& recipients) {
  return "[Control]\r\nStatus=" + status +
         "\r\n\r\n[Delivery]\r\nStart=20260101120000\r\nPriority=3\r\n\r\n[Recipients]\r\n" +
         recipients + "\r\n";
}

TEST(QueueListingTest, PairsMessagesWithTheirControlFilesAndReportsProblems) {
  TempDir dir;
  dir.Write(kId1 + ".mbx", "message one\r\n.\r\n");
  dir.Write(kControlA + "_" + kId1 + ".mail", Control("UNLOCKED", "ann@example.org=Pending"));
  dir.Write(kControlB + "_" + kId2 + ".mail", Control("UNLOCKED", "bob@example.org=Pending"));
  dir.Write(kId3 + ".mbx", "no control file\r\n.\r\n");
  // This message has the same ID as the one control file B is waiting for, but a different ending.
  // It is listed as a message of its own and does not count as the missing .mbx.
  dir.Write(kId2 + ".mail", "a mail-file-only message\r\n.\r\n");
  dir.Write(kId3, "still under its bare name");
  dir.Write("." + kControlA + "_" + kId3 + ".mail.1f.0.tmp", "half written");
  dir.Write("notes.txt", "not part of the queue");
  // A folder under a control file's name must not count as one. If it did, the third message would
  // appear to have a control file and its problem would vanish.
  mkdir(dir.Path(kControlA + "_" + kId3 + ".mail").c_str(), 0755);

  const QueueListing listing = ListQueue(dir.path());
  ASSERT_EQ(listing.messages.size(), 3u);
  EXPECT_EQ(listing.messages[0].name, kId1 + ".mbx");
  // 11 characters of text, 2 of line end and 3 for the closing "." line make 16, so the size is
  // that of the whole file.
  EXPECT_EQ(listing.messages[0].size, 16u);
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
  // Problems come out sorted by file name, whatever the order in which they were found. notes.txt
  // and the folder add none.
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

TEST(QueueListingTest, UnreadableFilesAreProblemsNeverMissingOnes) {
  TempDir dir;
  // The listing runs without root's rights, so the folder itself must be open to others. Only the
  // files are closed, below.
  chmod(dir.path().c_str(), 0755);
  const std::string control =
      dir.Write(kControlA + "_" + kId1 + ".mail", Control("UNLOCKED", "a@b.c=Pending"));
  const std::string message = dir.Write(kId1 + ".mbx", "message\r\n.\r\n");
  dir.Write(kControlB + "_" + kId2 + ".mail", Control("UNLOCKED", "a@b.c=Pending"));
  const std::string other = dir.Write(kId2 + ".mbx", "message\r\n.\r\n");
  chmod(control.c_str(), 0);
  chmod(message.c_str(), 0);
  // Here the control file can be read and its message cannot. The message must be reported as
  // unreadable, and control file B must not be told that its message is missing.
  chmod(other.c_str(), 0);
  // Mode 0 does not stop root, so the listing is made without root's rights. The lambda folds the
  // comparison into one bool, which is checked out here.
  EXPECT_TRUE(HoldsWithoutRoot([&] {
    const QueueListing listing = ListQueue(dir.path());
    std::vector<std::pair<std::string, std::string>> problems;
    for (const QueueProblem& p : listing.problems) problems.emplace_back(p.file, p.problem);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {kId1 + ".mbx", "cannot be read: Permission denied"},
        {kId1 + ".mbx", "message without control files"},
        {kId2 + ".mbx", "cannot be read: Permission denied"},
        {kControlA + "_" + kId1 + ".mail", "cannot be read: Permission denied"},
    };
    return problems == expected;
  }));
}

TEST(QueueListingTest, ControlFileProblemsAreFlagged) {
  const std::time_t now = 1'000'000;
  // A LOCKED file is normal while a send is at work, so 60 seconds passes and 3600 seconds is
  // flagged. One file can have several problems, but without a [Control] section only the parse
  // problem is reported.
  const struct {
    std::string text;
    std::time_t age;
    std::vector<std::string> problems;
  } kCases[] = {
      {Control("UNLOCKED", "a@b.c=Pending"), 0, {}},
      {Control("LOCKED", "a@b.c=Pending"), 60, {}},
      {Control("LOCKED", "a@b.c=Pending"),
       3600,
       {"LOCKED for 60 minutes: a send that stopped left it"}},
      {Control("SENT", ""), 0, {"unknown Status 'SENT'", "control file with no recipients"}},
      {"[Control]\r\n[Delivery]\r\nPriority=10\r\n[Recipients]\r\na@b.c=Pending\r\n",
       0,
       {"control file without a Status", "Priority '10' is not a number from 0 to 9"}},
      {"Status=UNLOCKED\r\n", 0, {"control file that does not parse: it has no [Control] section"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ControlFile control = ParseControlFile("x", c.text);
    // ParseControlFile sees only the text, so the time of the file has to be filled in before its
    // age can be judged.
    control.modified = now - c.age;
    EXPECT_EQ(ControlFileProblems(control, now), c.problems);
  }
}

TEST(QueueListingTest, CutOffEmptyAndOversizedFilesAreFlaggedAndTheListingGoesOn) {
  TempDir dir;
  // The text ends in the middle of a word and has no closing "." line, which is how a message that
  // was not written to its end is recognised.
  dir.Write(kId1 + ".mbx", "Subject: cut\r\n\r\nhalf a mess");
  dir.Write(kControlA + "_" + kId1 + ".mail", "");
  // The recipients part alone has the size of the limit, so the sections around it push the file
  // over. The expected size below is the sum of the two.
  dir.Write(kControlB + "_" + kId1 + ".mail",
            Control("UNLOCKED", std::string(kLargestControlFile, 'x')));
  dir.Write(kId2 + ".mail", "whole\r\n.\r\n");
  const QueueListing listing = ListQueue(dir.path());
  ASSERT_EQ(listing.messages.size(), 2u);
  std::vector<std::string> problems;
  for (const QueueProblem& p : listing.problems) problems.push_back(p.problem);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "message without its final \".\" line: cut off, or still being written",
                          "empty control file",
                          "control file too big to read (" +
                              std::to_string(Control("UNLOCKED", "").size() + kLargestControlFile) +
                              " bytes)"}));
}

// The files were written just now and are still found, so being a leftover depends on name and
// status here. Control file B has no .mbx either, but it is UNLOCKED and therefore stays out of
// the list.
TEST(QueueListingTest, LeftoversAreTemporariesLockedEntriesAndBareMessages) {
  TempDir dir;
  dir.Write(kId1, "bare");
  dir.Write(".x.tmp", "");
  dir.Write(kControlA + "_" + kId1 + ".mail", Control("LOCKED", "a@b.c=Pending"));
  dir.Write(kControlB + "_" + kId1 + ".mail", Control("UNLOCKED", "a@b.c=Pending"));
  dir.Write(kId2 + ".mbx", "kept\r\n.\r\n");
  std::vector<std::pair<std::string, std::string>> found;
  for (const Leftover& l : FindLeftovers(dir.path())) found.emplace_back(l.name, l.kind);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {".x.tmp", "temporary file"},
                       {kId1, "message without its .mbx name"},
                       {kControlA + "_" + kId1 + ".mail", "LOCKED control file"}}));
}

TEST(QueueListingTest, AFolderThatCannotBeListedIsAnError) {
  TempDir dir;
  // The exception is caught by hand because both its status and its text are checked. FAIL covers
  // the case where nothing is thrown.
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
