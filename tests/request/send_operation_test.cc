// The send as a client sees it: OrvaMail.so loaded with dlopen, an object per
// request reading a registry store of its own, members called through the interface,
// and the files the send leaves in temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvamail/olert/utf.h"
#include "support/registry_file.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::request {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::FlagSetter;
using orvamail::testing::IntSetter;
using orvamail::testing::ListDirectory;
using orvamail::testing::LoadedServer;
using orvamail::testing::LongGetter;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::RegistryFile;
using orvamail::testing::TempDir;
using orvamail::testing::TextGetter;
using orvamail::testing::TextPairMethod;
using orvamail::testing::TextSetter;
using Groups = std::vector<std::vector<std::string>>;

// ISendMail's members as the tests call them.
constexpr auto kSMTPFROMPut = &ISendMail::put_SMTPFROM;
constexpr auto kSMTPTOGet = &ISendMail::get_SMTPTO;
constexpr auto kSMTPTOPut = &ISendMail::put_SMTPTO;
constexpr auto kEmailFileGet = &ISendMail::get_EmailFile;
constexpr auto kEmailFilePut = &ISendMail::put_EmailFile;
constexpr auto kCreateMailFileOnlyPut = &ISendMail::put_CreateMailFileOnly;
constexpr auto kPriorityPut = &ISendMail::put_Priority;
constexpr auto kAuthUserPut = &ISendMail::put_AuthUser;
constexpr auto kAuthPassPut = &ISendMail::put_AuthPass;
constexpr auto kHostNamePut = &ISendMail::put_HostName;
constexpr auto kDeleteMailFilePut = &ISendMail::put_DeleteMailFile;
// A method and not a property setter, but it also takes one text, so the tests pass it through
// Client::Put as a TextSetter.
constexpr auto kAddRecipients = &ISendMail::AddRecipients;
constexpr auto kSpoolDirGet = &ISendMail::get_SpoolDir;
constexpr auto kSpoolDirPut = &ISendMail::put_SpoolDir;
constexpr auto kRFC822AttachmentPut = &ISendMail::put_RFC822Attachment;
constexpr auto kBodyGet = &ISendMail::get_Body;
constexpr auto kBodyPut = &ISendMail::put_Body;
constexpr auto kHTMLPut = &ISendMail::put_HTML;
constexpr auto kMXPut = &ISendMail::put_MX;
constexpr auto kFailToPut = &ISendMail::put_FailTo;
constexpr auto kWarnToPut = &ISendMail::put_WarnTo;
constexpr auto kSaveCopyGet = &ISendMail::get_SaveCopy;
constexpr auto kSaveCopyPut = &ISendMail::put_SaveCopy;
constexpr auto kSaveDirPut = &ISendMail::put_SaveDir;
constexpr auto kSetToken = &ISendMail::SetToken;
constexpr auto kSetHeader = &ISendMail::SetHeader;
constexpr auto kResult = &ISendMail::get_Result;
constexpr auto kResultString = &ISendMail::get_ResultString;
constexpr auto kAddAttachment = &ISendMail::AddAttachment;
constexpr auto kStoredMessageSize = &ISendMail::get_StoredMessageSize;

const std::string kPostKey = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\r\n";
const std::string kBaseKey = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n";

// Each store text starts with its own key line and ends in a line break, so PostStore and
// BaseStore can be joined with + into one store. The directory goes between the quotes as it is,
// without escaping.
std::string PostStore(const std::string& directory) {
  return kPostKey + "\"OutDir\"=\"" + directory + "\"\r\n";
}
std::string BaseStore(const std::string& directory) {
  return kBaseKey + "\"BaseDirectory\"=\"" + directory + "\"\r\n";
}

// These texts are compared character for character with what ResultString returns, so a change of
// wording in the library has to be repeated here.
constexpr char kBodyMissing[] = "Mail BODY or HTML not set (required for dynamic mail).";
constexpr char kNoRecipients[] = "No recipients specified.";
constexpr char kException[] = "Exception occurred while processing request: ";

// The directory appears in the form the send settled on, with a slash at its end: a SpoolDir of
// "x/spool" is reported as "(x/spool/)". With nothing configured the parentheses are empty.
std::string NoOutputDirectory(const std::string& directory) {
  return "Error - output directory (" + directory + ") does not exist or is not accessible";
}

