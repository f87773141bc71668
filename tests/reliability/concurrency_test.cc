// Load from several threads and processes at once: objects on different
// threads sending into one folder never take each other's names or mix their
// files, and processes that register, unregister and read the registry store
// together keep it readable and never lose what an administrator put there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_system.h"
#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"
#include "reliability/client.h"
#include "reliability/queue_check.h"
#include "runtime/reg_document.h"
#include "support/registry_file.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::testing {
namespace {

constexpr int kThreads = 16;
constexpr int kSendsPerThread = 500;
constexpr int kProcesses = 8;
constexpr int kRegistrationsPerProcess = 15;

class ConcurrencyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PreferMemoryTemporaryFolders(); }
};

std::string IdOf(int thread, int send) {
  return std::to_string(thread) + "-" + std::to_string(send);
}

// One object per thread, each send naming two domains and carrying its own
// id in its body and as a token.
void SendFromOneThread(const LoadedServer& server, const std::string& queue, int thread,
                       std::atomic<int>& failures) {
  ISendMail* mail = server.CreateSendMail();
  if (mail == nullptr) {
    ++failures;
    return;
  }
  for (int send = 0; send < kSendsPerThread; ++send) {
    const std::string id = IdOf(thread, send);
    Put(mail, &ISendMail::put_SpoolDir, queue);
    Put(mail, &ISendMail::put_SMTPFROM, "from@x.org");
    Put(mail, &ISendMail::put_SMTPTO, "m" + id + "@x.org, m" + id + "@y.org");
    Put(mail, &ISendMail::put_Body, "id " + id);
    Call(mail, &ISendMail::SetToken, u"Id", std::u16string(id.begin(), id.end()));
    mail->SendMail();
    if (Outcome(mail) != "0: Success") ++failures;
  }
  mail->Release();
}

// The value of `key` in the control file's text, or empty.
std::string KeyValue(const std::string& text, const std::string& key) {
  const size_t at = text.find("\r\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + 2 + key.size() + 1;
  return text.substr(start, text.find("\r\n", start) - start);
}

TEST_F(ConcurrencyTest, ObjectsOnManyThreadsNeverMixTheirFiles) {
  const LoadedServer server;
  TempDir dir;
  const std::string queue = dir.Path("queue/");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back(SendFromOneThread, std::cref(server), queue, thread, std::ref(failures));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  const QueueFolder found = ReadQueueFolder(queue);
  EXPECT_EQ(found.messages.size(), size_t{kThreads * kSendsPerThread});
  EXPECT_EQ(found.control_files.size(), size_t{2 * kThreads * kSendsPerThread});
  EXPECT_TRUE(found.temporaries.empty() && found.bare_messages.empty() && found.others.empty());
  EXPECT_EQ(IncompleteFiles(queue), std::vector<std::string>());

  // Each message's id, from its body, must be the one its two control files
  // carry, with the two recipients made from it.
  std::map<std::string, std::string> id_of_message;
  std::set<std::string> ids;
  for (const std::string& name : found.messages) {
    const std::string text = fs::ReadFile(Env::Default(), queue + name);
    const size_t at = text.find("\r\nid ");
    ASSERT_NE(at, std::string::npos) << name;
    const std::string id = text.substr(at + 5, text.find("\r\n", at + 5) - at - 5);
    id_of_message[name.substr(0, 32)] = id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), found.messages.size()) << "a send was stored twice";
  std::map<std::string, int> control_files_of;
  for (const std::string& name : found.control_files) {
    const std::string message_id = MessageIdOf(name);
    ASSERT_TRUE(id_of_message.contains(message_id)) << name << " names no message";
    const std::string& id = id_of_message[message_id];
    const std::string text = fs::ReadFile(Env::Default(), queue + name);
    EXPECT_EQ(KeyValue(text, "Id"), std::string(id).replace(id.find('-'), 1, "%2D")) << name;
    const bool to_x = !KeyValue(text, "m" + id + "@x.org").empty();
    const bool to_y = !KeyValue(text, "m" + id + "@y.org").empty();
    EXPECT_TRUE(to_x != to_y) << name;
    ++control_files_of[message_id];
  }
  for (const auto& [message_id, count] : control_files_of) EXPECT_EQ(count, 2) << message_id;
}

