// orvamail register, unregister, config and queue, and the help and usage
// texts of every command.
#include <sys/stat.h>
#include <sys/time.h>
#include <sysexits.h>

#include <ctime>

#include "tools/command_test_support.h"

namespace orvamail::testing {
namespace {

using RegisterCommandTest = CommandTest;
using ConfigCommandTest = CommandTest;
using QueueCommandTest = CommandTest;
using CommandHelpTest = CommandTest;

// One folder and one store carry through the steps, so their order matters: the same send fails
// before register, works after it, and fails again after unregister.
TEST_F(RegisterCommandTest, TheRegisteredServerIsUsedWhenAsked) {
  // Only the store changes between the three runs of these arguments, so a change in the result
  // comes from the registration and not from the command line.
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
  // Exactly one message also shows that the first send, which ended with EX_UNAVAILABLE, put
  // nothing into the folder.
  EXPECT_EQ(Messages("queue").size(), 1u);

  // The raw strings end just before ORVAMAIL_SERVER_PATH because that macro is a string literal:
  // neighbouring literals are joined by the compiler, while StorePath() has to be added at run
  // time.
  const CommandRun unregistered = Run({"unregister", "--json"});
  EXPECT_EQ(unregistered.status, 0);
  EXPECT_EQ(unregistered.out, R"({"unregistered":true,"server":")" ORVAMAIL_SERVER_PATH
                              R"(","store":")" +
                                  StorePath() + "\"}\n");
  EXPECT_EQ(Run(send).status, EX_UNAVAILABLE);
  // Removing a registration that is not there counts as success, so a script may run unregister
  // twice. Only the text tells the two outcomes apart.
  const CommandRun again = Run({"unregister"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "Nothing to unregister: OrvaMail.SendMail is not registered in " + StorePath() + "\n");
}

// A user who may read the store but not write it is told so, and the store
// keeps its registration.
TEST_F(RegisterCommandTest, UnregisterWithoutTheRightToWriteTheStoreFails) {
  ASSERT_EQ(Run({"register"}).status, 0);
  // Mode 0755 lets another user enter the folder and read the store, but not create or replace
  // files in it. That gives the case wanted here: a store that can be read and not written.
  chmod(dir_.path().c_str(), 0755);
  const std::string before = ReadFileOrFail(StorePath());
  const CommandRun run = Run({"unregister"}, CommandSetup{.as_nobody = true});
  EXPECT_EQ(run.status, EX_CANTCREAT);
  EXPECT_TRUE(
      Contains(run.err, "left OrvaMail.SendMail registered; check that the registry store " +
                            StorePath() + " can be written"));
  EXPECT_EQ(run.out, "");
  // Comparing the full text catches a store that was cut short or partly rewritten before the
  // command gave up, which the exit status alone would not show.
  EXPECT_EQ(ReadFileOrFail(StorePath()), before);
}

TEST_F(RegisterCommandTest, AStoreThatCannotBeWrittenIsAClearError) {
  // A path that runs through a regular file fails for every user. Permission bits would not do
  // here, since root passes them and the test may run as root.
  dir_.Write("file", "a regular file where the store's folder should be");
  const std::string unreachable = dir_.Path("file/registry.reg");
  // RunOrvamail is called directly so that ORVAMAIL_REGISTRY can name the unreachable store
  // instead of the one at StorePath().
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
  // The expected text stops after the colon, which leaves the reason that follows it open.
  EXPECT_TRUE(Contains(set.err, "orvamail config: cannot write OutDir into the registry store " +
                                    unreachable + ": "));

  // A store with a line the runtime cannot read is never rewritten.
  WriteStore("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Broken\"=unreadable\r\n");
  // The broken line stands under a key that config set has no business with, and the write is
  // still refused. Byte for byte equality shows that the line was neither dropped nor repaired.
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
  // The rows fix how the queue is chosen: POSTDirectory if it is set, else "Out/" under
  // BaseDirectory, else nothing. In the last row OutDir is a DWORD, so it reads as empty, adds a
  // problem and the queue falls back to base/Out/, while the explicit LogDirectory wins over the
  // base/Logs/ that the third row gets.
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
  // The store is overwritten for each case but the folders are not emptied, so sent files pile up
  // across cases. The two counts after the loop depend on that.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteStore(c.store);
    const CommandRun config = Run({"config", "--json"});
    EXPECT_EQ(config.status, 0);
    // The folders' states are checked on their own below.
    std::string shown = config.out;
    // The cut runs from the comma before "folders" up to, but not including, the comma before
    // "problems". What is left is therefore still well-formed JSON and can be compared as a whole.
    const size_t folders = shown.find(R"(,"folders":)");
    ASSERT_NE(folders, std::string::npos);
    shown.erase(folders, shown.find(R"(,"problems":)") - folders);
    EXPECT_EQ(shown, R"({"store":")" + StorePath() +
                         R"(","store_from":"ORVAMAIL_REGISTRY","store_exists":true,)"
                         R"("store_error":null,)" +
                         c.json + "\n");
    const CommandRun send = Run({"send", "--to", "a@example.org", "--body", "x", "--json"});
    // An empty queue in the expected text means a send has nowhere to go and must report Result 4.
    // In the other cases it must report 0.
    const bool configured = c.json.find(R"("queue":"")") == std::string::npos;
    EXPECT_TRUE(Contains(send.out, configured ? R"("Result":0)" : R"("Result":4)"));
  }
  // A send leaves two files, the message and its control file. One case sends to post, which makes
  // 2, and two cases send to base/Out, which makes 4.
  EXPECT_EQ(ListDirectory(d + "post").size(), 2u);
  EXPECT_EQ(ListDirectory(d + "base/Out").size(), 4u);
}