// One SendMail object as a client drives it, created while its own registry
// store is in force; texts in UTF-8.
class Client final {
 public:
  // The initializers depend on the order in which the members are declared: registry_ puts the
  // store in force first, and only then does CreateSendMail build the object that reads it.
  Client(const LoadedServer& server, const std::string& store_path, const std::string& store)
      : registry_(store_path, store), object_(server.CreateSendMail()) {}
  // A copy would release the same object a second time, so copying is ruled out.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (object_ != nullptr) {
      // A count of 0 shows that the client held the last reference. The destructor body runs
      // before the members are destroyed, so the object goes while registry_ still stands.
      EXPECT_EQ(object_->Release(), 0u);
    }
  }

  // The other members use object_ without checking it for null, so this has to hold before a
  // client is driven. NewClient checks it for each client it makes.
  bool ok() const { return object_ != nullptr; }

  // The type of the member pointer picks the overload: text, flag and integer setters each have
  // their own. The Bstr is a local variable, so its text stays valid for the whole call.
  void Put(TextSetter put, const std::string& text) {
    const Bstr value(olert::Utf8ToUtf16(text));
    EXPECT_EQ((object_->*put)(value.get()), S_OK);
  }
  void Put(FlagSetter put, bool value) {
    // VARIANT_TRUE is -1 and not 1, so the bool is mapped explicitly instead of being cast.
    EXPECT_EQ((object_->*put)(VARIANT_BOOL(value ? VARIANT_TRUE : VARIANT_FALSE)), S_OK);
  }
  void Put(IntSetter put, INT value) { EXPECT_EQ((object_->*put)(value), S_OK); }
  // SetToken, SetHeader and AddAttachment.
  void Call(TextPairMethod method, const std::string& first, const std::string& second) {
    const Bstr a(olert::Utf8ToUtf16(first)), b(olert::Utf8ToUtf16(second));
    EXPECT_EQ((object_->*method)(a.get(), b.get()), S_OK);
  }
  std::string Text(TextGetter get) {
    Bstr value;
    EXPECT_EQ((object_->*get)(value.out()), S_OK);
    return olert::Utf16ToUtf8(value.text());
  }
  LONG Number(LongGetter get) {
    // Starting at 0 gives a defined result even when the getter fails and leaves the value alone.
    LONG value = 0;
    EXPECT_EQ((object_->*get)(&value), S_OK);
    return value;
  }

  // Sends, which always reports success; returns "code: text" of the outcome.
  std::string Send() {
    // A send that fails still returns S_OK; the failure shows up in Result and ResultString, which
    // is why the outcome is read straight afterwards.
    EXPECT_EQ(object_->SendMail(), S_OK);
    return Outcome();
  }
  // Code and text are joined so that one comparison covers both, as in "3: No recipients
  // specified." The free function Outcome builds the expected value in the same form.
  std::string Outcome() { return std::to_string(Number(kResult)) + ": " + Text(kResultString); }

  // A few values of each kind read their defaults again.
  void ExpectReset() {
    for (const TextGetter get : {kSMTPTOGet, kEmailFileGet, kSpoolDirGet, kBodyGet}) {
      EXPECT_EQ(Text(get), "");
    }
    // Starts at the opposite of the expected default, so a getter that succeeds without writing
    // anything is caught as well.
    VARIANT_BOOL save_copy = VARIANT_TRUE;
    EXPECT_EQ((object_->*kSaveCopyGet)(&save_copy), S_OK);
    EXPECT_EQ(save_copy, VARIANT_FALSE);
  }

 private:
  // Must stay declared before object_: members are built in this order, and the object has to find
  // its store in place.
  RegistryFile registry_;
  ISendMail* object_;
};

std::string Outcome(int code, const std::string& text) {
  return std::to_string(code) + ": " + text;
}

