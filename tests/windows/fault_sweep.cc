// The injected-fault sweep on the Windows primitives: every call of the
// environment in a full send made to fail in turn, with the errors of a full
// disk, missing rights and a failing disk. A send that fails leaves nothing
// in its folders; one that succeeds leaves no temporary and only released
// control files; the object is reset and its next send goes through.
// Prints one FAIL line per broken rule and exits 1 when there is one.
//   fault_sweep WORK_FOLDER
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "request/send_mail.h"
#include "support/injected_fault.h"
#include "support/test_env.h"

namespace {

using orvamail::request::TSendMail;
using orvamail::testing::EnvCall;
using orvamail::testing::kPrimitiveNames;
using orvamail::testing::TestEnv;

// Bounds the sweep in main and indexes both the call counts and kPrimitiveNames, so the three have
// to agree on the order of the kinds.
constexpr size_t kKinds = orvamail::testing::kPrimitiveKinds;
int g_failures = 0;

// Records a broken rule and carries on, so that one run reports all it finds; main turns the count
// into the exit status.
void Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  ++g_failures;
}

// Shared by main, which arms it before each send and reads it afterwards, and by the hook that
// Send installs, which passes it every call of the environment.
orvamail::testing::InjectedFault g_injection;

// A folder that cannot be opened gives an empty list, so a "saved" folder that was never created
// counts as empty.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

// The expected start is 28 bytes long: 11 for "[Control]" and 17 for "Status=UNLOCKED", each with
// its CRLF. A missing or shorter file leaves NULs in the buffer and compares unequal.
bool StartsUnlocked(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(28, '\0');
  in.read(start.data(), 28);
  return start == "[Control]\r\nStatus=UNLOCKED\r\n";
}

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// a send reads it.
void Write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Scenario {
  const char* name;
  // Gets an object whose spool folder is already set, and the run's folder with its trailing
  // backslash.
  std::function<void(TSendMail&, const std::string& dir)> prepare;
};

const Scenario kScenarios[] = {
    {"composed, attachment, two domains, saved copy",
     [](TSendMail& mail, const std::string& dir) {
       Write(dir + "one.bin", std::string(100000, '\x01'));
       mail.SetSMTPTO("a@x.org, b@y.org, c@x.org");
       mail.SetBody("Hello\r\n.\r\nagain");
       mail.SetAuthPass("secret");
       mail.AddAttachment(dir + "one.bin", "");
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir + "saved");
     }},
    {"raw file, saved copy, client's file deleted",
     [](TSendMail& mail, const std::string& dir) {
       // One line of 3 << 20 = 3,145,728 characters, followed by a line that holds only a dot.
       Write(dir + "client.eml", "Subject: raw\r\n\r\n" + std::string(3 << 20, 'r') + "\r\n.\r\n");
       mail.SetSMTPTO("a@x.org, b@y.org");
       mail.SetEmailFile(dir + "client.eml");
       mail.SetDeleteMailFile(true);
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir + "saved");
     }},
    {"only the mail file, saved copy",
     [](TSendMail& mail, const std::string& dir) {
       mail.SetSMTPTO("a@x.org");
       mail.SetBody("Hello");
       mail.SetCreateMailFileOnly(true);
       mail.SetSaveCopy(true);
       mail.SetSaveDir(dir + "saved");
     }},
};

void Send(const Scenario& scenario, const std::string& dir, TestEnv& env, TSendMail& mail) {
  std::filesystem::create_directories(dir + "queue");
  mail.SetSpoolDir(dir + "queue");
  scenario.prepare(mail, dir);
  // The hook is in place only while SendMail runs: the setters before it are not counted, and the
  // follow-up send in main meets no fault.
  env.fault = [](const EnvCall& call) { return g_injection.Count(call); };
  mail.SendMail();
  env.fault = nullptr;
}

// Judges the folders by the send's own result: after a failure both must be empty, after a success
// each name is checked by its form. The request must be empty in both cases.
void Check(const TSendMail& mail, const std::string& dir, const std::string& what) {
  for (const char* folder : {"queue", "saved"}) {
    const std::vector<std::string> names = Names(dir + folder);
    if (mail.Result() != 0) {
      if (!names.empty()) Fail(what + ": a failed send left in " + folder + ":" + Join(names));
      continue;
    }
    for (const std::string& name : names) {
      if (name.starts_with(".")) Fail(what + ": a temporary is left: " + name);
      // An underscore in the name is what marks a control file here; other names are only tested
      // for the leading dot of a temporary.
      if (name.find('_') != std::string::npos && !StartsUnlocked(dir + folder + "\\" + name)) {
        Fail(what + ": a control file of a successful send is not released: " + name);
      }
    }
  }
  if (!mail.Body().empty() || !mail.request().recipients.empty()) {
    Fail(what + ": the request is not reset");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fault_sweep WORK_FOLDER\n");
    return 2;
  }
  const std::string work = std::string(argv[1]) + "\\";
  const int kErrors[] = {ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_WRITE_FAULT};
  int runs = 0;
  for (const Scenario& scenario : kScenarios) {
    orvamail::testing::CallCounts calls;
    {
      const std::string dir = work + "clean\\";
      // The clean folder is not removed after its run, so files of an earlier sweep have to go
      // first.
      std::filesystem::remove_all(dir);
      TestEnv env;
      TSendMail mail(env);
      // No kind has the index -1, so this run injects nothing and only counts the calls that the
      // loops below go through.
      g_injection.Arm(-1, 0, 0);
      Send(scenario, dir, env, mail);
      if (mail.Result() != 0) Fail(std::string(scenario.name) + ": " + mail.ResultString());
      calls = g_injection.calls;
    }
    for (size_t kind = 0; kind < kKinds; ++kind) {
      // Calls are numbered from 1. A kind the clean send calls 4 times gives 4 * 3 = 12 faulty
      // sends, and one it never calls gives none.
      for (int call = 1; call <= calls[kind]; ++call) {
        for (const int error : kErrors) {
          const std::string what = std::string(scenario.name) + ", " + kPrimitiveNames[kind] +
                                   " call " + std::to_string(call) + ", error " +
                                   std::to_string(error);
          const std::string dir = work + "run" + std::to_string(runs++) + "\\";
          TestEnv env;
          TSendMail mail(env);
          g_injection.Arm(static_cast<int>(kind), call, error);
          Send(scenario, dir, env, mail);
          if (!g_injection.fired) Fail(what + ": the fault never struck");
          // A fault may leave the result at 0 only if it struck after the success was settled,
          // judged against the clean run's counts.
          if (!g_injection.StruckAfterSuccess(calls) && mail.Result() == 0)
            Fail(what + ": reported success");
          // Has to come before the next send, which replaces the result and puts files of its own
          // in the queue.
          Check(mail, dir, what);
          mail.SetSpoolDir(dir + "queue");
          mail.SetSMTPTO("next@x.org");
          mail.SetBody("next");
          mail.SendMail();
          if (mail.Result() != 0) Fail(what + ": the next send failed: " + mail.ResultString());
          std::error_code ignored;
          std::filesystem::remove_all(dir, ignored);
        }
      }
    }
  }
  std::printf("%d faulty sends, %d failures\n", runs, g_failures);
  return g_failures == 0 ? 0 : 1;
}
