/*
 * Checks how TSendMail collects a client's values in its Request and when it drops them again.
 * Setters fill the request, tests inspect it through request(), and both ResetRequest and SendMail
 * bring it back to its defaults. FillRequest and ExpectDefaults work as a pair for this, so a new
 * request field belongs in both. The server directories are read at creation and lie outside the
 * request, so a reset leaves them alone.
 */
#include "request/send_mail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace orvamail::request {
namespace {

using orvamail::testing::RegistryFile;
using orvamail::testing::TempDir;

std::vector<std::string> Entries(const StringList& list) { return {list.begin(), list.end()}; }

// Every value a client can set, set to something other than its default.
void FillRequest(TSendMail& mail, const std::string& attachment) {
  mail.SetSMTPFROM("from@x.org");
  mail.SetSMTPTO("to@x.org");
  mail.AddRecipients("more@y.org");
  mail.SetEmailFile("/tmp/mail.eml");
  mail.SetCreateMailFileOnly(true);
  mail.SetLog(true);
  mail.SetPriority(1);
  mail.SetAuthUser("user");
  mail.SetAuthPass("pass");
  mail.SetHostName("host");
  mail.SetDeleteMailFile(true);
  mail.SetSpoolDir("/tmp/spool");
  mail.SetRFC822Attachment("/tmp/embedded.eml");
  mail.SetBody("body");
  mail.SetHTML("<p>html</p>");
  mail.SetWordWrap(72);
  mail.SetMX("mx.x.org");
  mail.SetFailTo("fail@x.org");
  mail.SetWarnTo("warn@x.org");
  mail.SetSaveCopy(true);
  mail.SetSaveDir("/tmp/saved");
  mail.SetToken("name", "value");
  // The name has to be Date: another one would add a header line but leave date_header_supplied
  // false, so its reset would go untested.
  mail.SetHeader("Date", "today");
  // The caller passes a file that exists, since a missing one is skipped without an error and the
  // attachment list would stay empty.
  mail.AddAttachment(attachment, "");
}

// Checks the state that a new object and a reset one must share.
void ExpectDefaults(const Request& r) {
  for (const std::string* text :
       {&r.sender, &r.recipients_text, &r.email_file, &r.auth_user, &r.auth_password, &r.host_name,
        &r.spool_directory, &r.embedded_message, &r.body, &r.html, &r.mail_exchanger, &r.fail_to,
        &r.warn_to, &r.save_directory}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_FALSE(r.create_mail_file_only);
  EXPECT_FALSE(r.log);
  EXPECT_FALSE(r.delete_mail_file);
  EXPECT_FALSE(r.save_copy);
  EXPECT_EQ(r.priority, 5);
  EXPECT_EQ(r.word_wrap, 9999);
  EXPECT_EQ(r.server_port, 25);
  EXPECT_TRUE(r.recipients.empty());
  // An emptied list must still be sorted, or the next request's recipients would no longer be
  // ordered by domain.
  EXPECT_TRUE(r.recipients.sorted());
  EXPECT_TRUE(r.header_lines.empty());
  EXPECT_TRUE(r.attachments.empty());
  EXPECT_TRUE(r.tokens.empty());
  EXPECT_FALSE(r.date_header_supplied);
}

TEST(TSendMailTest, CreationGivesDefaultsAndReadsDirectories) {
  const TempDir dir;
  // The store has to be in place before the object is made, because the directories are read
  // during creation.
  const RegistryFile store(
      dir.Path("store.reg"),
      "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n\"BaseDirectory\"=\"" +
          dir.Path("base") + "\"\r\n");
  const TSendMail mail;
  ExpectDefaults(mail.request());
  EXPECT_EQ(mail.Result(), 0);
  EXPECT_EQ(mail.ResultString(), "");
  EXPECT_EQ(mail.StoredMessageSize(), 0);
  // The stored path has no final slash and gains one. With only the base directory given, the log
  // directory becomes Logs/ below it.
  EXPECT_EQ(mail.server_directories().base_directory, dir.Path("base/"));
  EXPECT_EQ(mail.server_directories().log_directory, dir.Path("base/Logs/"));
}

TEST(TSendMailTest, ResetRequestRestoresDefaultsAndKeepsDirectories) {
  const TempDir dir;
  const RegistryFile store(
      dir.Path("store.reg"),
      "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\r\n\"OutDir\"=\"" +
          dir.Path("out") + "\"\r\n");
  TSendMail mail;
  FillRequest(mail, dir.Write("a.txt", "attached"));
  // These two checks prove that filling took effect; without them the defaults after the reset
  // could be values that never changed.
  ASSERT_EQ(mail.request().attachments.size(), 1u);
  ASSERT_TRUE(mail.request().date_header_supplied);
  mail.ResetRequest();
  ExpectDefaults(mail.request());
  EXPECT_EQ(mail.server_directories().post_directory, dir.Path("out/"));
}

// The outcome is left unchecked on purpose of scope: what counts here is that the request is back
// at its defaults once SendMail returns.
TEST(TSendMailTest, SendMailResetsTheRequest) {
  const TempDir dir;
  TSendMail mail;
  FillRequest(mail, dir.Write("a.txt", "attached"));
  mail.SendMail();
  ExpectDefaults(mail.request());
}

TEST(TSendMailTest, SMTPTOReplacesRecipientsAndAddRecipientsAdds) {
  TSendMail mail;
  // Added first so that its absence below shows SetSMTPTO discarding earlier recipients, not just
  // adding to them.
  mail.AddRecipients("early@z.org");
  mail.SetSMTPTO("b@y.org, a@x.org");
  EXPECT_EQ(Entries(mail.request().recipients),
            (std::vector<std::string>{"x.org=a@x.org", "y.org=b@y.org"}));
  mail.AddRecipients("c@w.org");
  EXPECT_EQ(Entries(mail.request().recipients),
            (std::vector<std::string>{"w.org=c@w.org", "x.org=a@x.org", "y.org=b@y.org"}));
  EXPECT_EQ(mail.SMTPTO(), "b@y.org, a@x.org");
  // An empty text clears the list too, including what AddRecipients put there.
  mail.SetSMTPTO("");
  EXPECT_TRUE(mail.request().recipients.empty());
}

TEST(TSendMailTest, SaveDirReadsEmptyYetKeepsTheValueForTheSend) {
  TSendMail mail;
  mail.SetSaveDir("/var/saved");
  EXPECT_EQ(mail.SaveDir(), "");
  // The getter cannot show whether the value was stored, so the request field is read directly.
  EXPECT_EQ(mail.request().save_directory, "/var/saved");
}

TEST(TSendMailTest, SetHeaderAppendsOneLinePerCall) {
  TSendMail mail;
  // Blanks in a value are kept, so the separator's blank and the value's own give two after the
  // colon.
  mail.SetHeader("Subject", " Hello ");
  mail.SetHeader("X-Empty", "");
  // A value from a web form must not add a Bcc line or start the body.
  mail.SetHeader("X-Form\r\n", "v\r\nBcc: all@x.org\r\n\r\nbody\n");
  // A NUL is removed like a line break; a name that is then empty adds nothing.
  mail.SetHeader(std::string("X-N\0ul", 6), std::string("a\0b", 3));
  for (const char* empty : {"", "\r\n"}) mail.SetHeader(empty, "no name");
  // Built by length, because the literal "\0" would convert to an empty string and only repeat the
  // case above.
  mail.SetHeader(std::string(1, '\0'), "no name");
  EXPECT_EQ(mail.request().header_lines.Lines(),
            (std::vector<std::string>{"Subject:  Hello ",
                                      "X-Empty: ", "X-Form: vBcc: all@x.orgbody", "X-Nul: ab"}));
  EXPECT_FALSE(mail.request().date_header_supplied);
}

// The name must match in full, ignoring case only: a blank or colon beside it is enough to leave
// the flag false.
TEST(TSendMailTest, OnlyTheNameDateMarksTheDateHeaderSupplied) {
  const struct {
    const char* header;
    bool supplied;
  } kCases[] = {{"Date", true},    {"date", true},     {"DATE", true},   {"dAtE", true},
                {" Date", false},  {"Date ", false},   {"Dates", false}, {"Date:", false},
                {"X-Date", false}, {"Received", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    // A new object for each name, so a flag set by an earlier one cannot carry over.
    TSendMail mail;
    mail.SetHeader(c.header, "Mon, 1 Jan 2024 00:00:00 +0000");
    EXPECT_EQ(mail.request().date_header_supplied, c.supplied);
  }
}

// A repeated name adds an entry instead of replacing the first, and entries stay in call order.
// Blanks survive, and so does an equals sign in the value, unlike in recipients, where it becomes
// a colon.
TEST(TSendMailTest, SetTokenKeepsEveryEntryAsGiven) {
  TSendMail mail;
  mail.SetToken("Name", "one");
  mail.SetToken(" Name ", " two ");
  mail.SetToken("Name", "a=b");
  EXPECT_EQ(Entries(mail.request().tokens),
            (std::vector<std::string>{"Name=one", " Name = two ", "Name=a=b"}));
}

TEST(TSendMailTest, AddAttachmentTakesExistingRegularFilesOnly) {
  const TempDir dir;
  const std::string file = dir.Write("report.pdf", "%PDF");
  // A FIFO exists but is no regular file, so a check for existence alone would let it through.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  TSendMail mail;
  // An empty type becomes application/octet-stream. The same file may be attached twice, giving
  // two entries.
  mail.AddAttachment(file, "");
  mail.AddAttachment(file, "application/pdf");
  mail.AddAttachment(dir.Path("missing.pdf"), "application/pdf");
  mail.AddAttachment(dir.path(), "");
  mail.AddAttachment(dir.Path("fifo"), "");
  mail.AddAttachment("", "");
  EXPECT_EQ(
      Entries(mail.request().attachments),
      (std::vector<std::string>{file + "|application/octet-stream", file + "|application/pdf"}));
  // Refused paths are dropped silently: they add no entry and leave the result at 0.
  EXPECT_EQ(mail.Result(), 0);
}

}  // namespace
}  // namespace orvamail::request