// One object shared by every thread: the calls take turns, so requests
// interleave (a send may find another thread's values, or none) but each
// call sees the object whole. Every text reads back as some thread wrote it,
// every outcome is one a send can give, and the folder holds only whole
// files under final names.
TEST_F(ConcurrencyTest, OneObjectSharedByManyThreadsInterleavesButNeverBreaks) {
  constexpr int kSendsPerSharingThread = 200;
  const LoadedServer server;
  TempDir dir;
  const std::string queue = dir.Path("queue/");
  ISendMail* shared = server.CreateSendMail();
  ASSERT_NE(shared, nullptr);
  const std::set<std::string> kOutcomeTexts = {
      "Success", "Mail BODY or HTML not set (required for dynamic mail).",
      "No recipients specified.",
      "Error - output directory () does not exist or is not accessible"};
  std::atomic<int> broken{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      const std::string from = "from" + std::to_string(thread) + "@x.org";
      for (int send = 0; send < kSendsPerSharingThread; ++send) {
        const std::string id = IdOf(thread, send);
        Put(shared, &ISendMail::put_SpoolDir, queue);
        Put(shared, &ISendMail::put_SMTPFROM, from);
        Put(shared, &ISendMail::put_SMTPTO, "m" + id + "@x.org");
        Put(shared, &ISendMail::put_Body, "id " + id);
        Bstr read;
        shared->get_SMTPFROM(read.out());
        const std::string text = olert::Utf16ToUtf8(read.text());
        if (!text.empty() && !(text.starts_with("from") && text.ends_with("@x.org"))) ++broken;
        EXPECT_EQ(shared->SendMail(), S_OK);
        LONG result = SendMailResult_Exception;
        Bstr result_text;
        shared->get_Result(&result);
        shared->get_ResultString(result_text.out());
        if (result != SendMailResult_Success && result != SendMailResult_NoBody &&
            result != SendMailResult_NoRecipients && result != SendMailResult_NoOutputDirectory) {
          ++broken;
        }
        if (!kOutcomeTexts.contains(olert::Utf16ToUtf8(result_text.text()))) ++broken;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared->Release(), 0u);
  EXPECT_EQ(broken.load(), 0);

  const QueueFolder found = ReadQueueFolder(queue);
  EXPECT_LE(found.messages.size(), size_t{kThreads * kSendsPerSharingThread});
  EXPECT_TRUE(found.temporaries.empty() && found.bare_messages.empty() && found.others.empty());
  EXPECT_EQ(IncompleteFiles(queue), std::vector<std::string>());
  const std::set<std::string> messages(found.messages.begin(), found.messages.end());
  for (const std::string& name : found.control_files) {
    EXPECT_TRUE(messages.contains(MessageIdOf(name) + ".mbx")) << name << " names no message";
  }
}

const char* const kAdministratorKeys = R"(; Kept by the administrator.
[HKEY_LOCAL_MACHINE\Software\Halvex\CorventMailServer]
"BaseDirectory"="/var/spool/corvent/"

[HKEY_LOCAL_MACHINE\Software\Halvex\CorventMailServer\POST\]
"OutDir"="/var/spool/corvent/Out/"

[HKEY_CLASSES_ROOT\Other.Application\Clsid]
@="{01234567-89AB-CDEF-0123-456789ABCDEF}"
)";

bool AdministratorKeysAreThere(const olert::reg::Content& content) {
  using olert::reg::Hive;
  return olert::reg::TextOf(content.FindValue(
             Hive::kLocalMachine, "Software\\Halvex\\CorventMailServer", "BaseDirectory")) ==
             "/var/spool/corvent/" &&
         olert::reg::TextOf(content.FindValue(
             Hive::kLocalMachine, "Software\\Halvex\\CorventMailServer\\POST", "OutDir")) ==
             "/var/spool/corvent/Out/" &&
         olert::reg::TextOf(content.FindValue(Hive::kClassesRoot, "Other.Application\\Clsid",
                                              "")) == "{01234567-89AB-CDEF-0123-456789ABCDEF}";
}

// What one process does: registers, reads the administrator's keys through
// the registry functions, and unregisters, over and over. A registration
// may fail when another process removes a key between two of its steps,
// and then says so; reading what others wrote never fails. Returns the exit
// status: 0 when every read gave the administrator's value.
int RegisterAndReadRepeatedly() {
  const LoadedServer server;
  for (int i = 0; i < kRegistrationsPerProcess; ++i) {
    server.RegisterServer();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Halvex\\CorventMailServer", 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
      return 2;
    }
    char value[64] = {};
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExA(key, "BaseDirectory", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || std::string(value) != "/var/spool/corvent/") return 3;
    server.UnregisterServer();
  }
  return 0;
}

bool IsRegistered(const olert::reg::Content& content) {
  return content.Find(olert::reg::Hive::kClassesRoot, "OrvaMail.SendMail\\Clsid") != nullptr;
}

TEST_F(ConcurrencyTest, ProcessesRegisteringAtOnceKeepTheStoreAndForeignKeys) {
  TempDir dir;
  const RegistryFile store(dir.Path("registry.reg"), kAdministratorKeys);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RegisterAndReadRepeatedly());
    children.push_back(child);
  }
  // Meanwhile the store, read as any reader reads it, is always whole.
  int readings = 0;
  for (size_t running = children.size(); running > 0; ++readings) {
    const olert::reg::ParseResult parsed =
        olert::reg::Parse(fs::ReadFile(Env::Default(), store.path()));
    ASSERT_TRUE(parsed.complete()) << "reading " << readings;
    ASSERT_TRUE(AdministratorKeysAreThere(parsed.document.Meaning())) << "reading " << readings;
    running = 0;
    for (pid_t child : children) running += waitpid(child, nullptr, WNOHANG | WNOWAIT) == 0;
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a process could not read the administrator's value";
  }
  const std::string text = fs::ReadFile(Env::Default(), store.path());
  EXPECT_TRUE(text.find("; Kept by the administrator.") != std::string::npos);
  EXPECT_TRUE(AdministratorKeysAreThere(olert::reg::Parse(text).document.Meaning()));

  // Alone again, registration and its removal go through whole.
  const LoadedServer server;
  ASSERT_EQ(server.RegisterServer(), S_OK);
  EXPECT_TRUE(IsRegistered(
      olert::reg::Parse(fs::ReadFile(Env::Default(), store.path())).document.Meaning()));
  ASSERT_EQ(server.UnregisterServer(), S_OK);
  const olert::reg::Content after =
      olert::reg::Parse(fs::ReadFile(Env::Default(), store.path())).document.Meaning();
  EXPECT_FALSE(IsRegistered(after));
  EXPECT_TRUE(AdministratorKeysAreThere(after));
}

}  // namespace
}  // namespace orvamail::testing