TEST_F(ConfigCommandTest, SetWritesTheStoreAndShowShowsIt) {
  // With no value to set, the command is a usage error and not a write of nothing.
  EXPECT_EQ(Run({"config", "set"}).status, EX_USAGE);
  // The three values cover three treatments. "spool" is relative and is later shown as a full path
  // under the test's folder; "/srv/mail" gets its closing slash; the empty --log-dir still counts
  // as a written value, and LogDirectory then follows BaseDirectory to /srv/mail/Logs/.
  const CommandRun set =
      Run({"config", "set", "--post-dir", "spool", "--base-dir", "/srv/mail", "--log-dir", ""});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Wrote 3 values into " + StorePath() + "\n");
  // The folder is made after the set, which shows that set accepts a folder that does not exist
  // yet. /srv/mail is not made, and the text below expects it to be missing on the machine that
  // runs the test.
  mkdir(dir_.Path("spool").c_str(), 0755);
  const CommandRun show = Run({"config"});
  EXPECT_EQ(show.out,
            "Store:         " + StorePath() +
                " (from ORVAMAIL_REGISTRY)\n"
                "POSTDirectory: " +
                dir_.Path("spool/") +
                " (exists, writable)\n"
                "LogDirectory:  /srv/mail/Logs/ (missing; a new SendMail object creates it)\n"
                "BaseDirectory: /srv/mail/ (missing; a new SendMail object creates it)\n"
                "Queue:         " +
                dir_.Path("spool/") + " (exists, writable)\n");
  // The other user has to enter this folder to read the store and to look at spool. spool itself
  // grants that user no write access, and this is the state the last check wants to see.
  chmod(dir_.path().c_str(), 0755);
  const CommandRun nobody = Run({"config"}, CommandSetup{.as_nobody = true});
  EXPECT_TRUE(Contains(nobody.out, dir_.Path("spool/") + " (exists, NOT writable by you)\n"));
}

TEST_F(ConfigCommandTest, AStoreThatCannotBeReadIsAnError) {
  // The BaseDirectory line is well formed, yet the command still fails: one line that does not
  // parse makes the whole store unreadable, and no partial settings are accepted.
  WriteStore(
      "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n"
      "\"BaseDirectory\"=\"/srv/mail\"\r\nnot a line of a store\r\n");
  const CommandRun run = Run({"config"});
  EXPECT_EQ(run.status, EX_CONFIG);
  EXPECT_TRUE(Contains(run.err, "orvamail config: the registry store " + StorePath() +
                                    " cannot be read: it does not parse"));
  // With --json the reason goes to standard output as store_error, so a program that parses the
  // output still gets it. The exit status stays the same as for the text form.
  const CommandRun json = Run({"config", "--json"});
  EXPECT_EQ(json.status, EX_CONFIG);
  EXPECT_TRUE(Contains(json.out, R"("store_error":"it does not parse")"));
  chmod(dir_.path().c_str(), 0755);
  // The folder stays open to others and only the file is closed, so the refusal comes from the
  // store itself. The message then speaks of access and not of the line that does not parse.
  chmod(StorePath().c_str(), 0600);
  EXPECT_TRUE(Contains(Run({"config"}, CommandSetup{.as_nobody = true}).err,
                       "cannot be read: access denied"));
}