// Accepts the 32 digits of a 128-bit value in capitals, without braces or hyphens. The length is
// tested too, so a shortened name does not pass.
bool IsGuidHex(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

// What a send left in a queue folder, sorted by kind.
struct Queued {
  std::string message_id;                  // the one all control files name
  std::vector<std::string> control_files;  // paths
  std::string message_file;                // path of MessageId.mbx, empty when none
  // Collects whatever fits neither name pattern, such as a leftover temporary file or a subfolder.
  // Tests that expect a clean queue compare it with an empty list.
  std::vector<std::string> others;         // names of any other file
};

// The folder must end in a slash, because paths are made by plain concatenation of folder and
// name.
Queued ReadQueue(const std::string& folder) {
  Queued queued;
  std::vector<std::string> messages;
  for (const std::string& name : ListDirectory(folder)) {
    // A control file is named with 32 hex digits, "_", 32 hex digits and ".mail": 32 + 1 + 32 + 5
    // = 70 characters. The size is tested first, so name[32] and both substr calls stay within the
    // name.
    const bool control = name.size() == 70 && name[32] == '_' && name.ends_with(".mail") &&
                         IsGuidHex(name.substr(0, 32)) && IsGuidHex(name.substr(33, 32));
    const bool message =
        name.size() == 36 && name.ends_with(".mbx") && IsGuidHex(name.substr(0, 32));
    if (control) {
      // The second group of digits is the message id, and every control file in the folder must
      // carry the same one. The first file sets it and the later ones are compared with it.
      EXPECT_TRUE(queued.message_id.empty() || queued.message_id == name.substr(33, 32)) << name;
      queued.message_id = name.substr(33, 32);
      queued.control_files.push_back(folder + name);
    } else if (message) {
      messages.push_back(name);
    } else {
      queued.others.push_back(name);
    }
  }
  // One folder is expected to hold the result of a single send, so tests that send repeatedly use
  // a fresh folder each time or do not read the queue again.
  EXPECT_LE(messages.size(), 1u);
  if (!messages.empty()) {
    queued.message_file = folder + messages.front();
    // The message file has to bear the id the control files point to. Without control files there
    // is no id to compare with, so the check passes.
    EXPECT_TRUE(queued.control_files.empty() || messages.front() == queued.message_id + ".mbx");
  }
  return queued;
}

// The lines of each section of an INI text.
std::map<std::string, std::vector<std::string>> Sections(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  // Points into the map. Adding sections does not move the existing elements of a std::map, so the
  // pointer stays valid until the next header replaces it.
  std::vector<std::string>* current = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline splits at the line feed only, so the carriage return of a CRLF ending is still there
    // and would spoil every comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Drops the brackets: "[Control]" has 9 characters, so substr(1, 7) gives "Control". A
      // header that comes twice adds to the same list, and lines before the first header are
      // dropped.
      current = &sections[line.substr(1, line.size() - 2)];
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  return sections;
}

// The recipients of each control file, in the order of their paths; checks
// that every file reads UNLOCKED.
Groups RecipientGroups(const Queued& queued) {
  Groups groups;
  for (const std::string& path : queued.control_files) {
    auto sections = Sections(ReadFileOrFail(path));
    // operator[] gives an empty list for a section that is not there, so a file without it fails
    // the comparison instead of throwing.
    EXPECT_EQ(sections["Control"], std::vector<std::string>{"Status=UNLOCKED"}) << path;
    std::vector<std::string> group;
    for (const std::string& line : sections["Recipients"]) group.push_back(line);
    groups.push_back(group);
  }
  // Control file names begin with hex digits the tests cannot predict, so the groups are sorted by
  // content to be comparable. Lines within a group keep the order of the file. Expected Groups
  // must therefore list their groups sorted.
  std::sort(groups.begin(), groups.end());
  return groups;
}

// Runs `body` in a child process and returns what it returned, or "died"
// when the child did not get that far. The child gives up the rights of
// root when asked and the caller has them, and runs under a file-size limit
// when one is given: with SIGXFSZ ignored, a write past it fails with EFBIG.
std::string InChild(const std::function<std::string()>& body, bool without_root,
                    std::optional<rlim_t> file_size_limit = std::nullopt) {
  // The pipe carries the result text back. Everything else the body changes in memory, including
  // the client's state and failed EXPECTs, stays in the child; files it writes are real and can be
  // checked by the caller.
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    bool ready = true;
    // The group has to go first: once setuid has given up root, setgid would no longer be
    // permitted.
    if (without_root && geteuid() == 0) ready = setgid(65534) == 0 && setuid(65534) == 0;
    if (file_size_limit) {
      // The default action of SIGXFSZ ends the process, which would hide how the send deals with a
      // failed write.
      signal(SIGXFSZ, SIG_IGN);
      // Sets the hard limit as well, which a process without privileges cannot raise again. That
      // is one reason to do this in a child. The limit is for files, so the result still gets
      // through the pipe.
      const rlimit limit{*file_size_limit, *file_size_limit};
      ready = ready && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    const std::string result = ready ? body() : "cannot set up the child";
    const bool written =
        write(channel[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    // _exit skips destructors and exit handlers. With a normal exit the child could run clean-up
    // that belongs to the parent, such as flushing output buffers it inherited.
    _exit(written ? 0 : 1);
  }
  // While the parent holds a write end of its own, read would never report the end of the data and
  // the loop below would hang. After a failed fork this makes the loop end at once.
  close(channel[1]);
  std::string result;
  char buffer[4096];
  // Reads to the end before waiting. In the opposite order, a child whose result is larger than
  // the pipe's buffer would block in write while the parent blocks in waitpid.
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, got);
  close(channel[0]);
  int status = 0;
  // A failed fork is tested first, because waitpid with -1 would wait for any child. A short write
  // counts as "died" too, through the child's exit status of 1.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "died";
  }
  return result;
}

class SendOperationTest : public ::testing::Test {
 protected:
  // Each client's store stands until the next client's is made, so they go
  // in reverse order.
  void TearDown() override {
    while (!clients_.empty()) clients_.pop_back();
  }

  // A client whose POST directory is the queue folder.
  Client& NewClient() { return NewClient(PostStore(queue_)); }
  Client& NewClient(const std::string& store) {
    // The running count gives each client a store file of its own in dir_: store0, store1 and so
    // on. It is read before the new element is added.
    clients_.push_back(std::make_unique<Client>(
        server_, dir_.Path("store" + std::to_string(clients_.size())), store));
    EXPECT_TRUE(clients_.back()->ok());
    // The reference stays valid when later clients make the vector grow, since the vector holds
    // pointers and the clients themselves do not move.
    return *clients_.back();
  }

  // A complete composed request to one recipient.
  static void Fill(Client& mail) {
    // The body gets the request past the check for missing content, and an address at x.org passes
    // the address test that one at localhost fails. Tests that need other values put them after
    // this call, and call it again for another send, because a send resets the request.
    mail.Put(kSMTPFROMPut, std::string("sender@example.org"));
    mail.Put(kSMTPTOPut, std::string("to@x.org"));
    mail.Put(kBodyPut, std::string("Hello"));
  }

  // Declared first and so destroyed last: the library stays loaded for as long as the other
  // members exist.
  LoadedServer server_;
  TempDir dir_;
  // Built from dir_, so it has to follow it. The closing slash is what ReadQueue needs to join
  // names to it.
  const std::string queue_ = dir_.Path("queue/");
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(SendOperationTest, ChecksDecideInTheirOrderBeforeAnyFileIsTouched) {
  const std::string raw = dir_.Write("raw.eml", "Subject: raw\r\n\r\nraw\r\n.\r\n");
  const std::string fifo = dir_.Path("fifo");
  // Opening a FIFO for reading blocks until a writer appears, so the send has to reject it by its
  // kind without opening it. If it did not, this test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir_.Path("missing.eml");
  const struct {
    const char* name;
    // Empty strings are put like any others. An empty email_file makes the send a composed one,
    // which then needs a body or HTML.
    std::string email_file, body, html, recipients;
    std::string outcome;
  } kCases[] = {
      {"no body, no recipients: 1 before 3", "", "", "", "",
       Outcome(SendMailResult_NoBody, kBodyMissing)},
      {"no body, recipients", "", "", "", "a@x.org", Outcome(SendMailResult_NoBody, kBodyMissing)},
      {"missing file, no recipients: 2 before 3", missing, "Body", "", "",
       Outcome(SendMailResult_EmailFileNotFound,
               "Specified EMAILFILE (" + missing + ") not found.")},
      {"a directory is no file", dir_.path(), "", "", "a@x.org",
       Outcome(SendMailResult_EmailFileNotFound,
               "Specified EMAILFILE (" + dir_.path() + ") not found.")},
      {"a FIFO is no file", fifo, "", "", "a@x.org",
       Outcome(SendMailResult_EmailFileNotFound, "Specified EMAILFILE (" + fifo + ") not found.")},
      {"a device is no file", "/dev/zero", "", "", "a@x.org",
       Outcome(SendMailResult_EmailFileNotFound, "Specified EMAILFILE (/dev/zero) not found.")},
      {"body, no recipients", "", "Body", "", "",
       Outcome(SendMailResult_NoRecipients, kNoRecipients)},
      {"HTML, no recipients", "", "", "<p>x</p>", "no at-sign",
       Outcome(SendMailResult_NoRecipients, kNoRecipients)},
      {"raw file, no recipients", raw, "", "", "",
       Outcome(SendMailResult_NoRecipients, kNoRecipients)},
      // Parsed, but reaching nobody: each fails the address test.
      {"no recipient is an address", "", "Body", "", "a@@b, a@, b@localhost",
       Outcome(SendMailResult_NoRecipients, kNoRecipients)},
  };
  // One client serves all cases, so every case after the first also starts from a request that a
  // failed send has reset.
  Client& mail = NewClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mail.Put(kEmailFilePut, c.email_file);
    mail.Put(kBodyPut, c.body);
    mail.Put(kHTMLPut, c.html);
    mail.Put(kSMTPTOPut, c.recipients);
    // The spool and save folders do not exist and would be made by a send that got past the
    // checks. Their absence after the loop shows that each case stopped before that point.
    mail.Put(kSpoolDirPut, dir_.Path("spool"));
    mail.Put(kSaveCopyPut, true);
    mail.Put(kSaveDirPut, dir_.Path("saved"));
    EXPECT_EQ(mail.Send(), c.outcome);
    mail.ExpectReset();
  }
  EXPECT_EQ(ListDirectory(queue_), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("spool")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("saved")));
  EXPECT_EQ(ReadFileOrFail(raw), "Subject: raw\r\n\r\nraw\r\n.\r\n");
}

