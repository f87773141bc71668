// orvamail send --csv: one message per row, tokens from the columns, and a
// report of the rows that failed, which never stop the others.
#include <sys/stat.h>
#include <sysexits.h>

#include <algorithm>

#include "tools/command_test_support.h"

namespace orvamail::testing {
namespace {

using MailMergeCommandTest = CommandTest;

// The queue folder is relative, so it lands in the working folder where Messages and ControlTexts
// look for it.
const std::vector<std::string> kMergeOptions = {
    "--from", "news@example.org", "--subject",   "Hello",
    "--body", "Dear reader,",     "--spool-dir", "queue"};

// The extra arguments come after the shared ones, so a test may also repeat an option, as one
// below does with --spool-dir.
std::vector<std::string> Merge(std::vector<std::string> extra) {
  std::vector<std::string> args = {"send"};
  args.insert(args.end(), kMergeOptions.begin(), kMergeOptions.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Counts the texts that hold the part, not its occurrences: a text holding it twice counts once.
size_t CountHolding(const std::vector<std::string>& texts, const std::string& part) {
  return std::count_if(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(MailMergeCommandTest, OneMessagePerRowAndAReportOfTheRowsThatFailed) {
  dir_.Write("people.csv",
             "email,name,city\r\n"
             "ann@example.org,Ann,\"Paris, FR\"\r\n"
             "bob@example.net,\"Bob \"\"B\"\"\",Rome\r\n"
             "a short row\r\n"
             ",Nobody,Oslo\r\n"
             "cid@example.com,\"Cid\r\nSecond line\",Bern\r\n");
  const CommandRun run = Run(Merge({"--csv", "people.csv"}));
  EXPECT_EQ(run.status, EX_DATAERR);  // the first failed row's
  // The summary goes to standard output and the progress lines to standard error, so each stream
  // is compared whole.
  EXPECT_EQ(run.out,
            "5 rows: 3 queued, 2 failed\n"
            "  row 3 (line 4): 1 field where the header row has 3\n"
            "  row 4 (line 5): column 'email': '' holds no address\n");
  EXPECT_EQ(run.err,
            "[1/5] ann@example.org: Success\n"
            "[2/5] bob@example.net: Success\n"
            "[3/5] row 3: FAILED: 1 field where the header row has 3\n"
            "[4/5] row 4: FAILED: column 'email': '' holds no address\n"
            "[5/5] cid@example.com: Success\n");

  EXPECT_EQ(Messages("queue").size(), 3u);
  const std::vector<std::string> controls = ControlTexts("queue");
  ASSERT_EQ(controls.size(), 3u);
  // Each row's columns, and only its own, are its tokens.
  for (const char* token : {"name=Ann\r\ncity=Paris%2C+FR\r\n", "name=Bob+%22B%22\r\ncity=Rome\r\n",
                            "name=Cid%0D%0ASecond+line\r\ncity=Bern\r\n"}) {
    // Token values are form-encoded: a space becomes '+', a comma %2C, a quote %22 and a line
    // break %0D%0A. Exactly one match per token shows that no row's values leaked into another
    // message.
    EXPECT_EQ(CountHolding(controls, token), 1u) << token;
  }
  EXPECT_EQ(CountHolding(controls, "ann@example.org=Pending"), 1u);
  // The section heading before the address and the empty line after it prove that this row's
  // message has no other recipient.
  EXPECT_EQ(CountHolding(controls, "[Recipients]\r\nbob@example.net=Pending\r\n\r\n"), 1u);
  EXPECT_EQ(CountHolding(controls, "SMTPFrom=news@example.org\r\n"), 3u);
}

// The option says "address" and the header "Address", so the column is found regardless of case,
// while the token keeps the header's spelling, "Name". The "-" takes the rows from standard input.
TEST_F(MailMergeCommandTest, AnotherRecipientColumnFromStandardInputWithJson) {
  const CommandRun run = Run(Merge({"--csv", "-", "--csv-to", "address", "--json"}),
                             "Name,Address\nAnn,ann@example.org\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // The expected text stops before the stored size, whose value this test does not fix.
  EXPECT_TRUE(Contains(run.out, R"({"rows":1,"queued":1,"failed":0,"not_sent":0,"stopped":null,)"
                                R"("results":[{"row":1,"line":2,)"
                                R"("to":"ann@example.org","queued":true,"Result":0,)"
                                R"("ResultString":"Success","StoredMessageSize":)"));
  EXPECT_TRUE(Contains(ControlTexts("queue").at(0), "[Tokens]\r\nName=Ann\r\n"));
}

// Each case has a header that cannot serve: missing, without the recipient column, with a nameless
// or repeated column, malformed, or with a name that a control file cannot hold as a key. "Name"
// and "NAME" count as the same column.
TEST_F(MailMergeCommandTest, AHeaderRowThatCannotBeUsedStopsBeforeAnySend) {
  const struct {
    std::string csv;
    std::string message;
  } kCases[] = {
      {"", "people.csv: there is no header row"},
      {"name,city\nAnn,Paris\n",
       "people.csv: the header row has no column 'email' for the recipients (name another one "
       "with --csv-to)"},
      {"email,,city\na@example.org,x,y\n", "people.csv: column 2 of the header row has no name"},
      {"email,Name,NAME\na@example.org,x,y\n",
       "people.csv: the header row names column 'NAME' twice"},
      {"\"email\nname\n",
       "people.csv: header row: the quoted field opened on line 1 is never "
       "closed"},
      {"email,a=b\nx@example.org,1\n",
       "people.csv: column 'a=b' cannot name a token: a control-file key cannot start with '[' "
       "or ';' or hold '=' or a line break"},
      {"email,[Recipients]\nx@example.org,1\n", "column '[Recipients]' cannot name a token"},
      {"email,;note\nx@example.org,1\n", "column ';note' cannot name a token"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.csv);
    dir_.Write("people.csv", c.csv);
    const CommandRun run = Run(Merge({"--csv", "people.csv"}));
    EXPECT_EQ(run.status, EX_DATAERR);
    EXPECT_TRUE(Contains(run.err, c.message));
    EXPECT_EQ(run.out, "");
    // stat must fail: the queue folder was not even created, which shows more than an empty
    // listing would, because ListDirectory also returns nothing for a missing folder.
    struct stat status {};
    EXPECT_NE(stat(dir_.Path("queue").c_str(), &status), 0);
  }
}

// Combines a UTF-16 file, a semicolon delimiter, a start row and a rejects file, whose content
// must be usable as input for another run.
TEST_F(MailMergeCommandTest, Utf16DelimiterStartRowAndRejectsForASecondRun) {
  const std::u16string csv =
      u"\uFEFFemail;name\r\nann@example.org;Ann\r\nbad@;Bad\r\nzo\u00eb@example.org;Zo\u00eb\r\n"
      u"cid@example.org;\"C;id\"\r\n";
  std::string bytes;
  // Writes each unit low byte first, which is UTF-16LE; the leading U+FEFF becomes the bytes FF
  // FE, the byte order mark.
  for (const char16_t unit : csv) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  dir_.Write("people.csv", bytes);
  const CommandRun run = Run(Merge(
      {"--csv", "people.csv", "--delimiter", ";", "--start-row", "2", "--rejects", "again.csv"}));
  EXPECT_EQ(run.status, EX_DATAERR);
  EXPECT_TRUE(Contains(run.out, "3 rows: 2 queued, 1 failed\n"));
  EXPECT_TRUE(Contains(run.out, "row 2 (line 3) bad@: column 'email': 'bad@' has an address"));
  const std::vector<std::string> controls = ControlTexts("queue");
  // The letter U+00EB arrives as UTF-8, C3 AB: raw in the recipient's address, percent-encoded in
  // the token.
  EXPECT_EQ(CountHolding(controls, "zo\xC3\xAB@example.org=Pending"), 1u);
  EXPECT_EQ(CountHolding(controls, "name=Zo%C3%AB\r\n"), 1u);
  EXPECT_EQ(CountHolding(controls, "name=C%3Bid\r\n"), 1u);
  // The row before the start row must leave no trace in the queue.
  EXPECT_EQ(CountHolding(controls, "ann@example.org"), 0u);
  // The rejects file repeats the header and the failed row with the input's delimiter, and has no
  // byte order mark.
  EXPECT_EQ(ReadFileOrFail(dir_.Path("again.csv")), "email;name\r\nbad@;Bad\r\n");
}

TEST_F(MailMergeCommandTest, StopsAtOnceWhenTheQueueFolderCannotTakeMore) {
  // The second row's token makes its control file larger than the process
  // may write: a queue folder that is full for that row.
  dir_.Write("people.csv", "email,note\na@example.org,short\nb@example.org," +
                               std::string(6000, 'x') +
                               "\nc@example.org,short\n"
                               "d@example.org,short\n");
  // The 6000-character note alone exceeds the 4096-byte limit, while the short rows fit below it.
  const CommandRun run =
      Run(Merge({"--csv", "people.csv", "--json"}), CommandSetup{.file_size_limit = 4096});
  EXPECT_EQ(run.status, EX_SOFTWARE) << run.err;
  // "rows" counts the rows attempted: one queued and one failed make 2, and the two after them are
  // reported as not sent.
  EXPECT_TRUE(Contains(run.out, R"("rows":2,"queued":1,"failed":1,"not_sent":2,)"
                                R"("stopped":"the queue folder cannot take more (row 2: )"));
  // The failed row reports its own size, not the first row's.
  EXPECT_TRUE(Contains(run.out, R"("Result":-1,)"));
  EXPECT_TRUE(Contains(run.out, R"("StoredMessageSize":0,"error":)"));
  // Only the first row's message may remain; the failed row must not leave its own behind.
  EXPECT_EQ(Messages("queue").size(), 1u);

  // The failing row also reaches --max-errors 1, yet the full folder must be the reason given.
  const CommandRun limited =
      Run(Merge({"--csv", "people.csv", "--max-errors", "1", "--spool-dir", "second"}),
          CommandSetup{.file_size_limit = 4096});
  EXPECT_TRUE(Contains(limited.out, "Stopped: the queue folder cannot take more"));
  dir_.Write("bad.csv", "email\nx@\ny@\nz@example.org\n");
  // Two bad addresses reach the limit of 2, so the good third row is not sent.
  const CommandRun most = Run(Merge({"--csv", "bad.csv", "--max-errors", "2"}));
  EXPECT_TRUE(Contains(most.out,
                       "2 rows: 0 queued, 2 failed\n"
                       "Stopped: 2 failed rows, the most --max-errors allows; 1 row not sent\n"));
}

// With 3000 rows there is plenty left to send when the interrupt comes, which is tied to the
// progress text of the third row.
TEST_F(MailMergeCommandTest, CtrlCFinishesTheRowAndSaysWhatWasQueued) {
  std::string csv = "email\n";
  for (int i = 0; i < 3000; ++i) csv += "r" + std::to_string(i) + "@example.org\n";
  dir_.Write("many.csv", csv);
  const CommandRun run = Run(Merge({"--csv", "many.csv"}), CommandSetup{.interrupt_when = "[3/"});
  // 130 is 128 + 2, the shell convention for a process ended by SIGINT.
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(Contains(run.out, "Stopped: interrupted; "));
  const size_t queued = Messages("queue").size();
  // The exact count depends on timing, so only bounds are checked: the three rows already
  // reported, and fewer than all.
  EXPECT_GE(queued, 3u);
  EXPECT_LT(queued, 3000u);
  // The report must agree with the files really in the folder, with no row counted as failed
  // because of the interrupt.
  EXPECT_TRUE(Contains(run.out, std::to_string(queued) + " rows: " + std::to_string(queued) +
                                    " queued, 0 failed\n"));
  for (const std::string& name : ListDirectory(dir_.Path("queue"))) {
    EXPECT_NE(name.front(), '.') << "a temporary file is left: " << name;
  }
  // Each message has its control file, so the row in progress was finished and not cut off between
  // the two.
  EXPECT_EQ(ControlFiles("queue").size(), queued);
}

}  // namespace
}  // namespace orvamail::testing