TEST_F(QueueCommandTest, ListsTheConfiguredQueueOrANamedOne) {
  const CommandRun none = Run({"queue"});
  EXPECT_EQ(none.status, EX_CONFIG);
  EXPECT_TRUE(Contains(none.err, "no queue folder is configured in the registry store " +
                                     StorePath() + "; name one: orvamail queue DIR"));
  // A named folder that does not exist is missing input, EX_NOINPUT. Having no folder to look in
  // at all is a matter of configuration, EX_CONFIG.
  EXPECT_EQ(Run({"queue", "missing"}).status, EX_NOINPUT);

  // Neither the send nor the later plain queue call names a folder, so both have to find spool
  // through the store.
  ASSERT_EQ(Run({"config", "set", "--post-dir", "spool"}).status, 0);
  ASSERT_EQ(Run({"send", "--to", "ann@example.org", "--body", "x", "--priority", "3"}).status, 0);
  // File names are made up by the send, so the expected texts are built from the names and the
  // size found on disk.
  const std::string message = Messages("spool").at(0);
  const std::string control = ControlFiles("spool").at(0);
  const std::string size = std::to_string(ReadFileOrFail(dir_.Path("spool/" + message)).size());
  // An empty temporary file is the one problem planted here. It fills the problems part of both
  // outputs and is what makes --check return 1.
  dir_.Write("spool/.leftover.tmp", "");

  const CommandRun text = Run({"queue"});
  EXPECT_EQ(text.status, 0);
  // Ages are the only parts that depend on the clock.
  EXPECT_EQ(
      text.out.find(dir_.Path("spool/") + ": 1 message\n" + message + "  " + size + " bytes  "), 0u)
      << text.out;
  EXPECT_TRUE(Contains(text.out, "s old\n  " + control + "  UNLOCKED  priority 3  start "));
  EXPECT_TRUE(Contains(text.out,
                       " ago\n    ann@example.org  Pending\n"
                       "Problems:\n  .leftover.tmp: leftover temporary file\n"));
  // A folder named on the command line is shown as it was typed, "spool/", while the configured
  // one above appears with its full path.
  const CommandRun json = Run({"queue", "spool", "--json"});
  EXPECT_TRUE(Contains(json.out, R"({"directory":"spool/","messages":[{"name":")" + message +
                                     R"(","kind":"queued","size":)" + size + R"(,"age_seconds":)"));
  EXPECT_TRUE(Contains(json.out, R"("control_files":[{"name":")" + control +
                                     R"(","status":"UNLOCKED","priority":3,"start":")"));
  EXPECT_TRUE(Contains(
      json.out, R"("recipients":[{"address":"ann@example.org","state":"Pending"}]}]}],)"
                R"("problems":[{"file":".leftover.tmp","problem":"leftover temporary file"}]})"
                "\n"));

  // For monitoring: a problem makes --check fail; filters choose messages.
  EXPECT_EQ(Run({"queue", "--check"}).status, 1);
  // The status has to match as a whole word: "locked" must not find UNLOCKED, although it is a
  // part of it.
  EXPECT_TRUE(Contains(Run({"queue", "--status", "locked"}).out, ": 0 messages\n"));
  // The message is only seconds old, so an age limit of one day filters it out. The heading is
  // still printed, with a count of 0.
  EXPECT_TRUE(Contains(Run({"queue", "--older-than", "1d"}).out, ": 0 messages\n"));
  EXPECT_TRUE(Contains(Run({"queue", "--status", "UNLOCKED"}).out, ": 1 message\n"));
  EXPECT_EQ(Run({"queue", "--older-than", "soon"}).status, EX_USAGE);
}