// The order of choice is SpoolDir, then the POST directory, then Out below the base directory. The
// chosen folder is made when it is missing; when that fails the send ends with an error and does
// not try the next choice.
TEST_F(SendOperationTest, SettlesTheOutputDirectory) {
  const struct {
    const char* name;
    std::string store;      // "{T}" is the case's folder
    const char* spool_dir;  // as written, "{T}" likewise
    const char* made;       // a folder made before the object, "" for none
    const char* before;     // a file made before the object, "" for none
    // Stands for a folder that vanishes between the creation of the object and the send.
    const char* removed;    // a folder removed after the object read its directories
    const char* output;     // where the files go; empty when the send fails
    std::string outcome;
  } kCases[] = {
      {"existing SpoolDir wins over POST", PostStore("{T}post"), "{T}spool", "spool", "", "",
       "{T}spool/", Outcome(SendMailResult_Success, "Success")},
      {"missing SpoolDir is made with its parents", PostStore("{T}post"), "{T}a/b/spool", "", "",
       "", "{T}a/b/spool/", Outcome(SendMailResult_Success, "Success")},
      {"SpoolDir that cannot be made is named with its slash", PostStore("{T}post"),
       "{T}file/spool", "", "file", "", "",
       Outcome(SendMailResult_NoOutputDirectory, NoOutputDirectory("{T}file/spool/"))},
      {"POST directory", PostStore("{T}post"), "", "", "", "", "{T}post/",
       Outcome(SendMailResult_Success, "Success")},
      {"vanished POST directory is made again", PostStore("{T}post"), "", "", "", "{T}post",
       "{T}post/", Outcome(SendMailResult_Success, "Success")},
      {"POST directory that cannot be made", PostStore("{T}file/post"), "", "", "file", "", "",
       Outcome(SendMailResult_NoOutputDirectory, NoOutputDirectory("{T}file/post/"))},
      {"base directory: Out below it is made", BaseStore("{T}base"), "", "", "", "", "{T}base/Out/",
       Outcome(SendMailResult_Success, "Success")},
      {"base directory whose Out cannot be made", BaseStore("{T}base"), "", "", "base/Out", "", "",
       Outcome(SendMailResult_NoOutputDirectory, NoOutputDirectory("{T}base/Out/"))},
      {"POST directory wins over the base directory", PostStore("{T}post") + BaseStore("{T}base"),
       "", "", "", "", "{T}post/", Outcome(SendMailResult_Success, "Success")},
      {"nothing configured", "", "", "", "", "", "",
       Outcome(SendMailResult_NoOutputDirectory, NoOutputDirectory(""))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a directory made in one cannot make another succeed.
    const TempDir folder;
    const auto expand = [&](std::string text) {
      // Replaces the three characters of each "{T}" until none is left. With a case folder
      // "/tmp/d/", "{T}a/b/spool" becomes "/tmp/d/a/b/spool"; the folder's path brings its own
      // slash.
      for (size_t at; (at = text.find("{T}")) != std::string::npos;) {
        text.replace(at, 3, folder.path());
      }
      return text;
    };
    if (*c.made != '\0') std::filesystem::create_directories(folder.Path(c.made));
    // An ordinary file where a folder is needed makes creation fail for root too, which a folder
    // without write permission would not do.
    if (*c.before != '\0') folder.Write(c.before, "in the way");
    Client& mail = NewClient(expand(c.store));
    // Has to come after NewClient and before the send, so that the object has read its directories
    // by the time the folder goes.
    if (*c.removed != '\0') std::filesystem::remove(expand(c.removed));
    Fill(mail);
    mail.Put(kSpoolDirPut, expand(c.spool_dir));
    // The outcome is expanded as well, since the error texts name the folder through "{T}".
    EXPECT_EQ(mail.Send(), expand(c.outcome));
    mail.ExpectReset();
    // A failed send has no output folder to look into.
    if (*c.output == '\0') continue;
    const Queued queued = ReadQueue(expand(c.output));
    EXPECT_EQ(queued.control_files.size(), 1u);
    EXPECT_NE(queued.message_file, "");
    EXPECT_EQ(queued.others, std::vector<std::string>{});
  }
}

TEST_F(SendOperationTest, WritesOneControlFilePerDomainRunAllNamingOneMessage) {
  const struct {
    const char* name;
    const char* recipients;
    Groups groups;  // sorted
  } kCases[] = {
      {"one domain", "a@x.org, b@x.org", {{"a@x.org=Pending", "b@x.org=Pending"}}},
      {"three domains",
       "c@z.org, a@x.org, b@y.org",
       {{"a@x.org=Pending"}, {"b@y.org=Pending"}, {"c@z.org=Pending"}}},
      // Sorted without regard to case the entries interleave, so each run of
      // one spelling gets a file of its own.
      {"interleaved spellings",
       "c@X.org, b@x.org, a@X.org",
       {{"a@X.org=Pending"}, {"b@x.org=Pending"}, {"c@X.org=Pending"}}},
      {"spellings in runs",
       "a@X.org, c@x.org, b@X.org",
       {{"a@X.org=Pending", "b@X.org=Pending"}, {"c@x.org=Pending"}}},
      // A domain whose recipients all fail the address test gets no file.
      {"a domain that reaches nobody", "a@x.org, b@@, c@localhost", {{"a@x.org=Pending"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir queue;
    // The POST directory comes from the store an object reads, so a new queue folder takes a new
    // client.
    Client& mail = NewClient(PostStore(queue.path()));
    Fill(mail);
    mail.Put(kSMTPTOPut, std::string(c.recipients));
    EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
    // ReadQueue itself checks that all control files name the same message and that the message
    // file has that name.
    const Queued queued = ReadQueue(queue.path());
    EXPECT_EQ(RecipientGroups(queued), c.groups);
    EXPECT_NE(queued.message_file, "");
    EXPECT_EQ(queued.others, std::vector<std::string>{});
  }
}

TEST_F(SendOperationTest, ControlFileCarriesTheRequestValues) {
  Client& mail = NewClient();
  mail.Put(kSMTPFROMPut, std::string("sender@example.org"));
  mail.Put(kSMTPTOPut, std::string("a@x.org"));
  // Adds to the recipients already put instead of replacing them: both addresses appear in the
  // Recipients section below.
  mail.Put(kAddRecipients, std::string("b@x.org"));
  mail.Put(kBodyPut, std::string("Hello"));
  mail.Put(kMXPut, std::string("mx.example.org"));
  mail.Put(kFailToPut, std::string("fail@example.org"));
  mail.Put(kWarnToPut, std::string("warn@example.org"));
  mail.Put(kPriorityPut, INT{3});
  mail.Put(kAuthUserPut, std::string("user"));
  mail.Put(kAuthPassPut, std::string("secret"));
  mail.Put(kHostNamePut, std::string("host.example.org"));
  mail.Call(kSetToken, "First", "Ann");
  mail.Call(kSetToken, "Last", "Lee");
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  const Queued queued = ReadQueue(queue_);
  ASSERT_EQ(queued.control_files.size(), 1u);
  auto sections = Sections(ReadFileOrFail(queued.control_files[0]));
  // Has to be checked before the lookups below, because operator[] would add a section that is not
  // there and change the count.
  EXPECT_EQ(sections.size(), 5u);
  EXPECT_EQ(sections["Control"], std::vector<std::string>{"Status=UNLOCKED"});
  // Fatal, because the next line indexes the third entry. The first two lines are counted but
  // their content is not compared.
  ASSERT_EQ(sections["Delivery"].size(), 3u);
  EXPECT_EQ(sections["Delivery"][2], "Priority=3");
  // Compares the whole section, order included. The test puts no port, so ServerPort=25 is a value
  // the send supplies itself.
  EXPECT_EQ(sections["Parameters"],
            (std::vector<std::string>{"SMTPFrom=sender@example.org", "MX=mx.example.org",
                                      "ServerPort=25", "FailTo=fail@example.org",
                                      "WarnTo=warn@example.org", "HostName=host.example.org",
                                      "AuthUser=user", "AuthPassword=secret", "ParseTokens=YES"}));
  EXPECT_EQ(sections["Tokens"], (std::vector<std::string>{"First=Ann", "Last=Lee"}));
  EXPECT_EQ(sections["Recipients"],
            (std::vector<std::string>{"a@x.org=Pending", "b@x.org=Pending"}));
}

TEST_F(SendOperationTest, StoresTheComposedMessageAndItsSize) {
  Client& mail = NewClient();
  const std::string attachment = dir_.Write("a.txt", "attached");
  Fill(mail);
  mail.Call(kSetHeader, "Subject", "Greetings");
  mail.Call(kAddAttachment, attachment, "text/plain");
  mail.Put(kDeleteMailFilePut, true);  // no effect on a composed send
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  mail.ExpectReset();
  const Queued queued = ReadQueue(queue_);
  ASSERT_NE(queued.message_file, "");
  EXPECT_EQ(queued.others, std::vector<std::string>{});
  const std::string message = ReadFileOrFail(queued.message_file);
  EXPECT_TRUE(message.starts_with("Subject: Greetings\r\n")) << message;
  // A composed message is stored with a closing line that holds a single dot.
  EXPECT_TRUE(message.ends_with("\r\n.\r\n")) << message;
  EXPECT_NE(message.find("\r\nHello\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("filename=\"a.txt\""), std::string::npos) << message;
  // The size counts the whole stored file, closing dot line included. It is read after the reset
  // check, so it also shows that the reset leaves this value alone.
  EXPECT_EQ(mail.Number(kStoredMessageSize), static_cast<LONG>(message.size()));
  EXPECT_EQ(ReadFileOrFail(attachment), "attached");
}

TEST_F(SendOperationTest, CopiesTheRawFileByteForByte) {
  // Bare line feed, NUL byte and missing final line break would each be altered by a copy that
  // treats the file as text. The NUL is added as a char, because inside the literal it would end
  // the string there.
  const std::string content =
      std::string("Subject: raw\nbare LF\r\nNUL ") + '\0' + " byte\r\n" + "no final break";
  const std::string raw = dir_.Write("client/raw.eml", content);
  Client& mail = NewClient();
  Fill(mail);
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  // The composed send is there to produce a known size. The raw sends in the loop must leave it as
  // it is, so StoredMessageSize still describes the last composed message.
  const LONG composed_size = mail.Number(kStoredMessageSize);
  std::filesystem::remove_all(queue_);

  // The pass that deletes the client's file comes last, since both passes need it.
  for (const bool delete_mail_file : {false, true}) {
    SCOPED_TRACE(delete_mail_file);
    const TempDir queue;
    // The client read its POST directory when it was made, so SpoolDir is what directs each pass
    // to a folder of its own.
    mail.Put(kSpoolDirPut, queue.path());
    mail.Put(kEmailFilePut, raw);
    mail.Put(kSMTPTOPut, std::string("to@x.org"));
    mail.Call(kSetHeader, "Subject", "ignored");
    // Neither the header nor the HTML may show up in the stored file, which is compared with the
    // raw content below. A raw file also makes a Body unnecessary: none is put here.
    mail.Put(kHTMLPut, std::string("<p>ignored</p>"));
    mail.Put(kDeleteMailFilePut, delete_mail_file);
    mail.Put(kSaveCopyPut, true);
    mail.Put(kSaveDirPut, dir_.Path("saved"));
    EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
    mail.ExpectReset();
    EXPECT_EQ(mail.Number(kStoredMessageSize), composed_size);
    const Queued queued = ReadQueue(queue.path());
    EXPECT_EQ(RecipientGroups(queued), Groups{{"to@x.org=Pending"}});
    ASSERT_NE(queued.message_file, "");
    // Also shows that no closing dot line is added to a raw file, unlike a composed message.
    EXPECT_EQ(ReadFileOrFail(queued.message_file), content);
    EXPECT_EQ(queued.others, std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(raw), !delete_mail_file);
  }
  const std::vector<std::string> saved = ListDirectory(dir_.Path("saved"));
  // Two passes into the same folder leave two copies, so the second did not overwrite the first.
  ASSERT_EQ(saved.size(), 2u);
  for (const std::string& name : saved)
    EXPECT_EQ(ReadFileOrFail(dir_.Path("saved/") + name), content);
}

TEST_F(SendOperationTest, MakesSavedCopiesUnderNamesOfTheirOwn) {
  Client& mail = NewClient();
  Fill(mail);
  mail.Put(kSaveCopyPut, true);
  mail.Put(kSaveDirPut, dir_.Path("a/saved"));  // missing, without its slash
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  const Queued queued = ReadQueue(queue_);
  const std::vector<std::string> saved = ListDirectory(dir_.Path("a/saved"));
  ASSERT_EQ(saved.size(), 1u);
  const std::string& name = saved[0];
  // "Orva-", 32 hex digits and ".mail" make 5 + 32 + 5 = 42 characters.
  EXPECT_TRUE(name.size() == 42 && name.starts_with("Orva-") && name.ends_with(".mail") &&
              IsGuidHex(name.substr(5, 32)))
      << name;
  // The copy has an id of its own, so its name does not lead back to the queued message.
  EXPECT_NE(name.substr(5, 32), queued.message_id);
  EXPECT_EQ(ReadFileOrFail(dir_.Path("a/saved/") + name), ReadFileOrFail(queued.message_file));

  // No copy without SaveCopy, none without SaveDir, and neither is an error.
  for (const bool save_copy : {false, true}) {
    Fill(mail);
    mail.Put(kSaveCopyPut, save_copy);
    // The first pass has a SaveDir but no SaveCopy, the second SaveCopy but no SaveDir. The second
    // works because the send before it reset SaveDir; otherwise the earlier folder would be used.
    if (!save_copy) mail.Put(kSaveDirPut, dir_.Path("unused"));
    EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("unused")));
  // Still the one copy from the first send.
  EXPECT_EQ(ListDirectory(dir_.Path("a/saved")).size(), 1u);
}

// A saved copy that cannot be made ends the send before the message gets its
// queue name, and what the send wrote to the queue folder is removed again:
// code 6 means nothing was queued. The client's file stays.
TEST_F(SendOperationTest, SavedCopyThatCannotBeMadeGivesCode6) {
  dir_.Write("file", "in the way");
  const std::string raw = dir_.Write("raw.eml", "raw message\r\n");
  for (const bool raw_file : {false, true}) {
    SCOPED_TRACE(raw_file);
    const TempDir queue;
    Client& mail = NewClient(PostStore(queue.path()));
    Fill(mail);
    if (raw_file) mail.Put(kEmailFilePut, raw);
    // Deletion is asked for, so the check at the end shows that a failed send does not carry it
    // out.
    mail.Put(kDeleteMailFilePut, true);
    mail.Put(kSaveCopyPut, true);
    // "file" is an ordinary file, so no folder can be made below it.
    mail.Put(kSaveDirPut, dir_.Path("file/saved"));
    EXPECT_EQ(mail.Send(),
              Outcome(SendMailResult_SaveCopyFailed, "Error creating copy of mail file."));
    mail.ExpectReset();
    const Queued queued = ReadQueue(queue.path());
    EXPECT_EQ(RecipientGroups(queued), Groups{});
    EXPECT_EQ(queued.message_file, "");
    EXPECT_EQ(queued.others, std::vector<std::string>{});
    // Covers everything in the folder, temporary files included, whatever their names.
    EXPECT_EQ(ListDirectory(queue.path()), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(raw));
  }
}

TEST_F(SendOperationTest, CreateMailFileOnlyWritesTheMessageUnderItsFinalName) {
  const std::string raw = dir_.Write("raw.eml", "raw message\r\n");
  for (const bool raw_file : {false, true}) {
    SCOPED_TRACE(raw_file);
    const TempDir queue;
    Client& mail = NewClient(PostStore(queue.path()));
    Fill(mail);
    // Two domains would normally give two control files. Here the listing below leaves room for
    // none.
    mail.Put(kSMTPTOPut, std::string("a@x.org, b@y.org"));
    // The body from Fill stays in place as well; the content check below shows that the raw file
    // takes precedence over it.
    if (raw_file) mail.Put(kEmailFilePut, raw);
    mail.Put(kCreateMailFileOnlyPut, true);
    mail.Put(kSaveCopyPut, true);
    // Placing the save folder inside the queue folder lets one listing show all that the send
    // wrote.
    mail.Put(kSaveDirPut, queue.Path("saved"));
    EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
    mail.ExpectReset();
    const std::vector<std::string> names = ListDirectory(queue.path());
    ASSERT_EQ(names.size(), 2u);
    // Relies on the listing being in name order: digits and A to F sort before the "s" of "saved".
    const std::string& name = names[0];
    // 32 hex digits and ".mail" make 37 characters. This is neither the .mbx name of a queued
    // message nor the 70-character name of a control file.
    EXPECT_TRUE(name.size() == 37 && name.ends_with(".mail") && IsGuidHex(name.substr(0, 32)))
        << name;
    EXPECT_EQ(names[1], "saved");
    const std::string message = ReadFileOrFail(queue.Path(name));
    if (raw_file) {
      EXPECT_EQ(message, "raw message\r\n");
    } else {
      EXPECT_TRUE(message.ends_with("\r\nHello\r\n.\r\n")) << message;
      // Checked for the composed message only, since a raw send does not set the size.
      EXPECT_EQ(mail.Number(kStoredMessageSize), static_cast<LONG>(message.size()));
    }
    const std::vector<std::string> saved = ListDirectory(queue.Path("saved"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(ReadFileOrFail(queue.Path("saved/") + saved[0]), message);
  }
}

TEST_F(SendOperationTest, EverySendHasAMessageIdOfItsOwn) {
  Client& mail = NewClient();
  std::vector<std::string> message_ids;
  for (int send = 0; send < 2; ++send) {
    const TempDir queue;
    Fill(mail);
    mail.Put(kSpoolDirPut, queue.path());
    EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
    // The id is taken from the control file names. If neither send had written one, both would be
    // empty and the comparison below would fail.
    message_ids.push_back(ReadQueue(queue.path()).message_id);
  }
  EXPECT_NE(message_ids[0], message_ids[1]);
  // The request was reset: a send straight after finds nothing to send.
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_NoBody, kBodyMissing));
}

// Only regular files are read, so a FIFO in place of an attachment fails at
// once instead of blocking the send for ever.
TEST_F(SendOperationTest, AttachmentThatCannotBeReadGivesAnException) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo);
    Client& mail = NewClient();
    const std::string attachment = dir_.Write("attachment.pdf", "%PDF");
    Fill(mail);
    mail.Call(kAddAttachment, attachment, "");
    // The file exists when AddAttachment is called and is gone by the time of the send, so the
    // error has to come from the send and its message building.
    std::filesystem::remove(attachment);
    if (fifo) {
      ASSERT_EQ(mkfifo(attachment.c_str(), 0600), 0);
    }
    // The end of the text is the system's message for the error number: EINVAL for the FIFO, which
    // is refused as no regular file, and ENOENT for the missing file.
    EXPECT_EQ(mail.Send(),
              Outcome(SendMailResult_Exception,
                      kException + std::string("Cannot open file ") + attachment +
                          (fifo ? ": Invalid argument" : ": No such file or directory")));
    mail.ExpectReset();
    EXPECT_EQ(ListDirectory(queue_), std::vector<std::string>{});
    // Takes away the FIFO. In the pass without one there is nothing left to remove, which
    // std::filesystem::remove reports by returning false, not by throwing.
    std::filesystem::remove(attachment);
  }
}

