/*
 * Tests the creation, unlocking and release of queue control files in temporary folders. The
 * fixture replaces the GUID source and the clock in g_env with counters, so names, timestamps and
 * whole file contents can be predicted and compared with stored files. A creation test fills a
 * Request, passes it to CreateQueueEntry and inspects the path, the message id and the folder.
 * Faults set in g_env make chosen file operations fail, and are cleared before the results are
 * read, as the tests share that environment.
 */
#include "queue/queue_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>

#include "common/env.h"
#include "common/error.h"
#include "common/file_system.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace orvamail::queue {
namespace {

using orvamail::testing::ListDirectory;
using orvamail::testing::Primitive;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

// 2024-03-05 22:59:59 UTC; the tests run in UTC+2, so local time has passed
// midnight and the second clock read rolls over to 01:00:00.
constexpr time_t kFirstClockRead = 1709679599;
// A POSIX zone states what to add to local time to reach UTC, so the minus sign puts this zone two
// hours ahead. The first clock read is thus 2024-03-06 00:59:59 local time.
constexpr char kTimeZone[] = "XYZ-2";

// Both counters are global because the hooks in g_env are plain functions without state of their
// own. A test that expects fixed names or times must start them from zero.
uint32_t g_guids_made = 0;
int g_clock_reads = 0;
// Counts its GUIDs and clock reads while a test runs.
testing::TestEnv g_env;

// GUID n has Data1 = n and fixed other fields, so NewGuidHex gives GuidHex(n).
GUID CountingGuid() {
  // The counter goes up before it is used, so the first GUID after a restart is number 1.
  return GUID{++g_guids_made, 0xA1B2, 0xC3D4, {0xE5, 0xF6, 0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C}};
}

// Data1, Data2 and Data3 appear with their low byte first, and the last eight bytes in their own
// order. GuidHex(1) is "01000000B2A1D4C3E5F60718293A4B5C", where 0xA1B2 has become B2A1.
std::string GuidHex(uint32_t n) {
  // Eight digits and the closing NUL.
  char data1[9];
  std::snprintf(data1, sizeof data1, "%02X%02X%02X%02X", n & 0xFF, (n >> 8) & 0xFF,
                (n >> 16) & 0xFF, n >> 24);
  return std::string(data1) + "B2A1D4C3E5F60718293A4B5C";
}

// Each read is one second later than the one before.
timespec TickingClock() { return timespec{kFirstClockRead + g_clock_reads++, 0}; }

// Throws a plain Error, which has no system error number, unlike the FileError of a failed file
// operation.
GUID FailingGuid() { throw Error("Unable to create a GUID"); }

StringList List(std::initializer_list<const char*> entries) {
  StringList list;
  for (const char* entry : entries) list.Add(entry);
  return list;
}

std::string Fixture(const std::string& name) {
  return ReadFileOrFail(std::string(ORVAMAIL_TEST_DATA_DIR) + "/queue/" + name);
}

// The argument must not be empty, since pop_back on an empty string is undefined. The callers pass
// a TempDir path, which ends in a slash.
std::string WithoutTrailingSlash(std::string directory) {
  directory.pop_back();
  return directory;
}

// The inputs of one call with storage of their own.
struct Request {
  // Left empty, it gives the file the ending ".mail".
  std::string extension;
  std::string directory;
  std::string sender = "sender@example.org";
  std::string mail_exchanger;
  std::string failure_address = "fail@example.org";
  std::string warning_address = "warn@example.org";
  RecipientGroup recipients = List({"a@x.org"});
  // Values outside the accepted range are not errors: -1 and 12 both give the file stored for
  // priority 5.
  int32_t priority = 0;
  StringList tokens;
  int32_t server_port = 25;
  std::string user;
  std::string password;
  bool locked = false;
  std::string host_name;
  std::string token_delim_start;
  std::string token_delim_end;

