// orvamail register, unregister, config and queue, and the help and usage
// texts of every command.
#include <sysexits.h>

#include "tools/command_test_support.h"

namespace orvamail::testing {
namespace {

using RegisterCommandTest = CommandTest;
using ConfigCommandTest = CommandTest;
using QueueCommandTest = CommandTest;
using CommandHelpTest = CommandTest;

TEST_F(RegisterCommandTest, TheRegisteredServerIsUsedWhenAsked) {
  const std::vector<std::string> send = {"send", "--registered", "--to", "a@example.org", "--body",
                                         "x",    "--spool-dir",  "queue"};
  const CommandRun before = Run(send);
  EXPECT_EQ(before.status, EX_UNAVAILABLE);
  EXPECT_TRUE(Contains(before.err,
                       "OrvaMail.SendMail is not registered in the registry store " + StorePath()));
  EXPECT_TRUE(Contains(before.err, "run 'orvamail register' first"));

  const CommandRun registered = Run({"register"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out,
            "Registered OrvaMail.SendMail: " ORVAMAIL_SERVER_PATH " in " + StorePath() + "\n");
  EXPECT_TRUE(Contains(ReadFileOrFail(StorePath()), "@=\"" ORVAMAIL_SERVER_PATH "\""));
  EXPECT_EQ(Run(send).status, 0);
  EXPECT_EQ(Messages("queue").size(), 1u);

  const CommandRun unregistered = Run({"unregister", "--json"});
  EXPECT_EQ(unregistered.status, 0);
  EXPECT_EQ(unregistered.out, R"({"unregistered":true,"server":")" ORVAMAIL_SERVER_PATH
                              R"(","store":")" +
                                  StorePath() + "\"}\n");
  EXPECT_EQ(Run(send).status, EX_UNAVAILABLE);
}

TEST_F(RegisterCommandTest, AStoreThatCannotBeWrittenIsAClearError) {
  dir_.Write("file", "a regular file where the store's folder should be");
  const std::string unreachable = dir_.Path("file/registry.reg");
  const CommandRun run = RunOrvamail(
      {"register"},
      {.input = "", .directory = dir_.path(), .environment = {"ORVAMAIL_REGISTRY=" + unreachable}});
  EXPECT_EQ(run.status, EX_CANTCREAT);
  EXPECT_TRUE(Contains(run.err, "orvamail register: DllRegisterServer of " ORVAMAIL_SERVER_PATH
                                " failed (0x80004005 E_FAIL); check that the registry store " +
                                    unreachable + " can be written"));

  const CommandRun set = RunOrvamail(
      {"config", "set", "--post-dir", "/var/spool/x"},
      {.input = "", .directory = dir_.path(), .environment = {"ORVAMAIL_REGISTRY=" + unreachable}});
  EXPECT_EQ(set.status, EX_CANTCREAT);
  EXPECT_TRUE(Contains(set.err, "orvamail config: cannot write OutDir into the registry store " +
                                    unreachable + ": "));

  // A store with a line the runtime cannot read is never rewritten.
  WriteStore("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Broken\"=unreadable\r\n");
  const std::string before = ReadFileOrFail(StorePath());
  const CommandRun malformed = Run({"config", "set", "--post-dir", "/var/spool/x"});
  EXPECT_EQ(malformed.status, EX_CANTCREAT);
  EXPECT_TRUE(Contains(malformed.err, "the store holds lines that cannot be read"));
  EXPECT_EQ(ReadFileOrFail(StorePath()), before);
}

// The store as a new object reads it: `config` says where a send without
// --spool-dir goes, and a send goes there.
TEST_F(ConfigCommandTest, ReadsTheDirectoriesAsANewObjectDoes) {
  const std::string d = dir_.path();
  const std::string kServer = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n";
  const std::string kPost = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\r\n";
  const std::string kCommon =
      "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\Common]\r\n";
  const struct {
    const char* name;
    std::string store;
    std::string json;  // POSTDirectory up to the end
  } kCases[] = {
      {"nothing configured", "",
       R"("POSTDirectory":"","LogDirectory":"","BaseDirectory":"","queue":"","problems":[]})"},
      {"OutDir gets its slash", kPost + "\"OutDir\"=\"" + d + "post\"\r\n",
       R"("POSTDirectory":")" + d + R"(post/","LogDirectory":"","BaseDirectory":"","queue":")" + d +
           R"(post/","problems":[]})"},
      {"only BaseDirectory", kServer + "\"BaseDirectory\"=\"" + d + "base/\"\r\n",
       R"("POSTDirectory":"","LogDirectory":")" + d + R"(base/Logs/","BaseDirectory":")" + d +
           R"(base/","queue":")" + d + R"(base/Out/","problems":[]})"},
      {"a DWORD OutDir reads as empty",
       kPost + "\"OutDir\"=dword:00000001\r\n\r\n" + kCommon + "\"LogDirectory\"=\"" + d +
           "logs\"\r\n\r\n" + kServer + "\"BaseDirectory\"=\"" + d + "base\"\r\n",
       R"("POSTDirectory":"","LogDirectory":")" + d + R"(logs/","BaseDirectory":")" + d +
           R"(base/","queue":")" + d +
           R"(base/Out/","problems":["OutDir: Invalid data type for 'OutDir'"]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteStore(c.store);
    const CommandRun config = Run({"config", "--json"});
    EXPECT_EQ(config.status, 0);
    EXPECT_EQ(config.out, R"({"store":")" + StorePath() +
                              R"(","store_from":"ORVAMAIL_REGISTRY","store_exists":true,)" +
                              c.json + "\n");
    const CommandRun send = Run({"send", "--to", "a@example.org", "--body", "x", "--json"});
    const bool configured = c.json.find(R"("queue":"")") == std::string::npos;
    EXPECT_TRUE(Contains(send.out, configured ? R"("Result":0)" : R"("Result":4)"));
  }
  EXPECT_EQ(ListDirectory(d + "post").size(), 2u);
  EXPECT_EQ(ListDirectory(d + "base/Out").size(), 4u);
}

