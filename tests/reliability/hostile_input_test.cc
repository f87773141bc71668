// Hostile texts through every text member of a SendMail object, as a client
// hands them over: whatever a text holds, the object does not crash, the
// files it writes keep their form, a control file gets no key or section
// that the request did not ask for, one SetHeader call gives one header line
// and an attachment's file name adds none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "orvamail/olert/utf.h"
#include "reliability/client.h"
#include "reliability/queue_check.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::testing {
namespace {

using namespace std::string_literals;

struct HostileText {
  const char* name;
  std::u16string units;
};

const std::vector<HostileText>& HostileTexts() {
  static const std::vector<HostileText> texts = {
      {"empty", u""},
      {"10 MB", std::u16string(10 << 20, u'x')},
      {"embedded NUL", u"a\0b@x.org"s},
      {"unpaired surrogates", u"\xD800lone\xDC00@x.org"},
      {"CR", u"a\r[Recipients]\revil@y.org=Pending"},
      {"LF", u"a\nBcc: evil@y.org\n\n.\n"},
      {"CR LF", u"a\r\nMX=evil\r\n[Control]\r\nStatus=LOCKED\r\n"},
      {"above 127", u"\u00E9\u20AC\U0001F600@x.org"},
      {"[", u"[Recipients]"},
      {";", u";comment"},
      {"=", u"=evil@y.org=Pending"},
      {"100,000 commas", std::u16string(100000, u',') + u"a@x.org"},
  };
  return texts;
}

// What a member's text names: nothing, a file to read, or a folder to write
// into. The hostile text of the last two goes below the test's folder, and
// a file of that name is made for the first of them.
enum class Names { kNothing, kFile, kFolder };

// A member that takes a text.
struct TextMember {
  const char* name;
  std::function<HRESULT(ISendMail*, std::u16string_view)> put;
  Names names = Names::kNothing;
};

TextMember Property(const char* name, TextPut put, Names names = Names::kNothing) {
  return {name, [put](ISendMail* m, std::u16string_view t) { return Put(m, put, t); }, names};
}

TextMember First(const char* name, TextPair call, std::u16string_view second,
                 Names names = Names::kNothing) {
  const std::u16string other(second);
  return {name,
          [call, other](ISendMail* m, std::u16string_view t) { return Call(m, call, t, other); },
          names};
}

TextMember Second(const char* name, TextPair call, std::u16string_view first) {
  const std::u16string other(first);
  return {name,
          [call, other](ISendMail* m, std::u16string_view t) { return Call(m, call, other, t); }};
}

const std::vector<TextMember>& TextMembers() {
  static const std::vector<TextMember> members = {
      Property("SMTPFROM", &ISendMail::put_SMTPFROM),
      Property("SMTPTO", &ISendMail::put_SMTPTO),
      Property("EmailFile", &ISendMail::put_EmailFile, Names::kFile),
      Property("AuthUser", &ISendMail::put_AuthUser),
      Property("AuthPass", &ISendMail::put_AuthPass),
      Property("HostName", &ISendMail::put_HostName),
      Property("SpoolDir", &ISendMail::put_SpoolDir, Names::kFolder),
      Property("RFC822Attachment", &ISendMail::put_RFC822Attachment, Names::kFile),
      Property("Body", &ISendMail::put_Body),
      Property("HTML", &ISendMail::put_HTML),
      Property("MX", &ISendMail::put_MX),
      Property("FailTo", &ISendMail::put_FailTo),
      Property("WarnTo", &ISendMail::put_WarnTo),
      Property("SaveDir", &ISendMail::put_SaveDir, Names::kFolder),
      Property("AddRecipients", &ISendMail::AddRecipients),
      First("SetToken name", &ISendMail::SetToken, u"value"),
      Second("SetToken value", &ISendMail::SetToken, u"Token"),
      First("SetHeader name", &ISendMail::SetHeader, u"value"),
      Second("SetHeader value", &ISendMail::SetHeader, u"Subject"),
      First("AddAttachment file", &ISendMail::AddAttachment, u"", Names::kFile),
      Second("AddAttachment type", &ISendMail::AddAttachment, u"attachment.txt"),
  };
  return members;
}

// The lines of a text whose lines end in CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A control file holds the known sections in their order, the known keys in
// Control, Delivery and Parameters, and in Recipients only addresses.
void ExpectControlFileForm(const std::string& path) {
  SCOPED_TRACE(path);
  const std::set<std::string> kParameters = {"SMTPFrom", "MX",           "ServerPort",
                                             "FailTo",   "WarnTo",       "HostName",
                                             "AuthUser", "AuthPassword", "ParseTokens"};
  std::vector<std::string> sections;
  for (const std::string& line : Lines(fs::ReadFile(Env::Default(), path))) {
    if (line.starts_with('[') && line.ends_with(']')) {
      sections.push_back(line);
      continue;
    }
    if (line.empty()) continue;
    ASSERT_FALSE(sections.empty());
    const std::string key = line.substr(0, line.find('='));
    const std::string& section = sections.back();
    if (section == "[Control]") {
      EXPECT_EQ(line, "Status=UNLOCKED");
    }
    if (section == "[Delivery]") {
      EXPECT_TRUE(key == "Start" || key == "Next" || key == "Priority") << line;
    }
    if (section == "[Parameters]") {
      EXPECT_TRUE(kParameters.contains(key)) << line;
    }
    if (section == "[Recipients]") {
      EXPECT_TRUE(line.ends_with("=Pending") && key.find('@') != std::string::npos) << line;
    }
  }
  std::vector<std::string> expected = {"[Control]", "[Delivery]", "[Parameters]"};
  if (sections.size() == 5) expected.push_back("[Tokens]");
  if (sections.size() >= 4) expected.push_back("[Recipients]");
  EXPECT_EQ(sections, expected);
}

// A composed message: one header line per SetHeader call (the base request
// makes one that reads "Subject: hostile"), no header line a text smuggled
// in, a blank line before the body, and the "." line only at the end.
void ExpectMessageForm(const std::string& path) {
  SCOPED_TRACE(path);
  const std::vector<std::string> lines = Lines(fs::ReadFile(Env::Default(), path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), ".");
  const auto blank = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(blank, lines.end());
  int headers_set = 0;
  for (auto line = lines.begin(); line != blank; ++line) {
    EXPECT_FALSE(line->starts_with("Bcc:") || line->starts_with("MX=")) << *line;
    if (*line == "Subject: hostile") ++headers_set;
  }
  EXPECT_EQ(headers_set, 1);
  for (auto line = blank; line + 1 != lines.end(); ++line) EXPECT_NE(*line, ".");
}

// Every folder below `root`, itself included, wherever a hostile folder
// name put one.
std::vector<std::string> FoldersBelow(const std::string& root) {
  std::vector<std::string> folders = {root};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) folders.push_back(entry.path().string() + "/");
  }
  return folders;
}

class HostileInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PreferMemoryTemporaryFolders(); }

  LoadedServer server_;
};

TEST_F(HostileInputTest, EveryTextMemberKeepsTheFilesWellFormed) {
  for (const TextMember& member : TextMembers()) {
    for (const HostileText& hostile : HostileTexts()) {
      SCOPED_TRACE(std::string(member.name) + ", " + hostile.name);
      TempDir dir;
      const std::string queue = dir.Path("queue/");
      std::filesystem::create_directories(queue);
      dir.Write("attachment.txt", "text");
      std::u16string units = hostile.units;
      if (member.names != Names::kNothing) units = olert::Utf8ToUtf16(dir.path()) + units;
      const std::string file_name = olert::Utf16ToUtf8(units);
      const bool file_made = member.names == Names::kFile &&
                             file_name.find('\0') == std::string::npos && !hostile.units.empty() &&
                             file_name.size() < 4096;
      if (file_made) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(file_name).parent_path(),
                                            ignored);
        dir.Write(file_name.substr(dir.path().size()), "Subject: attached\r\n\r\ntext\r\n.\r\n");
      }

      ISendMail* mail = server_.CreateSendMail();
      ASSERT_NE(mail, nullptr);
      Put(mail, &ISendMail::put_SMTPFROM, "from@x.org");
      Put(mail, &ISendMail::put_SpoolDir, queue);
      Put(mail, &ISendMail::put_Body, "body");
      Call(mail, &ISendMail::SetHeader, u"Subject", u"hostile");
      mail->put_SaveCopy(VARIANT_TRUE);
      Put(mail, &ISendMail::put_SaveDir, dir.Path("saved"));
      EXPECT_EQ(member.put(mail, units), S_OK);
      Put(mail, &ISendMail::AddRecipients, "to@x.org");
      mail->SendMail();
      const std::string outcome = Outcome(mail);
      EXPECT_EQ(mail->Release(), 0u);

      const bool raw = std::string(member.name) == "EmailFile" && file_made;
      for (const std::string& folder : FoldersBelow(dir.path())) {
        SCOPED_TRACE(folder + " after " + outcome);
        EXPECT_EQ(IncompleteFiles(folder), std::vector<std::string>());
        const QueueFolder found = ReadQueueFolder(folder);
        EXPECT_TRUE(found.temporaries.empty() && found.bare_messages.empty());
        for (const std::string& name : found.control_files) ExpectControlFileForm(folder + name);
        if (raw) continue;
        for (const std::string& name : found.messages) ExpectMessageForm(folder + name);
        for (const std::string& name : found.mail_files) ExpectMessageForm(folder + name);
      }
    }
  }
}