TEST_F(SendOperationTest, EmbeddedMessageThatIsNoRegularFileIsLeftOut) {
  const std::string fifo = dir_.Path("embedded.eml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Client& mail = NewClient();
  Fill(mail);
  // Unlike an unreadable attachment, which ends the send with an exception, an embedded message of
  // the wrong kind does not fail it.
  mail.Put(kRFC822AttachmentPut, fifo);
  EXPECT_EQ(mail.Send(), Outcome(SendMailResult_Success, "Success"));
  EXPECT_NE(ReadQueue(queue_).message_file, "");
}

// A file-size limit makes the disk refuse writes past it, as a full disk
// would: the send fails and removes what it wrote, so no control file,
// message or temporary file is left.
TEST_F(SendOperationTest, FailedWritesFailTheSendAndLeaveNoPartialFile) {
  const std::string big(64 * 1024, 'x');
  const std::string raw = dir_.Write("raw.eml", big);
  // Enough recipients for a control file larger than the small message.
  std::string many_recipients;
  for (int i = 0; i < 200; ++i) many_recipients += "recipient" + std::to_string(i) + "@x.org,";
  const std::string write_error = Outcome(
      SendMailResult_Exception, kException + std::string("Stream write error: File too large"));
  const struct {
    const char* name;
    // Each limit is set so that the named file is the one that hits it: 64 KiB of body or raw file
    // against 4096, where the control file for one recipient still fits.
    rlim_t limit;
    std::string recipients, body, email_file;
    std::string outcome;
  } kCases[] = {
      {"control file", 2048, many_recipients, "Hello", "", write_error},
      {"composed message file", 4096, "to@x.org", big, "", write_error},
      {"raw-file copy", 4096, "to@x.org", "", raw,
       Outcome(SendMailResult_RawFileCopyFailed, "Error copying raw file to spool.")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir queue;
    Client& mail = NewClient(PostStore(queue.path()));
    mail.Put(kSMTPTOPut, c.recipients);
    mail.Put(kBodyPut, c.body);
    mail.Put(kEmailFilePut, c.email_file);
    // The limit ends with the child, so the test's own process can go on writing files. The
    // request is filled in before the fork and sent on the child's copy of the client.
    EXPECT_EQ(InChild([&] { return mail.Send(); }, false, c.limit), c.outcome);
    const Queued queued = ReadQueue(queue.path());
    EXPECT_EQ(RecipientGroups(queued).size(), 0u);
    EXPECT_EQ(queued.message_file, "");
    EXPECT_EQ(ListDirectory(queue.path()), std::vector<std::string>{});
  }
}

// The client's file in a folder the process may not change: the send still
// succeeds and the file stays.
TEST_F(SendOperationTest, ClientFileThatCannotBeDeletedLeavesTheSendAtSuccess) {
  const std::string raw = dir_.Write("client/raw.eml", "raw message\r\n");
  // The child gives up root, so it needs permission to pass through this folder to reach the
  // client's file and the queue.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Deleting a file takes write permission on its folder, not on the file. Root would get past
  // this, which is why the send runs without root's rights.
  ASSERT_EQ(chmod(dir_.Path("client").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(queue_.c_str(), 0777), 0);
  // mkdir applies the umask to its mode, so the full permissions have to be set separately for the
  // child to write here.
  ASSERT_EQ(chmod(queue_.c_str(), 0777), 0);
  Client& mail = NewClient();
  Fill(mail);
  mail.Put(kEmailFilePut, raw);
  mail.Put(kDeleteMailFilePut, true);
  EXPECT_EQ(InChild([&] { return mail.Send(); }, true), Outcome(SendMailResult_Success, "Success"));
  EXPECT_EQ(ReadFileOrFail(raw), "raw message\r\n");
  EXPECT_NE(ReadQueue(queue_).message_file, "");
  // Gives the write permission back so that the file can be removed when the temporary folder is
  // cleared.
  chmod(dir_.Path("client").c_str(), 0755);
}

}  // namespace
}  // namespace orvamail::request