TEST_F(ConfigCommandTest, SetWritesTheStoreAndShowShowsIt) {
  EXPECT_EQ(Run({"config", "set"}).status, EX_USAGE);
  const CommandRun set =
      Run({"config", "set", "--post-dir", "spool", "--base-dir", "/srv/mail", "--log-dir", ""});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Wrote 3 values into " + StorePath() + "\n");
  const CommandRun show = Run({"config"});
  EXPECT_EQ(show.out, "Store:         " + StorePath() +
                          " (from ORVAMAIL_REGISTRY)\n"
                          "POSTDirectory: " +
                          dir_.Path("spool/") +
                          "\n"
                          "LogDirectory:  /srv/mail/Logs/\n"
                          "BaseDirectory: /srv/mail/\n"
                          "Queue:         " +
                          dir_.Path("spool/") + "\n");
}

TEST_F(QueueCommandTest, ListsTheConfiguredQueueOrANamedOne) {
  const CommandRun none = Run({"queue"});
  EXPECT_EQ(none.status, EX_CONFIG);
  EXPECT_TRUE(Contains(none.err, "no queue folder is configured in the registry store " +
                                     StorePath() + "; name one: orvamail queue DIR"));
  EXPECT_EQ(Run({"queue", "missing"}).status, EX_NOINPUT);

  ASSERT_EQ(Run({"config", "set", "--post-dir", "spool"}).status, 0);
  ASSERT_EQ(Run({"send", "--to", "ann@example.org", "--body", "x", "--priority", "3"}).status, 0);
  const std::string message = Messages("spool").at(0);
  const std::string control = ControlFiles("spool").at(0);
  const std::string size = std::to_string(ReadFileOrFail(dir_.Path("spool/" + message)).size());
  dir_.Write("spool/.leftover.tmp", "");

  const CommandRun text = Run({"queue"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, dir_.Path("spool/") + ": 1 message\n" + message + "  " + size + " bytes\n  " +
                          control +
                          "  UNLOCKED  priority 3\n    ann@example.org  Pending\n"
                          "Problems:\n  .leftover.tmp: leftover temporary file\n");
  const CommandRun json = Run({"queue", "spool", "--json"});
  EXPECT_EQ(json.out, R"({"directory":"spool/","messages":[{"name":")" + message +
                          R"(","kind":"queued","size":)" + size + R"(,"control_files":[{"name":")" +
                          control +
                          R"(","status":"UNLOCKED","priority":"3","recipients":[{"address":)"
                          R"("ann@example.org","state":"Pending"}]}]}],"problems":[{"file":)"
                          R"(".leftover.tmp","problem":"leftover temporary file"}]})"
                          "\n");
}

TEST_F(CommandHelpTest, EveryCommandExplainsItself) {
  const struct {
    std::vector<std::string> args;
    std::string usage;
  } kCases[] = {
      {{"--help"}, "Usage: orvamail COMMAND"},
      {{"send", "--help"}, "Usage: orvamail send"},
      // --help wins over anything else on the line.
      {{"send", "--body-file", "missing", "--help"}, "Usage: orvamail send"},
      {{"queue", "-h"}, "Usage: orvamail queue"},
      {{"config", "--help"}, "Usage: orvamail config"},
      {{"config", "set", "--help"}, "Usage: orvamail config set"},
      {{"register", "--help"}, "Usage: orvamail register"},
      {{"unregister", "--help"}, "Usage: orvamail unregister"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.usage);
    const CommandRun run = Run(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(c.usage, 0), 0u) << run.out;
  }
  EXPECT_EQ(Run({"--version"}).out, "orvamail " ORVAMAIL_VERSION "\n");

  const CommandRun nothing = Run({});
  EXPECT_EQ(nothing.status, EX_USAGE);
  EXPECT_EQ(nothing.err, "orvamail: no command given\nTry 'orvamail --help'.\n");
  EXPECT_EQ(Run({"mail"}).err, "orvamail: unknown command 'mail'\nTry 'orvamail --help'.\n");
  EXPECT_EQ(Run({"queue", "a", "b"}).status, EX_USAGE);
}

}  // namespace
}  // namespace orvamail::testing