// The folder holds one finished send and five planted files. Three of those are leftovers past the
// age and must go; .new.tmp is too young, and notes.txt is old but does not belong to the queue.
TEST_F(QueueCommandTest, CleanRemovesOnlyWhatStoppedSendsLeftPastTheAge) {
  ASSERT_EQ(Run({"send", "--to", "ann@example.org", "--body", "x", "--spool-dir", "spool"}).status,
            0);
  const std::string id = "11111111111111111111111111111111";
  // A control file's name is its own ID, an underscore, the ID of its message and ".mail".
  const std::string locked = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA_" + id + ".mail";
  dir_.Write("spool/" + locked, "[Control]\r\nStatus=LOCKED\r\n");
  dir_.Write("spool/" + id, "bare message");
  dir_.Write("spool/.half.tmp", "");
  dir_.Write("spool/.new.tmp", "");
  dir_.Write("spool/notes.txt", "not the queue's");
  // 7200 seconds is exactly two hours, which gives the "2h 0m old" below. The text stays the same
  // for the first minute, so a slow run does not change it.
  const time_t old = time(nullptr) - 7200;
  // .new.tmp is left out and keeps its present time. notes.txt is aged on purpose, so that only
  // its name can be what saves it.
  for (const std::string& name : {locked, id, std::string(".half.tmp"), std::string("notes.txt")}) {
    const timeval times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimes(dir_.Path("spool/" + name).c_str(), times), 0);
  }
  // The list is taken after all files are in place: message, control file and five planted ones, 7
  // in all. The dry run must leave it as it is, and the real run must bring it down to 4.
  const std::vector<std::string> before = ListDirectory(dir_.Path("spool"));
  const CommandRun dry = Run({"queue", "clean", "--dry-run", "spool"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_TRUE(Contains(dry.out, "Would remove " + locked + " (LOCKED control file, 2h 0m old)\n"));
  EXPECT_EQ(ListDirectory(dir_.Path("spool")), before);

  const CommandRun clean = Run({"queue", "clean", "spool"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_TRUE(Contains(clean.out, "Removed .half.tmp (temporary file"));
  EXPECT_TRUE(Contains(clean.out, "Removed " + id + " (message without its .mbx name"));
  std::vector<std::string> after = ListDirectory(dir_.Path("spool"));
  EXPECT_EQ(after.size(), before.size() - 3);
  // The finished send keeps both of its files, so cleaning has not broken up a message that is
  // still waiting.
  EXPECT_EQ(Messages("spool").size(), 1u);
  EXPECT_EQ(ControlFiles("spool").size(), 1u);
  // An age of 0 lets the clean take the temporary file that the default age had spared a moment
  // before.
  EXPECT_TRUE(Contains(Run({"queue", "clean", "--older-than", "0", "spool", "--json"}).out,
                       R"("removed":[{"file":".new.tmp","kind":"temporary file","age_seconds":)"));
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
      {{"help"}, "Usage: orvamail COMMAND"},
      {{"help", "send"}, "Usage: orvamail send"},
      {{"help", "config"}, "Usage: orvamail config"},
  };
  // rfind with position 0 can match only at the start, so the usage line has to be the first thing
  // printed. Help goes to standard output with status 0 because it was asked for.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.usage);
    const CommandRun run = Run(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(c.usage, 0), 0u) << run.out;
  }
  // --version too wins wherever it stands, in every command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"-V"},
                                               {"send", "--to", "x", "--version"},
                                               {"queue", "clean", "-V"},
                                               {"config", "set", "--version"},
                                               {"unregister", "--version"}}) {
    const CommandRun run = Run(args);
    EXPECT_EQ(run.status, 0) << args.back();
    EXPECT_EQ(run.out, "orvamail " ORVAMAIL_VERSION "\n");
  }
  // Asking for help on an unknown command is an error and does not fall back to the general help.
  EXPECT_EQ(Run({"help", "mail"}).status, EX_USAGE);

  // Unlike --help, an empty command line is a mistake: the message goes to standard error and only
  // points to the help.
  const CommandRun nothing = Run({});
  EXPECT_EQ(nothing.status, EX_USAGE);
  EXPECT_EQ(nothing.err, "orvamail: no command given\nTry 'orvamail --help'.\n");
  EXPECT_EQ(Run({"mail"}).err, "orvamail: unknown command 'mail'\nTry 'orvamail --help'.\n");
  // queue takes at most one folder, so a second one is refused and not ignored.
  EXPECT_EQ(Run({"queue", "a", "b"}).status, EX_USAGE);
}

}  // namespace
}  // namespace orvamail::testing