// The system calls read a path only up to its first NUL, which would make
// "client.eml\0.txt" name client.eml; such a path names no file at all.
TEST_F(HostileInputTest, PathWithNulNamesNoFile) {
  TempDir dir;
  const std::string client = dir.Write("client.eml", "Subject: mine\r\n\r\n.\r\n");
  std::filesystem::create_directories(dir.Path("queue"));
  const std::u16string folder = olert::Utf8ToUtf16(dir.path());
  const struct {
    const char* name;
    TextPut member;
    std::u16string text;
    std::string outcome;
  } kCases[] = {
      {"EmailFile", &ISendMail::put_EmailFile, folder + u"client.eml\0.txt"s,
       "2: Specified EMAILFILE (" + client + "\0.txt"s + ") not found."},
      {"SpoolDir", &ISendMail::put_SpoolDir, folder + u"queue\0/elsewhere"s,
       "4: Error - output directory (" + dir.Path("queue") + "\0/elsewhere/"s +
           ") does not exist or is not accessible"},
      {"RFC822Attachment", &ISendMail::put_RFC822Attachment, folder + u"client.eml\0"s,
       "0: Success"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ISendMail* mail = server_.CreateSendMail();
    ASSERT_NE(mail, nullptr);
    Put(mail, &ISendMail::put_SMTPTO, "to@x.org");
    Put(mail, &ISendMail::put_Body, "body");
    Put(mail, &ISendMail::put_SpoolDir, dir.Path("queue"));
    mail->put_DeleteMailFile(VARIANT_TRUE);
    EXPECT_EQ(Put(mail, c.member, std::u16string_view(c.text)), S_OK);
    mail->SendMail();
    EXPECT_EQ(Outcome(mail), c.outcome);
    EXPECT_EQ(mail->Release(), 0u);
    EXPECT_EQ(ReadFileOrFail(client), "Subject: mine\r\n\r\n.\r\n");
    for (const std::string& name : ReadQueueFolder(dir.Path("queue")).messages) {
      EXPECT_EQ(fs::ReadFile(Env::Default(), dir.Path("queue/") + name).find("Subject: mine"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orvamail::testing
