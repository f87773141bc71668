// orvamail send, single messages: every member as an option, the outcome and
// its exit status, and bad input refused before anything is queued.
#include <sys/stat.h>
#include <sysexits.h>

#include <algorithm>

#include "tools/command_test_support.h"

namespace orvamail::testing {
namespace {

using SendCommandTest = CommandTest;

// Works for files and folders alike. A stat failure for whatever reason reads as absent, so
// EXPECT_FALSE(Exists(...)) also passes when a parent folder is missing.
bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Two recipients in two domains give one message file and two control files.
// EveryOptionReachesItsMember shows the other side: two recipients at example.org share one
// control file.
TEST_F(SendCommandTest, QueuesOneMessageAndPrintsTheOutcome) {
  const CommandRun run =
      Run({"send", "--from", "sender@example.org", "--to", "ann@example.org, bob@example.net",
           "--subject", "Hello", "--body", "Hello there.", "--spool-dir", "queue"});
  // An ASSERT, not an EXPECT: the steps below index into the queue's files, and after a failed
  // send there may be none. Streaming run.err puts the command's own explanation into the test
  // log.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> messages = Messages("queue");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(ControlFiles("queue").size(), 2u);
  const std::string message = ReadFileOrFail(dir_.Path("queue/" + messages[0]));
  EXPECT_TRUE(Contains(message, "Subject: Hello\r\n"));
  // The size is compared with the length of the file read back, because a generated message has no
  // fixed length to write down here. The whole output is compared, so an extra line would fail
  // too.
  EXPECT_EQ(run.out, "Result: 0\nResultString: Success\nStoredMessageSize: " +
                         std::to_string(message.size()) + "\n");

  const CommandRun json =
      Run({"send", "--to", "ann@example.org", "--body", "x", "--spool-dir", "queue", "--json"});
  EXPECT_EQ(json.status, 0);
  // Just the start of the object is compared, up to the colon of StoredMessageSize, since the
  // number after it depends on the generated message.
  EXPECT_TRUE(Contains(json.out, R"({"Result":0,"ResultString":"Success","StoredMessageSize":)"));
}

TEST_F(SendCommandTest, EveryOptionReachesItsMember) {
  dir_.Write("data.txt", "attached text\n");
  dir_.Write("inner.eml", "Subject: inner\r\n\r\nInner body.\r\n");
  dir_.Write("html.html", "<p>Hello</p>");
  // The first line alone is the password. The control file must hold "AuthPassword=s3cret"
  // directly followed by CRLF, which fails if the second line or the LF is taken along.
  dir_.Write("password", "s3cret\nnot part of it\n");
  const CommandRun run = Run({"send",
                              "--from",
                              "sender@example.org",
                              "--smtp-to",
                              "first@example.org",
                              "--to",
                              "second@example.org",
                              "--subject",
                              "Hi",
                              "--header",
                              "X-Custom:  value: with colon",
                              "--body",
                              "aaaa bbbb cccc dddd eeee ffff gggg hhhh",
                              "--word-wrap",
                              "20",
                              "--html-file",
                              "html.html",
                              "--attach",
                              "data.txt:text/plain",
                              "--embed",
                              "inner.eml",
                              "--token",
                              "name=Ann Lee",
                              "--priority",
                              "2",
                              "--mx",
                              "mx.example.org",
                              "--fail-to",
                              "fail@example.org",
                              "--warn-to",
                              "warn@example.org",
                              "--host-name",
                              "client.example.org",
                              "--auth-user",
                              "mailer",
                              "--auth-pass-file",
                              "password",
                              "--save-copy",
                              "saved",
                              "--log",
                              "--spool-dir",
                              "queue"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<std::string> controls = ControlTexts("queue");
  // The --smtp-to and --to recipients are both at example.org, so one control file carries the two
  // Pending lines and controls[0] is the one to search.
  ASSERT_EQ(controls.size(), 1u);
  // Most values must appear as given, each ended by CRLF so that a longer value does not match.
  // The token value changes on its way: the blank in "Ann Lee" is stored as a plus sign.
  for (const char* line :
       {"Priority=2\r\n", "SMTPFrom=sender@example.org\r\n", "MX=mx.example.org\r\n",
        "FailTo=fail@example.org\r\n", "WarnTo=warn@example.org\r\n",
        "HostName=client.example.org\r\n", "AuthUser=mailer\r\n", "AuthPassword=s3cret\r\n",
        "name=Ann+Lee\r\n", "first@example.org=Pending\r\n", "second@example.org=Pending\r\n"}) {
    EXPECT_TRUE(Contains(controls[0], line));
  }
  const std::string message = ReadFileOrFail(dir_.Path("queue/" + Messages("queue")[0]));
  // The custom header is split at its first colon and loses the extra blank, while the second
  // colon stays in the value. For --word-wrap 20, "aaaa bbbb cccc dddd " is four times five
  // characters, exactly 20 with its trailing blank, so the break falls after that blank and "eeee"
  // starts the next line.
  for (const char* part :
       {"Subject: Hi\r\n", "X-Custom: value: with colon\r\n", "<p>Hello</p>",
        "Content-type: text/plain; name=\"data.txt\"", "Content-Type: message/rfc822",
        "Inner body.", "aaaa bbbb cccc dddd \r\neeee ffff gggg hhhh\r\n"}) {
    EXPECT_TRUE(Contains(message, part));
  }
  const std::vector<std::string> saved = ListDirectory(dir_.Path("saved"));
  ASSERT_EQ(saved.size(), 1u);
  // rfind with start position 0 can match nowhere but at the beginning, so this is a prefix test.
  // The rest of the saved copy's name is left open.
  EXPECT_EQ(saved[0].rfind("Orva-", 0), 0u);
}

// Covers two ways of queueing that differ from the usual pair of message and control file: a
// single file for the whole mail, and a message taken from a file exactly as written.
TEST_F(SendCommandTest, MailFileOnlyAndRawFileModes) {
  ASSERT_EQ(Run({"send", "--to", "a@example.org", "--body", "x", "--mail-file-only", "--spool-dir",
                 "only"})
                .status,
            0);
  const std::vector<std::string> only = ListDirectory(dir_.Path("only"));
  // The whole folder is listed, not just the messages, so a control file written beside the mail
  // file would fail here.
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].size(), 37u);  // 32 digits and ".mail"

  // The text already has its closing line with a single dot. Comparing the queued file with all of
  // raw shows that no header is added and that the dot is neither doubled nor followed by another
  // one.
  const std::string raw = "Subject: finished\r\n\r\nAs it stands.\r\n.\r\n";
  dir_.Write("finished.eml", raw);
  const CommandRun run = Run({"send", "--to", "a@example.org", "--email-file", "finished.eml",
                              "--delete-mail-file", "--spool-dir", "raw"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileOrFail(dir_.Path("raw/" + Messages("raw")[0])), raw);
  // The source file goes away once the send has succeeded. The dry run further down uses the same
  // option and expects its file to stay.
  EXPECT_FALSE(Exists(dir_.Path("finished.eml")));
}

// "-" reads the password from standard input, which is free because the body comes from --body.
// The line ends in CRLF here: a CR left in the value would give "from stdin", CR, CR, LF in the
// control file and miss the expected text. The blank stays a blank, unlike in a token.
TEST_F(SendCommandTest, PasswordFromStandardInput) {
  ASSERT_EQ(Run({"send", "--to", "a@example.org", "--body", "x", "--auth-pass-file", "-",
                 "--spool-dir", "queue"},
                "from stdin\r\nsecond line\n")
                .status,
            0);
  EXPECT_TRUE(Contains(ControlTexts("queue").at(0), "AuthPassword=from stdin\r\n"));
}

TEST_F(SendCommandTest, ExitStatusFollowsTheResultCode) {
  // A regular file in the place of a parent folder makes creating "file/queue" and "file/saved"
  // fail even for root, whom folder permissions would not stop.
  dir_.Write("file", "a regular file where a folder should be");
  const struct {
    std::vector<std::string> args;
    int result;
    // Result 4 and Result 6 both end in EX_CANTCREAT, so the exit status cannot tell a bad queue
    // folder from a bad folder for copies. The Result number in the output does.
    int status;
  } kCases[] = {
      {{"--to", "a@example.org"}, 1, EX_DATAERR},
      {{"--email-file", "missing.eml", "--to", "a@example.org"}, 2, EX_NOINPUT},
      {{"--body", "x"}, 3, EX_NOUSER},
      {{"--body", "x", "--to", "a@example.org", "--spool-dir", "file/queue"}, 4, EX_CANTCREAT},
      {{"--body", "x", "--to", "a@example.org", "--save-copy", "file/saved"}, 6, EX_CANTCREAT},
  };
  for (const auto& c : kCases) {
    // The case's arguments go after the common ones, and the case for Result 4 gives --spool-dir a
    // second time. It gets its result because the later value counts.
    std::vector<std::string> args = {"send", "--spool-dir", "queue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const CommandRun run = Run(args);
    EXPECT_EQ(run.status, c.status);
    // The number is expected on standard output and again on standard error. The line break after
    // it here, and the colon in the next check, keep 1 from matching a longer number.
    EXPECT_TRUE(Contains(run.out, "Result: " + std::to_string(c.result) + "\n"));
    EXPECT_TRUE(Contains(run.err, "orvamail send: Result " + std::to_string(c.result) + ": "));
  }
}

TEST_F(SendCommandTest, BadInputIsRefusedBeforeAnythingIsQueued) {
  dir_.Write("latin1.txt",
             "line one\nGr\xFC\xDF"
             "e\n");
  // This file exists and can be read but is no shared library, so the case that names it fails at
  // loading and not at finding the file.
  dir_.Write("not-a-library.so", "text");
  dir_.Write("people.csv", "email\na@example.org\n");
  mkdir(dir_.Path("folder").c_str(), 0755);
  // Many cases conflict with the common arguments set up in the loop, which already give --to and
  // read the body from standard input: "--body again", "--csv", "-t" and "--auth-pass-file -" are
  // refused for that reason. Character positions in address messages count from 1. In "a@@b.org"
  // the second "@" is character 3; in "root@localhost" the domain starts at character 6, after
  // four letters and the "@".
  const struct {
    std::vector<std::string> args;
    int status;
    // The text expected after "orvamail send: ". A line break in a bad address is shown as a
    // backslash and "n", so it cannot split the message over two lines.
    std::string message;
  } kCases[] = {
      {{"--frm", "x"}, EX_USAGE, "unknown or ambiguous option '--frm'"},
      {{"--json=yes"}, EX_USAGE, "option '--json=yes' takes no value"},
      {{"--from"}, EX_USAGE, "option '--from' needs a value"},
      {{"stray"}, EX_USAGE, "unexpected argument 'stray'"},
      {{"--auth-pass", "secret"},
       EX_USAGE,
       "the password is never taken from the command line, where other users can read it"},
      {{"--body-file", "-", "--auth-pass-file", "-"},
       EX_USAGE,
       "standard input can feed only one option, and --body-file reads it"},
      {{"--header", "NoColon"}, EX_USAGE, "--header takes 'Name: value', not 'NoColon'"},
      {{"--header", "Bad Name: x"}, EX_USAGE, "the header name 'Bad Name' is not valid"},
      {{"--subject", "two\nlines"}, EX_USAGE, "--subject cannot hold a line break"},
      {{"--token", "=x"}, EX_USAGE, "--token takes NAME=VALUE"},
      {{"--priority", "high"}, EX_USAGE, "--priority takes a whole number, not 'high'"},
      {{"--body", "again"}, EX_USAGE, "--body and --body-file both give the same text"},
      {{"--server", "x.so", "--registered"},
       EX_USAGE,
       "--server and --registered choose two different servers"},
      {{"--csv", "people.csv"},
       EX_USAGE,
       "with --csv the recipients come from the CSV file, not from --to, --cc, --bcc or "
       "--smtp-to"},
      {{"--to", "a@@b.org"}, EX_DATAERR, "--to: 'a@@b.org' has a second '@' at character 3"},
      {{"--to", "a@x.org\nevil@y.org"},
       EX_DATAERR,
       "--to: 'a@x.org\\nevil@y.org' holds a line break at character 8"},
      {{"-c", "b@x.org, a@"},
       EX_DATAERR,
       "--cc: 'b@x.org, a@' has an address with nothing after '@'"},
      {{"-b", "root@localhost"},
       EX_DATAERR,
       "--bcc: 'root@localhost' has a domain without a dot at character 6"},
      {{"--header", "Bcc: Ann <a@x.org"},
       EX_DATAERR,
       "--header Bcc: 'Ann <a@x.org' has a '<' without '>' at character 5"},
      {{"-r", "a@x.org, b@x.org"}, EX_USAGE, "--from takes one address, not 2"},
      {{"--reply-to", "\"Lee, Ann <a@x.org>"},
       EX_DATAERR,
       "--reply-to: '\"Lee, Ann <a@x.org>' has a quote that is not closed at character 1"},
      {{"--spool-dir", ""}, EX_USAGE, "--spool-dir needs a folder"},
      {{"-t"}, EX_USAGE, "standard input can feed only one option, and --body-file reads it"},
      {{"--csv-to", "mail"}, EX_USAGE, "--csv-to needs --csv"},
      {{"--attach", "missing.bin"},
       EX_NOINPUT,
       "cannot read attachment 'missing.bin': No such file or directory"},
      {{"--attach", "folder"}, EX_NOINPUT, "cannot read attachment 'folder': not a regular file"},
      {{"--embed", "missing.eml"}, EX_NOINPUT, "cannot read embedded message 'missing.eml'"},
      {{"--auth-pass-file", "missing"}, EX_NOINPUT, "cannot read password file 'missing'"},
      {{"--html-file", "latin1.txt"},
       EX_DATAERR,
       "'latin1.txt' is not valid UTF-8 (line 2, byte 12)"},
      {{"--subject",
        "Gr\xFC\xDF"
        "e"},
       EX_DATAERR,
       "the value of --subject is not valid UTF-8"},
      {{"--server", "not-a-library.so"}, EX_UNAVAILABLE, "cannot load the server"},
  };
  for (const auto& c : kCases) {
    // A command line that would queue a message if nothing were added, so the refusal comes from
    // the case's own arguments. They are appended last, which lets "--from" stand at the end
    // without a value.
    std::vector<std::string> args = {"send", "--to",        "a@example.org", "--body-file",
                                     "-",    "--spool-dir", "queue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const CommandRun run = Run(args, "body text");
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(Contains(run.err, "orvamail send: " + c.message));
    // Compares two truths, so it checks both directions: a usage error must point to the help, and
    // an error in the data or a file must not.
    EXPECT_EQ(Contains(run.err, "Try 'orvamail send --help'."), c.status == EX_USAGE);
    EXPECT_EQ(run.out, "");
    // The folder is shared by all cases and must not even be created. If one case did create it,
    // the cases after it would fail here as well, so the first failure is the one to look at.
    EXPECT_FALSE(Exists(dir_.Path("queue")));
  }
}

TEST_F(SendCommandTest, HeadersAndRecipientsAsTheMailToolsMakeThem) {
  const CommandRun run =
      Run({"send", "-s", "Gr\u00fc\u00dfe", "-r", "Ann Lee <ann@example.org>", "--to",
           "Bob <bob@example.net>, \"Lee, Cy\" <cy@example.net>", "-c",
           "Zo\u00eb <zoe@example.org>", "-b", "hidden@example.net", "--header",
           "Bcc: also-hidden@example.net", "--reply-to", "r@example.org", "--spool-dir", "queue"},
          "Body from standard input.\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string message = ReadFileOrFail(dir_.Path("queue/" + Messages("queue").at(0)));
  // Finding the text at position 0 fixes the start of the message: From comes first and the
  // headers follow in this order, whatever the order of the options. A name or subject outside
  // ASCII becomes an encoded word, while the address beside it stays plain.
  EXPECT_EQ(message.find("From: Ann Lee <ann@example.org>\r\n"
                         "To: Bob <bob@example.net>, \"Lee, Cy\" <cy@example.net>\r\n"
                         "Cc: =?UTF-8?B?Wm/Dqw==?= <zoe@example.org>\r\n"
                         "Reply-To: r@example.org\r\n"
                         "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
                         "Message-ID: <"),
            0u)
      << message;
  EXPECT_TRUE(Contains(message, "Body from standard input."));
  // One search covers both blind recipients, the one from -b and the one from a Bcc given through
  // --header, since "also-hidden" contains "hidden". They must still be delivered to, which the
  // control files show below.
  EXPECT_FALSE(Contains(message, "hidden"));
  // The recipients belong to two domains and so to different control files. Joining the texts
  // spares the test from knowing which file holds which line. SMTPFrom is the bare address,
  // without the name given in -r.
  std::string controls;
  for (const std::string& text : ControlTexts("queue")) controls += text;
  for (const char* line :
       {"SMTPFrom=ann@example.org\r\n", "bob@example.net=Pending\r\n", "cy@example.net=Pending\r\n",
        "zoe@example.org=Pending\r\n", "hidden@example.net=Pending\r\n",
        "also-hidden@example.net=Pending\r\n"}) {
    EXPECT_TRUE(Contains(controls, line));
  }

  // The user's own lines stand instead of the defaults; two sends never
  // share a Message-ID.
  ASSERT_EQ(
      Run({"send", "--to", "a@example.org", "--from", "b@example.org", "--header", "to: list:;",
           "--header", "Message-ID: <given@example.org>", "--body", "x", "--spool-dir", "own"})
          .status,
      0);
  const std::string own = ReadFileOrFail(dir_.Path("own/" + Messages("own").at(0)));
  // The header was given as "to" in lower case and still displaces the To line made from --to, so
  // header names are matched without regard to case.
  EXPECT_FALSE(Contains(own, "To: a@example.org"));
  EXPECT_TRUE(Contains(own, "\r\nMessage-ID: <given@example.org>\r\n"));
  // Adds a second message to the folder that holds the one sent at the top of this test, so that
  // the loop below finds two Message-IDs to compare.
  ASSERT_EQ(Run({"send", "--to", "a@example.org", "--body", "x", "--spool-dir", "queue"}).status,
            0);
  std::vector<std::string> ids;
  for (const std::string& name : Messages("queue")) {
    const std::string text = ReadFileOrFail(dir_.Path("queue/" + name));
    const size_t at = text.find("Message-ID: <");
    ASSERT_NE(at, std::string::npos);
    // Cuts from the header name up to, but not including, the CR that ends the line, so the
    // strings compared are the two complete header lines.
    ids.push_back(text.substr(at, text.find('\r', at) - at));
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(SendCommandTest, FinishedMessageAsSendmailTakesIt) {
  // The input has LF line ends, a Bcc folded over two lines and a body line that is a single dot.
  // That dot must not end the input, since "end" comes after it.
  const std::string input =
      "To: Ann <ann@example.org>\n"
      "Bcc: secret@example.net,\n"
      "  other@example.net\n"
      "Subject: hi\n"
      "\n"
      "body\n"
      ".\n"
      "end\n";
  const CommandRun run = Run({"send", "-t", "-f", "me@example.org", "--spool-dir", "queue"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string message = ReadFileOrFail(dir_.Path("queue/" + Messages("queue").at(0)));
  // The input has no From, so one is made from -f and put in front, followed by a generated Date.
  EXPECT_EQ(message.find("From: me@example.org\r\nDate: "), 0u) << message;
  EXPECT_TRUE(Contains(message, "\r\nMessage-ID: <"));
  // To and Subject must be direct neighbours, which shows that both lines of the folded Bcc are
  // gone. LF has become CRLF, the dot in the body is doubled as SMTP asks, and a closing line with
  // one dot is added.
  EXPECT_TRUE(Contains(message,
                       "\r\nTo: Ann <ann@example.org>\r\nSubject: hi\r\n\r\nbody\r\n"
                       "..\r\nend\r\n.\r\n"));
  EXPECT_FALSE(Contains(message, "secret"));
  std::string controls;
  for (const std::string& text : ControlTexts("queue")) controls += text;
  for (const char* line : {"ann@example.org=Pending", "secret@example.net=Pending",
                           "other@example.net=Pending", "SMTPFrom=me@example.org"}) {
    EXPECT_TRUE(Contains(controls, line));
  }

  dir_.Write("own.eml", "From: Ann <ann@example.org>\r\nTo: b@example.org\r\n\r\nx\r\n");
  ASSERT_EQ(Run({"send", "--read-message", "own.eml", "--spool-dir", "own"}).status, 0);
  // Without -f the envelope sender is taken from the message's own From line, reduced to the bare
  // address.
  EXPECT_TRUE(Contains(ControlTexts("own").at(0), "SMTPFrom=ann@example.org\r\n"));

  dir_.Write("bad.eml", "Subject: none\n\nno recipient\n");
  dir_.Write("worse.eml", "To: a@@example.org\n\nx\n");
  // The last case uses bad.eml, which has no recipient either. The expected usage error shows that
  // an option in conflict with a finished message is reported ahead of what is wrong in that
  // message.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } kCases[] = {
      {{"--read-message", "bad.eml"},
       EX_DATAERR,
       "'bad.eml' names no recipient in a To, Cc or Bcc line"},
      {{"--read-message", "worse.eml"},
       EX_DATAERR,
       "'worse.eml' line 1 (To): 'a@@example.org' has a second '@' at character 3"},
      {{"--read-message", "bad.eml", "--subject", "x"},
       EX_USAGE,
       "-t and --read-message queue a finished message as it is; --subject cannot change it"},
  };
  for (const auto& c : kCases) {
    // A folder name of its own: "queue" and "own" exist by now from the sends above, so their
    // absence could not be checked.
    std::vector<std::string> args = {"send", "--spool-dir", "refused"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun refused = Run(args);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_TRUE(Contains(refused.err, "orvamail send: " + c.message));
    EXPECT_FALSE(Exists(dir_.Path("refused")));
  }
}

TEST_F(SendCommandTest, DryRunPrintsWhatWouldBeQueuedAndQueuesNothing) {
  dir_.Write("keep.eml", "Subject: kept\r\n\r\nx\r\n.\r\n");
  const CommandRun run = Run({"send", "--to", "a@example.org", "-s", "Test", "--body", "Hi",
                              "--save-copy", "saved", "--spool-dir", "queue", "--dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The listing starts with the message, and the control file follows under its own heading.
  EXPECT_EQ(run.out.find("==> message "), 0u) << run.out;
  EXPECT_TRUE(Contains(run.out, "Subject: Test\r\n"));
  EXPECT_TRUE(Contains(run.out, ".mail <==\n[Control]\r\nStatus=UNLOCKED"));
  EXPECT_TRUE(Contains(run.out, "a@example.org=Pending"));
  // The line break in front requires the result to start a line of its own after the listed files.
  EXPECT_TRUE(Contains(run.out, "\nResult: 0\n"));
  EXPECT_FALSE(Exists(dir_.Path("queue")));
  // A dry run must leave out the side effects as well: no copy is saved even though --save-copy
  // asks for one.
  EXPECT_FALSE(Exists(dir_.Path("saved")));

  const CommandRun json = Run({"send", "--to", "a@example.org", "--email-file", "keep.eml",
                               "--delete-mail-file", "--print", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, R"(,"files":[{"name":")"));
  // In a raw string the backslashes are literal, so this expects the message's CR and LF as JSON
  // escapes and not as real line breaks.
  EXPECT_TRUE(Contains(json.out, R"(.mbx","text":"Subject: kept\r\n\r\nx\r\n.\r\n"},)"));
  // --delete-mail-file was given, but nothing has been queued that could replace the file, so it
  // must survive.
  EXPECT_TRUE(Exists(dir_.Path("keep.eml")));
}

TEST_F(SendCommandTest, OutputThatCannotBeWrittenAndFileSizeLimits) {
  // Shared by the tests of standard output. On Linux, /dev/full lets itself be opened and fails
  // each write with "No space left on device", so the error shows up when the output is written.
  const std::vector<std::string> send = {"send", "--to",        "a@example.org", "--body",
                                         "x",    "--spool-dir", "queue"};
  const CommandRun full = Run(send, CommandSetup{.output_path = "/dev/full"});
  EXPECT_EQ(full.status, EX_IOERR);
  EXPECT_TRUE(Contains(full.err, "orvamail: cannot write the output: No space left on device"));
  // Help texts and the configuration listing go through other commands than send, and they too
  // must report lost output in their exit status.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"queue", "--help"}, {"config", "--json"}}) {
    EXPECT_EQ(Run(args, CommandSetup{.output_path = "/dev/full"}).status, EX_IOERR) << args[0];
  }

  // A write past RLIMIT_FSIZE fails the send instead of killing the command.
  const CommandRun limited = Run({"send", "--to", "a@example.org", "--body",
                                  std::string(100000, 'x'), "--spool-dir", "limited"},
                                 CommandSetup{.file_size_limit = 4096});
  // By default SIGXFSZ ends a process that writes past the limit, so signal 0 shows that the
  // command survived it. The body of 100000 bytes is far above the limit of 4096, yet below the
  // 128 KiB that Linux commonly allows for one argument.
  EXPECT_EQ(limited.signal, 0);
  EXPECT_EQ(limited.status, EX_SOFTWARE) << limited.err;
  EXPECT_TRUE(Contains(limited.out, "Result: -1\n"));
  // The message that was cut short must not stay in the queue, where it could pass for a complete
  // one.
  EXPECT_TRUE(Messages("limited").empty());
}

TEST_F(SendCommandTest, AttachmentTypesFromMimeTypesQuietAndVerbose) {
  // The file is found through HOME, which the run below points at the test's folder. It lists
  // "rpt" in lower case while the attachment is "q3.RPT", so extensions are matched without regard
  // to case.
  dir_.Write(".mime.types", "# the user's own\napplication/x-report  rpt REPORT\n");
  dir_.Write("q3.RPT", "figures");
  dir_.Write("photo.png", "not really a picture");
  dir_.Write("notes", "no extension");
  const CommandRun run =
      Run({"send", "--to", "a@example.org", "--body", "x", "-a", "q3.RPT", "-a", "photo.png", "-a",
           "notes", "-a", "photo.png:image/x-mine", "--spool-dir", "queue", "--quiet"},
          CommandSetup{.environment = {"HOME=" + dir_.path()}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Read before the verbose run below, which puts a second message into the same folder; until
  // then the first entry is the only one.
  const std::string message = ReadFileOrFail(dir_.Path("queue/" + Messages("queue").at(0)));
  // Four ways to a type: from the user's file, from the extension "png", which that file does not
  // list, the general fallback for a name without extension, and a type given after the colon. The
  // last wins over the extension, as photo.png is attached once each way.
  for (const char* type : {"Content-type: application/x-report; name=\"q3.RPT\"",
                           "Content-type: image/png; name=\"photo.png\"",
                           "Content-type: application/octet-stream; name=\"notes\"",
                           "Content-type: image/x-mine; name=\"photo.png\""}) {
    EXPECT_TRUE(Contains(message, type));
  }

  const CommandRun verbose =
      Run({"send", "--to", "a@example.org", "--body", "x", "--spool-dir", "queue", "-v"});
  // The calls are traced on standard error, so standard output still carries the result as it does
  // without -v.
  EXPECT_TRUE(Contains(verbose.err, "orvamail send: ISendMail::AddRecipients\n"));
  EXPECT_TRUE(Contains(verbose.err, "orvamail send: ISendMail::SendMail\n"));
  EXPECT_TRUE(Contains(verbose.out, "Result: 0\n"));
  const CommandRun failed = Run({"send", "--to", "a@example.org", "--quiet"});
  EXPECT_EQ(failed.status, EX_DATAERR);
  // --quiet silences the result on standard output but not the reason for a failure. The send
  // fails with Result 1 because it has no body.
  EXPECT_TRUE(Contains(failed.err, "orvamail send: Result 1: "));
}

}  // namespace
}  // namespace orvamail::testing