  QueueEntryInputs Inputs() const {
    // The values are matched by position. Several neighbours are strings, so two of them swapped
    // here would still compile and end up under each other's keys.
    return QueueEntryInputs{extension,
                            directory,
                            sender,
                            mail_exchanger,
                            failure_address,
                            warning_address,
                            recipients,
                            priority,
                            tokens,
                            server_port,
                            user,
                            password,
                            locked,
                            host_name,
                            token_delim_start,
                            token_delim_end};
  }
  // The message id goes in and out: an empty one is filled with a new GUID, and one that is
  // already set is kept and used in the file name.
  std::string Create(std::string& message_id) const {
    return CreateQueueEntry(g_env, message_id, Inputs()).path;
  }
};

// The text and system error number of what `create` throws.
struct Failure {
  std::string text;
  int system_error = 0;
  bool operator==(const Failure&) const = default;
};

// Turns an exception into a value that can be compared. Handlers are tried in order, so the one
// for FileError stands first to keep the system error number; the general one leaves it at 0.
Failure FailureOf(const std::function<void()>& create) {
  try {
    create();
  } catch (const FileError& error) {
    return {error.what(), error.system_error()};
  } catch (const Error& error) {
    return {error.what()};
  }
  // Differs from the texts the tests expect, so a call that wrongly succeeds fails the comparison.
  return {"no error"};
}

// Fixes the clock, the GUID source and the time zone, and restores them after.
class QueueEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, because the pointer from getenv may refer to storage that the change
    // overwrites.
    if (const char* zone = std::getenv("TZ")) saved_zone_ = zone;
    setenv("TZ", kTimeZone, 1);
    // Makes the C library take up the new zone now; localtime_r, for one, need not look at TZ by
    // itself.
    tzset();
    RestartClockAndGuids();
    g_env.guid = CountingGuid;
    g_env.now = TickingClock;
  }

  void TearDown() override {
    // A test that ends early may not have reached its own reset, and a fault left behind would
    // break the tests after it.
    g_env.fault = nullptr;
    g_env.guid = nullptr;
    g_env.now = nullptr;
    // A variable that was not set must be removed again, as setting it to an empty text is a
    // different state.
    if (saved_zone_) {
      setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Loops call this for each case so that every case expects GUID 1 as the message id, GUID 2 in
  // the file name and the same two timestamps.
  static void RestartClockAndGuids() {
    g_guids_made = 0;
    g_clock_reads = 0;
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_zone_;
};

// Each case changes a default Request and compares the complete file with a stored one, so key
// order, line ends and blank lines count as much as the values.
TEST_F(QueueEntryTest, WritesTheControlFileOfEachRequest) {
  const struct {
    const char* name;
    const char* fixture;
    void (*edit)(Request&);
  } kCases[] = {
      {"empty token list, empty mail exchanger", "basic.mail", [](Request&) {}},
      {"priority 9", "priority_9.mail", [](Request& r) { r.priority = 9; }},
      {"priority -1", "priority_5.mail", [](Request& r) { r.priority = -1; }},
      {"priority 12", "priority_5.mail", [](Request& r) { r.priority = 12; }},
      {"only blank tokens", "blank_tokens.mail",
       [](Request& r) {
         // The list has entries, but they hold nothing beyond spaces and control characters, which
         // tests a different path from a list with no entries.
         r.tokens = List({"", " ", "\t\x01", "\x20\x20"});
       }},
      {"tokens: names differing in case, encoded values", "tokens.mail",
       [](Request& r) {
         // Covers names that differ in case, values that contain "=" or bytes outside ASCII, a
         // blank entry, and a name whose ";" would start a comment on reading.
         r.tokens = List({"NAME=1", "Other=a b&c=1", "name=2", "Enc= &=+%\r\n\xE9\xFF-._*~09AZaz",
                          " ", ";Hidden=x"});
       }},
      {"recipients: display names, brackets, no dot, case duplicates", "recipients.mail",
       [](Request& r) {
         r.recipients = List({"John Doe <john@x.org>", "<jane@x.org>", "nodot@localhost", "a@x.org",
                              "Bob < b@x.org >", "A@X.ORG", "plain", "Zo\xC3\xAB <z@x.org>"});
       }},
      {"no recipient passes", "no_recipients.mail",
       [](Request& r) {
         // Each entry fails one half of the address test: the first lacks a dot, the second an at
         // sign.
         r.recipients = List({"nodot@localhost", "x.org"});
       }},
      {"every optional field set, locked", "all_options.mail",
       [](Request& r) {
         r.sender = r.failure_address = r.warning_address = "";
         r.mail_exchanger = "mx.example.org";
         r.server_port = 587;
         r.host_name = "host.example.org";
         r.user = "user";
         r.password = "p@ss w=rd";
         r.token_delim_start = "{{";
         r.token_delim_end = "}}";
         r.tokens = List({"T=1"});
         r.locked = true;
       }},
      {"only an end delimiter", "end_delimiter.mail", [](Request& r) { r.token_delim_end = "]]"; }},
      {"recipients with tokens of their own", "recipient_tokens.mail",
       [](Request& r) {
         r.tokens = List({"Shared=s"});
         r.recipients = RecipientGroup();
         // Ann has two names that differ in case and a value that needs encoding. Bob, added next,
         // has no tokens of his own, so the two kinds of recipient stand side by side.
         r.recipients.Add("Ann <ann@x.org>", List({"First=Ann B", "first=x", "Code=1&2"}));
         r.recipients.Add("bob@x.org");
         r.recipients.Add("cy@x.org", List({"First=Cy"}));
       }},
      {"line breaks in names and values", "injection.mail",
       [](Request& r) {
         // Written as it is, this value would open a second section and add a recipient. The lines
         // below try the same with a lone CR, in a recipient, and with a lone LF in a token.
         r.sender = "a@x.org\r\n[Recipients]\r\nevil@y.org=Pending";
         r.host_name = "h\rMX=evil";
         r.recipients = List({"ok@x.org\r\nevil@y.org"});
         r.tokens = List({"A\n[Recipients]\nevil@z.org=Pending"});
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Request request;
    // The expected path below still has the slash, so creation must add the separator when the
    // directory comes without one.
    request.directory = WithoutTrailingSlash(dir.path());
    c.edit(request);
    RestartClockAndGuids();
    std::string message_id;
    const std::string path = request.Create(message_id);
    // The message id takes the first GUID and the file name the second, so a change in the order
    // of the two calls shows here.
    EXPECT_EQ(message_id, GuidHex(1));
    EXPECT_EQ(path, dir.path() + GuidHex(2) + "_" + GuidHex(1) + ".mail");
    EXPECT_EQ(ReadFileOrFail(path), Fixture(c.fixture));
    // One entry means that no temporary file stayed beside the finished one.
    EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
  }
}

TEST_F(QueueEntryTest, NamesEachFileAfterANewGuidAndTheMessageId) {
  TempDir dir;
  Request request;
  request.directory = dir.path();
  // As an id is given, each call uses up one GUID, for the file name alone, and the three names
  // count 1, 2, 3.
  std::string message_id = "00112233445566778899AABBCCDDEEFF";
  const std::string first = request.Create(message_id);
  const std::string second = request.Create(message_id);
  request.extension = ".eml";
  const std::string third = request.Create(message_id);
  EXPECT_EQ(message_id, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(first, dir.path() + GuidHex(1) + "_" + message_id + ".mail");
  EXPECT_EQ(second, dir.path() + GuidHex(2) + "_" + message_id + ".mail");
  EXPECT_EQ(third, dir.path() + GuidHex(3) + "_" + message_id + ".eml");
  // 32 digits, an underscore, 32 digits and the five characters of ".mail" make 70.
  EXPECT_EQ(first.size() - dir.path().size(), 70u);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 3u);
}

TEST_F(QueueEntryTest, CreatesAMissingDirectoryWithItsParents) {
  TempDir dir;
  Request request;
  // Three levels are missing here, so making just the last one would fail.
  request.directory = dir.Path("spool/out/queue");
  std::string message_id;
  const std::string path = request.Create(message_id);
  EXPECT_EQ(path, dir.Path("spool/out/queue/") + GuidHex(2) + "_" + GuidHex(1) + ".mail");
  EXPECT_EQ(ReadFileOrFail(path), Fixture("basic.mail"));
}

TEST_F(QueueEntryTest, FailsWhenTheDirectoryCannotBeMade) {
  TempDir dir;
  // A regular file cannot have children, so no directory can be made below it.
  dir.Write("file", "");
  for (const std::string& directory : {dir.Path("file/queue"), std::string()}) {
    SCOPED_TRACE(directory);
    RestartClockAndGuids();
    Request request;
    request.directory = directory;
    std::string message_id;
    EXPECT_EQ(FailureOf([&] { request.Create(message_id); }).text, "Unable to create directory");
    // The id is made before the directory, and the caller keeps it although the call fails.
    EXPECT_EQ(message_id, GuidHex(1));
  }
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"file"});
}

using Fault = std::function<int(const testing::EnvCall&)>;

// Every call of `primitive` fails with `error`.
Fault Failing(Primitive primitive, int error) {
  // Captures by value, since the returned function is called after the parameters here are gone. A
  // result of 0 lets the call go ahead.
  return [=](const testing::EnvCall& call) { return call.primitive == primitive ? error : 0; };
}

// Breaks the save at each of its steps in turn. Whatever the step, the caller gets the text and
// error number, and neither the temporary nor the final file may stay in the folder.
TEST_F(QueueEntryTest, ReportsAFailedSaveAsItsTextAndLeavesNoFile) {
  const struct {
    const char* name;
    Primitive failing;
    int error;
    std::string message;  // the path replaces %s; empty for the rename text
  } kFaults[] = {
      {"cannot create", Primitive::kCreate, EACCES, "Cannot create file %s: Permission denied"},
      {"cannot write", Primitive::kWrite, ENOSPC, "Stream write error: No space left on device"},
      {"cannot flush", Primitive::kSync, EIO, "Stream write error: Input/output error"},
      {"cannot rename", Primitive::kRenameNoReplace, EIO, ""},
  };
  for (const auto& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    RestartClockAndGuids();
    Request request;
    request.directory = dir.path();
    // Can be worked out before the call because the counters have just been restarted.
    const std::string path = dir.path() + GuidHex(2) + "_" + GuidHex(1) + ".mail";
    std::string message_id;
    // Set around this one call, so that the folder checks below run on a working file system.
    g_env.fault = Failing(fault.failing, fault.error);
    const Failure failure = FailureOf([&] { request.Create(message_id); });
    g_env.fault = nullptr;
    const std::string& result = failure.text;
    EXPECT_EQ(failure.system_error, fault.error);
    // A rename text names two files. The check fixes that the temporary one lies in the same
    // folder and begins with a dot, and that the target is the final path.
    if (fault.message.empty()) {
      // The temporary name in it is the file layer's own choice.
      EXPECT_EQ(result.rfind("Cannot rename file " + dir.path() + ".", 0), 0u) << result;
      EXPECT_NE(result.find(" to " + path + ": "), std::string::npos) << result;
    } else {
      std::string expected = fault.message;
      // Of the fixed texts, the one for a failed creation holds a path; the write errors pass
      // through unchanged.
      if (const size_t at = expected.find("%s"); at != std::string::npos) {
        expected.replace(at, 2, path);
      }
      EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(message_id, GuidHex(1));
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(QueueEntryTest, ReportsAFailingGuidSourceAsItsText) {
  TempDir dir;
  g_env.guid = FailingGuid;
  Request request;
  request.directory = dir.path();
  std::string message_id;
  EXPECT_EQ(FailureOf([&] { request.Create(message_id); }).text, "Unable to create a GUID");
  // The source throws before there is an id to store, so the caller's string stays as it was.
  EXPECT_EQ(message_id, "");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
}

TEST_F(QueueEntryTest, UnlockReleasesALockedEntry) {
  TempDir dir;
  Request request;
  request.directory = dir.path();
  request.locked = true;
  request.tokens =
      List({"NAME=1", "Other=a b&c=1", "name=2", "Enc= &=+%\r\n\xE9\xFF-._*~09AZaz", ";Hidden=x"});
  std::string message_id;
  const std::string path = request.Create(message_id);
  std::string written = Fixture("tokens.mail");
  // A locked entry differs from the stored file in its status alone, so one fixture serves for
  // both forms.
  written.replace(written.find("UNLOCKED"), 8, "LOCKED");
  ASSERT_EQ(ReadFileOrFail(path), written);

  UnlockQueueEntry(g_env, path);
  // A key beginning with ";" reads as a comment when the file is loaded.
  std::string unlocked = Fixture("tokens.mail");
  // Eleven bytes: nine for ";Hidden=x" and two for its line end.
  unlocked.erase(unlocked.find(";Hidden=x\r\n"), 11);
  EXPECT_EQ(ReadFileOrFail(path), unlocked);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

// The send releases its own entries from what it wrote, reading nothing: the
// same bytes as the release of the file read back, and the same readers.
TEST_F(QueueEntryTest, ReleaseOfANewEntryWritesWhatTheReadBackWould) {
  TempDir dir;
  const struct {
    const char* name;
    StringList tokens;
    bool with_password;
    const char* dropped;  // a text of the entry that its read-back loses
  } kCases[] = {
      {"every line reads back", List({"NAME=1"}), false, nullptr},
      {"with a password", List({"NAME=1"}), true, nullptr},
      {"a line that reads as a comment", List({"NAME=1", ";Hidden=x"}), false, "Hidden"},
      {"the same with a password", List({"NAME=1", ";Hidden=x"}), true, "Hidden"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool with_password = c.with_password;
    Request request;
    request.directory = dir.path();
    request.locked = true;
    request.tokens = c.tokens;
    if (with_password) request.password = "secret";
    std::string message_id;
    const QueueEntry entry = CreateQueueEntry(g_env, message_id, request.Inputs());
    // The twin starts with the same bytes but is released by reading the file, which gives the
    // result to compare with.
    const std::string twin = dir.Write("twin.mail", ReadFileOrFail(entry.path));
    UnlockQueueEntry(g_env, twin);

    // With reading refused, a release that opened the entry would fail and leave it locked, and
    // the comparison below would show it.
    g_env.fault = Failing(Primitive::kOpenForReading, EACCES);
    ReleaseQueueEntries(g_env, {entry});
    g_env.fault = nullptr;
    EXPECT_EQ(ReadFileOrFail(entry.path), ReadFileOrFail(twin));
    struct stat info {};
    ASSERT_EQ(stat(entry.path.c_str(), &info), 0);
    // Others have no access to the file exactly when it holds a password, so the rewrite must not
    // widen the permissions.
    EXPECT_EQ((info.st_mode & S_IRWXO) == 0, with_password);
    if (c.dropped != nullptr) {
      // The line is in the entry as first written but not in the text kept for the release, which
      // is how both routes come to drop it.
      EXPECT_NE(entry.text.find(c.dropped), std::string::npos);
      EXPECT_EQ(entry.released_text.find(c.dropped), std::string::npos);
    }
    ASSERT_EQ(std::remove(twin.c_str()), 0);
    ASSERT_EQ(std::remove(entry.path.c_str()), 0);
  }
}

// Unlocking loads the file and writes it anew instead of patching one word. Comments go, line ends
// become CRLF, and a blank line closes each section. A Control section is found whatever its case,
// and added at the end if there is none.
TEST_F(QueueEntryTest, UnlockRewritesTheFileInTheSavedForm) {
  const struct {
    const char* name;
    std::string file;
    std::string unlocked;
  } kCases[] = {
      {"status key in lower case, comments, lone line ends",
       "; by hand\n[control]\rstatus=LOCKED\nX=1\r\n;k=v\r\n[Delivery]\nStart=1",
       "[control]\r\nStatus=UNLOCKED\r\nX=1\r\n\r\n[Delivery]\r\nStart=1\r\n\r\n"},
      {"no Control section", "[Delivery]\r\nStart=1\r\n\r\n",
       "[Delivery]\r\nStart=1\r\n\r\n[Control]\r\nStatus=UNLOCKED\r\n\r\n"},
      {"empty file", "", "[Control]\r\nStatus=UNLOCKED\r\n\r\n"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("q.mail", c.file);
    UnlockQueueEntry(g_env, path);
    EXPECT_EQ(ReadFileOrFail(path), c.unlocked);
  }
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"q.mail"});
}

// An empty file gains a Control section when it is unlocked, so a missing one must not be taken
// for empty, or a new file would appear. One of the paths is the text of an error, others are
// directories.
TEST_F(QueueEntryTest, UnlockIgnoresPathsThatNameNoFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
  for (const std::string& path : {std::string(), "Cannot create file " + dir.Path("q.mail"),
                                  dir.Path("missing.mail"), dir.Path("sub"), dir.path()}) {
    UnlockQueueEntry(g_env, path);
  }
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(ListDirectory(dir.Path("sub")), std::vector<std::string>{});
}

TEST_F(QueueEntryTest, UnlockSwallowsAFailedSave) {
  TempDir dir;
  const std::string path = dir.Write("q.mail", "[Control]\r\nStatus=LOCKED\r\n\r\n");
  // Unlocking replaces an existing file, so its last step is kRename, while creation uses
  // kRenameNoReplace. At whichever step the save stops, the old file must still be complete and no
  // temporary may remain.
  for (const Fault& fault :
       {Failing(Primitive::kOpenForReading, EACCES), Failing(Primitive::kCreate, EACCES),
        Failing(Primitive::kWrite, ENOSPC), Failing(Primitive::kRename, EIO)}) {
    g_env.fault = fault;
    UnlockQueueEntry(g_env, path);
    g_env.fault = nullptr;
    EXPECT_EQ(ReadFileOrFail(path), "[Control]\r\nStatus=LOCKED\r\n\r\n");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"q.mail"});
  }
}

// Python's configparser reads the file with universal newlines, so a stray CR
// or LF would show here as an extra key or section.
constexpr char kIniDumpScript[] = R"(import configparser, sys
parser = configparser.ConfigParser(interpolation=None, delimiters=("=",),
                                   comment_prefixes=(";",), strict=True)
parser.optionxform = str
with open(sys.argv[1], encoding="latin-1") as f:
    parser.read_file(f)
for section in parser.sections():
    for key, value in parser.items(section, raw=True):
        print(section + "|" + key + "|" + value)
)";

// Returns no lines if the command cannot be started. Text after the last line feed is dropped,
// which loses nothing here because the script prints whole lines.
std::vector<std::string> RunAndReadLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  // An int, so that the byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Waits for the command to end; a status other than 0 fails the test even if the lines look
  // right.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

TEST_F(QueueEntryTest, AnIndependentIniReaderSeesTheSameEntries) {
  // Tries the interpreter first, so a machine without it skips the test and does not report a
  // failure.
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  Request request;
  request.directory = dir.Path("queue");
  request.sender = "a@x.org\r\n[Recipients]\r\nevil@y.org=Pending";
  request.host_name = "host.example.org";
  request.token_delim_start = "{{";
  request.token_delim_end = "}}";
  // The first two names differ in case and become one line with the spelling of the second and the
  // value of the first: "name=Zoe+Z".
  request.tokens = List({"Name=Zoe Z", "name=other", "Amp=a&b"});
  request.recipients = RecipientGroup();
  request.recipients.Add("Ann <ann@x.org>", List({"First=Ann"}));
  request.recipients.Add("bob@x.org\nevil@y.org");
  request.recipients.Add("nodot@localhost");
  std::string message_id;
  const std::string path = request.Create(message_id);
  // Written outside the queue folder, which is left to the control file.
  const std::string script = dir.Write("dump.py", kIniDumpScript);

  // Error output is joined to the lines, so a parser error appears in the failed comparison.
  EXPECT_EQ(RunAndReadLines("python3 '" + script + "' '" + path + "' 2>&1"),
            (std::vector<std::string>{
                "Control|Status|UNLOCKED",
                "Delivery|Start|20240306005959",
                "Delivery|Next|20240306010000",
                "Delivery|Priority|0",
                "Parameters|SMTPFrom|a@x.org[Recipients]evil@y.org=Pending",
                "Parameters|MX|",
                "Parameters|ServerPort|25",
                "Parameters|FailTo|fail@example.org",
                "Parameters|WarnTo|warn@example.org",
                "Parameters|HostName|host.example.org",
                "Parameters|ParseTokens|YES",
                "Parameters|TokenDelimStart|{{",
                "Parameters|TokenDelimEnd|}}",
                "Tokens|name|Zoe+Z",
                "Tokens|Amp|a%26b",
                "Recipients|Ann ann@x.org|Pending",
                "Recipients|bob@x.orgevil@y.org|Pending",
                "Ann ann@x.org|First|Ann",
            }));
}

}  // namespace
}  // namespace orvamail::queue
