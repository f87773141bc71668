// orvamail send: one message from the options, or one per row of a CSV file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/env.h"
#include "common/text.h"
#include "compose/internet_date.h"
#include "tools/addresses.h"
#include "tools/commands.h"
#include "tools/csv_reader.h"
#include "tools/exit_status.h"
#include "tools/finished_message.h"
#include "tools/input_files.h"
#include "tools/json.h"
#include "tools/mail_merge.h"
#include "tools/mime_types.h"
#include "tools/options.h"
#include "tools/send_request.h"
#include "tools/server.h"
#include "tools/temp_folder.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

constexpr const char* kHelp = R"(Usage: orvamail send [OPTION]...
Queue a message for the mail server through a SendMail object.

Sender and recipients (ADDRESSES: comma-separated, each 'a@x.org' or
'Name <a@x.org>'; every address is checked before anything is queued):
  -r, -f, --from ADDRESS     the sender: the envelope sender (SMTPFROM) and,
                             unless --header gives one, the From line
      --to ADDRESSES         recipients and the To line; repeatable (AddRecipients)
  -c, --cc ADDRESSES         copy recipients: the Cc line and the envelope
  -b, --bcc ADDRESSES        blind copy recipients: the envelope only, no line
      --reply-to ADDRESSES   the Reply-To line
      --smtp-to ADDRESSES    replace the recipient list (SMTPTO), before any --to
Content:
  -s, --subject TEXT         the Subject line, encoded (RFC 2047) when not ASCII
      --header 'NAME: VALUE' a header line; repeatable, kept in order (SetHeader);
                             Cc and Bcc lines are taken as --cc and --bcc
      --body TEXT            the plain-text body (Body)
      --body-file FILE       the plain-text body from FILE, or standard input for -
      --html TEXT            the HTML body (HTML)
      --html-file FILE       the HTML body from FILE, or standard input for -
  -a, --attach FILE[:TYPE]   attach FILE with content type TYPE; repeatable
                             (AddAttachment); without TYPE, the type that
                             ~/.mime.types or /etc/mime.types gives its name,
                             else application/octet-stream
      --embed FILE           embed the RFC 822 message in FILE (RFC822Attachment)
      --email-file FILE      queue the finished mail file FILE unchanged
                             (EmailFile: raw-file mode, bodies are ignored)
  -t, --read-message FILE    queue the finished message in FILE (-t: standard
                             input) as sendmail -t does: recipients from its To,
                             Cc and Bcc lines, the Bcc lines removed
      --token NAME=VALUE     a merge token for the mail server; repeatable (SetToken)
      --word-wrap WIDTH      wrap body lines at WIDTH characters, at least 20 (WordWrap)
Without a body option, the body is read from standard input when that is
not a terminal. Every message gets a Message-ID line, and a From line from
--from, unless --header gives them.
Delivery:
      --priority N           0 (highest) to 9; default 5 (Priority)
      --mx HOST              deliver through this mail exchanger (MX)
      --fail-to ADDRESS      where failure reports go (FailTo)
      --warn-to ADDRESS      where delay warnings go (WarnTo)
      --host-name NAME       host name to announce (HostName), also the domain of
                             the Message-ID (default: this host's name)
      --auth-user USER       SMTP authentication user (AuthUser)
      --auth-pass-file FILE  SMTP password: the first line of FILE, or of standard
                             input for - (AuthPass; never taken from the command
                             line, where others can read it: --auth-pass is refused)
Files:
      --spool-dir DIR        queue into DIR instead of the server's POST folder (SpoolDir)
      --save-copy DIR        keep a copy of the message in DIR (SaveCopy, SaveDir)
      --mail-file-only       write only the message file, no control files
                             (CreateMailFileOnly)
      --delete-mail-file     delete the --email-file after queuing it (DeleteMailFile)
      --log                  set the Log flag (it has no effect)
  -n, --dry-run, --print     compose into a private temporary folder, print the
                             message and the control files, queue nothing
Mail merge:
      --csv FILE             one message per row of the CSV file FILE (or - for
                             standard input); the header row names the columns
      --csv-to COLUMN        the column with the recipients (default: email); every
                             other column becomes a token of its name
      --delimiter CHAR       the field delimiter (default ','; 'tab' for a tab)
      --start-row N          begin with data row N (rows counted from 1)
      --max-errors N         stop after N failed rows
      --rejects FILE         write the failed and unsent rows to FILE as CSV, with
                             the header row, for a second run
The message is queued once per row as it is written; the row's control file
carries the row's columns as tokens ([Tokens] name=value, ParseTokens=YES),
and the mail server puts each value into the message where the text names
its token, at delivery (see orvamail(1) for an example). The merge stops
at once when the queue folder cannot take more, and on Ctrl-C after the row
being sent (exit status 130); its summary says what was queued.
Server:
      --server PATH          use the OrvaMail.so at PATH
      --registered           use the server registered for OrvaMail.SendMail
Output:
      --json                 print the outcome as one JSON object
  -q, --quiet                print nothing when all is queued: no outcome, no
                             progress (failures are still reported)
  -v, --verbose              name every ISendMail member call on standard error
  -h, --help                 show this help and exit
  -V, --version              show the version and exit

Prints Result, ResultString and StoredMessageSize. The exit status is 0 when
the message was queued; see orvamail(1) for the status of each Result code.
)";

// Options with a short form use its letter as their id; these long-only ones start at 1000, above
// the character codes. A new option needs an entry here, one in kOptions, a case in Handle and a
// line in kHelp.
enum OptionId {
  kTo = 1000,
  kSmtpTo,
  kHeader,
  kBody,
  kBodyFile,
  kHtml,
  kHtmlFile,
  kEmbed,
  kEmailFile,
  kToken,
  kWordWrap,
  kPriority,
  kMx,
  kFailTo,
  kWarnTo,
  kHostName,
  kAuthUser,
  kAuthPass,
  kAuthPassFile,
  kSpoolDir,
  kSaveCopy,
  kMailFileOnly,
  kDeleteMailFile,
  kLog,
  kCsv,
  kCsvTo,
  kServer,
  kRegistered,
  kJson,
  kCc,
  kBcc,
  kReplyTo,
  kReadMessage,
  kDryRun,
  kDelimiter,
  kRejects,
  kStartRow,
  kMaxErrors,
};

// The short options of the mail tools: -s -c -b -a -r/-f -t -n.
const std::vector<option> kOptions = {
    {"from", required_argument, nullptr, 'f'},
    {"to", required_argument, nullptr, kTo},
    {"cc", required_argument, nullptr, 'c'},
    {"bcc", required_argument, nullptr, 'b'},
    {"reply-to", required_argument, nullptr, kReplyTo},
    {"smtp-to", required_argument, nullptr, kSmtpTo},
    {"subject", required_argument, nullptr, 's'},
    {"read-message", required_argument, nullptr, kReadMessage},
    {"dry-run", no_argument, nullptr, 'n'},
    {"print", no_argument, nullptr, 'n'},
    {"header", required_argument, nullptr, kHeader},
    {"body", required_argument, nullptr, kBody},
    {"body-file", required_argument, nullptr, kBodyFile},
    {"html", required_argument, nullptr, kHtml},
    {"html-file", required_argument, nullptr, kHtmlFile},
    {"attach", required_argument, nullptr, 'a'},
    {"embed", required_argument, nullptr, kEmbed},
    {"email-file", required_argument, nullptr, kEmailFile},
    {"token", required_argument, nullptr, kToken},
    {"word-wrap", required_argument, nullptr, kWordWrap},
    {"priority", required_argument, nullptr, kPriority},
    {"mx", required_argument, nullptr, kMx},
    {"fail-to", required_argument, nullptr, kFailTo},
    {"warn-to", required_argument, nullptr, kWarnTo},
    {"host-name", required_argument, nullptr, kHostName},
    {"auth-user", required_argument, nullptr, kAuthUser},
    {"auth-pass", required_argument, nullptr, kAuthPass},
    {"auth-pass-file", required_argument, nullptr, kAuthPassFile},
    {"spool-dir", required_argument, nullptr, kSpoolDir},
    {"save-copy", required_argument, nullptr, kSaveCopy},
    {"mail-file-only", no_argument, nullptr, kMailFileOnly},
    {"delete-mail-file", no_argument, nullptr, kDeleteMailFile},
    {"log", no_argument, nullptr, kLog},
    {"csv", required_argument, nullptr, kCsv},
    {"csv-to", required_argument, nullptr, kCsvTo},
    {"delimiter", required_argument, nullptr, kDelimiter},
    {"rejects", required_argument, nullptr, kRejects},
    {"start-row", required_argument, nullptr, kStartRow},
    {"max-errors", required_argument, nullptr, kMaxErrors},
    {"server", required_argument, nullptr, kServer},
    {"registered", no_argument, nullptr, kRegistered},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
};

// What the command line asked for. Handle fills it option by option, and BuildHeaders then turns
// the address and header members into parts of `request`, so `request` is complete only when
// ParseSendCommand returns.
struct SendCommand {
  SendRequest request;
  ServerChoice server;
  bool json = false;
  bool help = false;
  bool dry_run = false;
  bool quiet = false;    // nothing on standard output or progress when all goes well
  bool verbose = false;  // every member call named on standard error
  std::string csv;       // empty: a single message
  std::string csv_to = "email";
  char delimiter = ',';
  std::string rejects;  // empty: none written
  size_t start_row = 1;
  // 0 can only mean that the option is absent, since --max-errors itself takes 1 or more.
  size_t max_errors = 0;
  // Kept in the form OptionName gives, so -r, -f and --from all stand here as "--from".
  std::vector<std::string> given;  // the long names of the options seen, for checks across them

  // What becomes header lines and recipients once every option is read.
  std::optional<MailAddress> from;
  // The addresses of to, cc and bcc all become envelope recipients, but only to and cc also become
  // header lines. Those of reply_to become a line and are never recipients.
  std::vector<MailAddress> to, cc, bcc, reply_to;
  std::vector<std::pair<std::string, std::string>> headers;  // the user's, in order
  std::optional<std::string> finished_message;               // -t: its path, or "-"
  // request.email_file names a file inside this folder, so the folder must outlive the send. It
  // does, because RunSend owns the command until the send function returns.
  std::unique_ptr<TempFolder> temp;  // holds the finished message for the server
};

// A text for the object: it must survive the runtime's UTF-16 conversion.
std::string Text(const char* value, const char* option) {
  RequireUtf8(value, std::string("the value of --") + option);
  return value;
}

// A header line's text goes into the message as one line.
std::string LineText(const std::string& text, const std::string& what) {
  // A CR or LF inside the value would end the header line early and turn the rest into a line of
  // its own.
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw UsageError(what + " cannot hold a line break");
  }
  return text;
}

// Splits at the first colon and skips the blanks after it, so "X-Note:  a:b" gives the name
// "X-Note" and the value "a:b". An empty value is accepted, an empty name is not.
std::pair<std::string, std::string> ParseHeader(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) {
    throw UsageError("--header takes 'Name: value', not '" + text + "'");
  }
  const std::string name = text.substr(0, colon);
  // Bytes of non-ASCII characters fail this test whether char is signed or not: they are negative,
  // so below 33, or above 126. A space is 32 and fails too, so "Subject : x" is refused.
  for (const char c : name) {
    // RFC 5322, section 3.6.8: printable US-ASCII except the colon.
    if (c < 33 || c > 126) throw UsageError("the header name '" + name + "' is not valid");
  }
  const size_t value = text.find_first_not_of(" \t", colon + 1);
  return {name, LineText(value == std::string::npos ? "" : text.substr(value), "--header")};
}

// Splits at the first equals sign, so "LINK=a=b" gives the value "a=b". "NAME=" gives an empty
// value, while "=x" has no name and is refused.
std::pair<std::string, std::string> ParseToken(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--token takes NAME=VALUE, not '" + text + "'");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

bool IsRegularFile(const std::string& path) {
  // With an error code the call does not throw: a path that cannot be examined simply counts as
  // not a regular file.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// FILE or FILE:TYPE. A name that is an existing file is taken whole, so a
// colon in a file name needs no escape.
Attachment ParseAttachment(const std::string& text) {
  Attachment attachment{text, ""};
  // The last colon splits the text, and only when a slash follows it, as in a content type.
  // "a.pdf:application/pdf" is split unless a file of that whole name exists; "a:b.txt" stays
  // whole in either case.
  const size_t colon = text.rfind(':');
  if (!IsRegularFile(text) && colon != std::string::npos && colon > 0 &&
      text.find('/', colon) != std::string::npos) {
    attachment = {text.substr(0, colon), text.substr(colon + 1)};
  }
  // Checked on the split path and while the options are still being read, which is before a server
  // object is created.
  RequireReadableFile(attachment.path, "attachment");
  // A type given on the command line wins; the name is consulted only when there is none.
  if (attachment.content_type.empty()) attachment.content_type = GuessContentType(attachment.path);
  return attachment;
}

std::vector<MailAddress> Addresses(const char* value, const char* option) {
  return ParseAddressList(Text(value, option), std::string("--") + option);
}

// Several addresses are refused rather than cut to the first, so that none is dropped unnoticed.
MailAddress OneAddress(const char* value, const char* option) {
  const std::vector<MailAddress> addresses = Addresses(value, option);
  if (addresses.size() > 1) {
    throw UsageError(std::string("--") + option + " takes one address, not " +
                     std::to_string(addresses.size()));
  }
  return addresses.front();
}

// Adds to what is there, so a repeated option such as --to extends the list in the order given.
void Append(std::vector<MailAddress>& list, const std::vector<MailAddress>& more) {
  list.insert(list.end(), more.begin(), more.end());
}

// An empty folder would make the server fall back to its live queue.
std::string Folder(const char* value, const char* option) {
  if (*value == '\0') {
    throw UsageError(std::string("--") + option +
                     " needs a folder; an empty one would mean the mail server's own queue");
  }
  return Text(value, option);
}

// One byte, or "\t" or "tab" for a tab.
char Delimiter(const char* value) {
  const std::string text = value;
  if (text == "\\t" || text == "tab") return '\t';
  // A quote or a line end already has a meaning in CSV text and cannot separate fields as well.
  // The size is counted in bytes, so a character that takes two bytes in UTF-8 is refused.
  if (text.size() != 1 || text == "\"" || text == "\r" || text == "\n") {
    throw UsageError("--delimiter takes one character (or 'tab'), not '" + text + "'");
  }
  return text[0];
}

// `least` must not be negative, because the checked number is cast to an unsigned type. Both
// callers pass 1, so "0" and "-3" are refused.
size_t Count(const char* value, const char* option, int least) {
  const std::optional<int> number = ParseInteger(value);
  if (!number || *number < least) {
    throw UsageError(std::string("--") + option + " takes a whole number of at least " +
                     std::to_string(least) + ", not '" + value + "'");
  }
  return static_cast<size_t>(*number);
}

// Accepts whatever whole number ParseInteger yields, negative ones included; no range is applied
// at this point.
int ParseNumber(const char* value, const char* option) {
  const std::optional<int> number = ParseInteger(value);
  if (!number) {
    throw UsageError(std::string("--") + option + " takes a whole number, not '" + value + "'");
  }
  return *number;
}

// The password is the first line of its file; the line end is not part of it.
std::string ReadPassword(const std::string& path, StandardInputClaim& stdin_claim) {
  // Standard input can be consumed only once. The claim also tells ReadBodyFromStandardInput later
  // that it must not look for a body there.
  if (path == "-") stdin_claim.Claim("--auth-pass-file");
  std::string text = ReadInput(path, "password file");
  // Without a line end find_first_of returns npos, and substr then keeps the whole text.
  // "abc\r\nnote" gives "abc".
  text = text.substr(0, text.find_first_of("\r\n"));
  RequireUtf8(text, "the password");
  return text;
}

// Keeps the text whole, line ends included, unlike ReadPassword. The UTF-8 check names the source,
// so that an error tells which input is at fault.
std::string ReadBody(const std::string& path, const char* option, StandardInputClaim& claim) {
  if (path == "-") claim.Claim(std::string("--") + option);
  std::string text = ReadInput(path, "body file");
  RequireUtf8(text, path == "-" ? std::string("standard input") : "'" + path + "'");
  return text;
}

// The mail file is copied by the server; one that exists but cannot be read
// would leave control files behind without their message.
std::string CheckEmailFile(const std::string& path) {
  // A path that is not a regular file, a missing one included, passes through unchecked.
  if (IsRegularFile(path)) RequireReadableFile(path, "mail file");
  return path;
}

// Guards a field that two options can fill. The second text is refused whichever option came
// first, and also when the same option is repeated, instead of silently replacing the first.
void SetOnce(std::optional<std::string>& field, std::string value, const char* option,
             const char* other) {
  if (field) {
    throw UsageError(std::string("--") + option + " and --" + other + " both give the same text");
  }
  field = std::move(value);
}

// Applies one option. The calls come in command-line order, so for plain assignments the last
// value counts, while lists grow and SetOnce refuses a second text. Rules that involve several
// options wait until all are handled, since an option cannot know here what follows it.
void Handle(SendCommand& c, StandardInputClaim& stdin_claim, int id, const char* value) {
  SendRequest& r = c.request;
  switch (id) {
    case 'h':
      c.help = true;
      break;
    case 'f':
    case 'r':
      c.from = OneAddress(value, "from");
      break;
    case kTo:
      Append(c.to, Addresses(value, "to"));
      break;
    case 'c':
      Append(c.cc, Addresses(value, "cc"));
      break;
    case 'b':
      Append(c.bcc, Addresses(value, "bcc"));
      break;
    case kReplyTo:
      Append(c.reply_to, Addresses(value, "reply-to"));
      break;
    // Assigned, not appended, so a second --smtp-to replaces the first. The --to addresses are
    // held apart in c.to and reach the request in BuildHeaders.
    case kSmtpTo:
      r.recipients_text = EnvelopeList(Addresses(value, "smtp-to"));
      break;
    // The subject joins the --header lines at its place on the command line. The line-break check
    // comes before the encoding, so it sees the text as the user typed it.
    case 's':
      c.headers.emplace_back("Subject",
                             EncodeHeaderText(LineText(Text(value, "subject"), "--subject")));
      break;
    case kHeader: {
      auto [name, text] = ParseHeader(Text(value, "header"));
      // A Bcc line in the message would show the addresses to everyone and
      // reach none of them: both copy lines are recipients as well.
      if (SameText(name, "Bcc")) {
        Append(c.bcc, ParseAddressList(text, "--header Bcc"));
      } else if (SameText(name, "Cc")) {
        Append(c.cc, ParseAddressList(text, "--header Cc"));
      } else {
        c.headers.emplace_back(std::move(name), std::move(text));
      }
      break;
    }
    // Equivalent to --read-message with "-": both leave that path as the mark for standard input,
    // which TakeFinishedMessage tests.
    case 't':
      stdin_claim.Claim("-t");
      c.finished_message = "-";
      break;
    case kReadMessage:
      if (std::string(value) == "-") stdin_claim.Claim("--read-message");
      c.finished_message = value;
      break;
    case 'n':
      c.dry_run = true;
      break;
    case 'q':
      c.quiet = true;
      break;
    case 'v':
      c.verbose = true;
      break;
    case kBody:
      SetOnce(r.body, Text(value, "body"), "body", "body-file");
      break;
    case kBodyFile:
      // The argument is evaluated before SetOnce runs, so the file is read, and standard input
      // claimed, before a duplicate is refused.
      SetOnce(r.body, ReadBody(value, "body-file", stdin_claim), "body-file", "body");
      break;
    case kHtml:
      SetOnce(r.html, Text(value, "html"), "html", "html-file");
      break;
    case kHtmlFile:
      SetOnce(r.html, ReadBody(value, "html-file", stdin_claim), "html-file", "html");
      break;
    case 'a':
      r.attachments.push_back(ParseAttachment(Text(value, "attach")));
      break;
    case kEmbed:
      RequireReadableFile(Text(value, "embed"), "embedded message");
      r.embedded_message = value;
      break;
    case kEmailFile:
      r.email_file = CheckEmailFile(Text(value, "email-file"));
      break;
    case kToken:
      r.tokens.push_back(ParseToken(Text(value, "token")));
      break;
    case kWordWrap:
      r.word_wrap = ParseNumber(value, "word-wrap");
      break;
    case kPriority:
      r.priority = ParseNumber(value, "priority");
      break;
    case kMx:
      r.mail_exchanger = Text(value, "mx");
      break;
    case kFailTo:
      // Only the address part is kept; a display name is accepted and dropped.
      r.fail_to = OneAddress(value, "fail-to").address;
      break;
    case kWarnTo:
      r.warn_to = OneAddress(value, "warn-to").address;
      break;
    case kHostName:
      r.host_name = Text(value, "host-name");
      break;
    case kAuthUser:
      r.auth_user = Text(value, "auth-user");
      break;
    // The option stands in kOptions only so that it is recognised here and answered with the
    // reason and the alternative.
    case kAuthPass:
      throw UsageError(
          "the password is never taken from the command line, where other users can read it; "
          "use --auth-pass-file FILE, or --auth-pass-file - for standard input");
    case kAuthPassFile:
      r.auth_password = ReadPassword(value, stdin_claim);
      break;
    case kSpoolDir:
      r.spool_directory = Folder(value, "spool-dir");
      break;
    case kSaveCopy:
      r.save_directory = Folder(value, "save-copy");
      break;
    case kMailFileOnly:
      r.create_mail_file_only = true;
      break;
    case kDeleteMailFile:
      r.delete_mail_file = true;
      break;
    case kLog:
      r.log = true;
      break;
    case kCsv:
      // Only claimed here; SendMerge reads the data later. The early claim keeps the rows from
      // being taken as the message body in between.
      if (std::string(value) == "-") stdin_claim.Claim("--csv");
      c.csv = value;
      break;
    case kCsvTo:
      c.csv_to = Text(value, "csv-to");
      break;
    case kDelimiter:
      c.delimiter = Delimiter(value);
      break;
    case kRejects:
      c.rejects = Text(value, "rejects");
      break;
    case kStartRow:
      c.start_row = Count(value, "start-row", 1);
      break;
    case kMaxErrors:
      c.max_errors = Count(value, "max-errors", 1);
      break;
    case kServer:
      c.server.library = value;
      break;
    case kRegistered:
      c.server.registered = true;
      break;
    case kJson:
      c.json = true;
      break;
  }
}

// "--to" for the id of --to; the short options without a long name of
// their own stand as themselves ("-r" is --from).
std::string OptionName(int id) {
  if (id == 'r') return "--from";
  if (id == 't') return "-t";
  // The first match wins, so --print and -n are both recorded as "--dry-run". A check through
  // Given must use the name that comes first in kOptions.
  for (const option& o : kOptions) {
    if (o.val == id) return std::string("--") + o.name;
  }
  return {};
}

// True once the option was on the command line, whatever its value: --body with an empty text
// still counts as a body option.
bool Given(const SendCommand& c, const std::string& option) {
  return std::find(c.given.begin(), c.given.end(), option) != c.given.end();
}

// Prefers a non-empty --host-name, then this host's name, and falls back to "localhost" so that
// the domain is never empty.
std::string MessageIdDomain(const SendCommand& c) {
  if (c.request.host_name && !c.request.host_name->empty()) return *c.request.host_name;
  // One byte less than the buffer is offered to gethostname, so the zeroed last byte ends the name
  // even when a long one is cut without a terminator.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// The sendmail -t form: the message's own recipients, queued as it is.
void TakeFinishedMessage(SendCommand& c) {
  // These options would have to alter the message or replace it, so they are refused by name. The
  // address options --to, --cc and --bcc stay allowed: BuildHeaders has already put their
  // addresses in the envelope, and the message's own are added to them.
  for (const char* option : {"--body", "--body-file", "--html", "--html-file", "--attach",
                             "--embed", "--email-file", "--subject", "--header", "--csv"}) {
    if (Given(c, option)) {
      throw UsageError(std::string("-t and --read-message queue a finished message as it is; ") +
                       option + " cannot change it");
    }
  }
  const std::string& path = *c.finished_message;
  const std::string what = path == "-" ? "the message on standard input" : "'" + path + "'";
  // Lines offered to ReadFinishedMessage for a message that lacks them. From is offered only when
  // --from was given, Date and Message-ID every time.
  MissingHeaders missing;
  if (c.from) missing.emplace_back("From", HeaderList({*c.from}));
  missing.emplace_back("Date", compose::InternetDate(CurrentLocalTime(Env::Default())));
  missing.emplace_back("Message-ID", NewMessageId(MessageIdDomain(c)));
  const FinishedMessage message = ReadFinishedMessage(ReadInput(path, "message"), what, missing);
  c.temp = std::make_unique<TempFolder>();
  // The request takes a finished message by path, so the text goes through a file even when it
  // came from standard input. What is written is the text ReadFinishedMessage returned, not the
  // raw input.
  c.request.email_file = c.temp->Write("message.eml", message.text);
  c.request.recipients.push_back(EnvelopeList(message.recipients));
  // As sendmail -t: without -f the envelope sender is the message's own.
  if (!c.from && !message.sender.empty()) c.request.sender = message.sender;
}

// Turns the addresses and header options into the request's recipients and
// header lines: From, To, Cc and Reply-To first, then the user's lines.
void BuildHeaders(SendCommand& c) {
  SendRequest& r = c.request;
  // Set before TakeFinishedMessage is called, which takes the sender from the message only when
  // --from is absent.
  if (c.from) r.sender = c.from->address;
  // The one place where Bcc addresses enter the request; the header lines built below leave them
  // out. Each list that is not empty becomes one entry in recipients.
  for (const std::vector<MailAddress>* list : {&c.to, &c.cc, &c.bcc}) {
    if (!list->empty()) r.recipients.push_back(EnvelopeList(*list));
  }
  // A finished message brings its own header, so none of the lines below are built for it.
  if (c.finished_message) return TakeFinishedMessage(c);
  const struct {
    const char* name;
    std::vector<MailAddress> addresses;
  } lines[] = {{"From", c.from ? std::vector<MailAddress>{*c.from} : std::vector<MailAddress>{}},
               {"To", c.to},
               {"Cc", c.cc},
               {"Reply-To", c.reply_to}};
  // Copied before the loop because HasHeader has to see the user's lines: with --header "From:
  // ..." no second From line is made.
  r.headers = c.headers;
  std::vector<std::pair<std::string, std::string>> defaults;
  for (const auto& line : lines) {
    // A line of the user's own suppresses only the generated line. With --to and --header "To:
    // Team", the header shows "Team" and the envelope keeps the --to addresses.
    if (!line.addresses.empty() && !r.HasHeader(line.name)) {
      defaults.emplace_back(line.name, HeaderList(line.addresses));
    }
  }
  // Collected first and inserted as one block, which keeps the order of `lines`; putting each at
  // the front in turn would reverse it.
  r.headers.insert(r.headers.begin(), defaults.begin(), defaults.end());
  // Passes on just the domain and makes no identifier here, unlike TakeFinishedMessage, which
  // makes one at once.
  if (!r.HasHeader("Message-ID")) r.message_id_domain = MessageIdDomain(c);
}

// Without a body option the body is what standard input holds, as mail(1)
// reads it, unless standard input is a terminal or feeds another option.
void ReadBodyFromStandardInput(SendCommand& c, StandardInputClaim& stdin_claim) {
  for (const char* option : {"--body", "--body-file", "--html", "--html-file", "--email-file"}) {
    if (Given(c, option)) return;
  }
  // Without the terminal test, a command typed without a body option would sit waiting for input.
  // A claimed standard input has been read already or, for --csv, still holds the rows.
  if (c.finished_message || stdin_claim.claimed() || isatty(STDIN_FILENO)) return;
  std::string text = ReadInput("-", "body");
  RequireUtf8(text, "standard input");
  // Empty input, such as /dev/null under a scheduler, leaves the body unset instead of setting an
  // empty one.
  if (!text.empty()) c.request.body = std::move(text);
}

// Works on the recorded option names after all have been handled, so the order on the command line
// does not matter. It runs before BuildHeaders, so a contradiction is reported before a finished
// message is read.
void CheckCombinations(const SendCommand& c) {
  if (Given(c, "--quiet") && Given(c, "--verbose")) {
    throw UsageError("--quiet and --verbose ask for opposite things");
  }
  if (Given(c, "--server") && Given(c, "--registered")) {
    throw UsageError("--server and --registered choose two different servers");
  }
  for (const char* option :
       {"--csv-to", "--delimiter", "--rejects", "--start-row", "--max-errors"}) {
    // A non-empty CSV path is what makes a merge, the same test RunSend uses to choose between the
    // two ways of sending.
    if (c.csv.empty() && Given(c, option)) throw UsageError(std::string(option) + " needs --csv");
  }
  // A merge takes the recipient of each message from its row, while these options name fixed
  // recipients for the whole command.
  if (!c.csv.empty() &&
      (Given(c, "--to") || Given(c, "--smtp-to") || Given(c, "--cc") || Given(c, "--bcc"))) {
    throw UsageError(
        "with --csv the recipients come from the CSV file, not from --to, --cc, --bcc or "
        "--smtp-to");
  }
}

// Works in two passes: ParseOptions only collects ids and values, then Handle applies them.
// Standard input as a body comes last, because only then is it known whether another option has
// claimed it or already gives a body.
SendCommand ParseSendCommand(const Args& args) {
  SendCommand command;
  // --help wins wherever it stands, so nothing is read before it is seen.
  std::vector<std::pair<int, std::string>> given;
  // An option without an argument has a null value, stored as an empty string so that Handle gets
  // a valid pointer. "r:t" adds the short options that have no entry in kOptions: -r with an
  // argument, -t without.
  const std::vector<std::string> operands = ParseOptions(
      args, kOptions,
      [&](int id, const char* value) { given.emplace_back(id, value == nullptr ? "" : value); },
      "r:t");
  // The whole list is searched before Handle runs, so --help works even next to an option that
  // names a missing file.
  for (const auto& [id, value] : given) command.help = command.help || id == 'h';
  if (command.help) return command;
  StandardInputClaim stdin_claim;
  for (const auto& [id, value] : given) {
    command.given.push_back(OptionName(id));
    Handle(command, stdin_claim, id, value.c_str());
  }
  // Tested after the options, so a bad option value is reported before a stray argument.
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");
  CheckCombinations(command);
  BuildHeaders(command);
  ReadBodyFromStandardInput(command, stdin_claim);
  return command;
}

Json OutcomeJson(const SendOutcome& outcome) {
  return Json(Json::Object{})
      .Add("Result", outcome.result)
      .Add("ResultString", outcome.result_string)
      .Add("StoredMessageSize", outcome.stored_message_size);
}

// A dry run queues into a private folder of its own, keeps no copy and
// deletes no mail file; afterwards it shows what the folder holds.
std::unique_ptr<TempFolder> StartDryRun(SendCommand& command) {
  // Must run before the request is applied to the server object, which would otherwise get the
  // real folder. The caller has to keep the returned folder until QueuedFiles has read it; null
  // means a real send.
  if (!command.dry_run) return nullptr;
  auto folder = std::make_unique<TempFolder>();
  // Replaces a folder given with --spool-dir, so a dry run leaves that one alone as well.
  command.request.spool_directory = folder->path();
  command.request.save_directory.reset();
  command.request.delete_mail_file = false;
  return folder;
}

using QueuedFileList = std::vector<std::pair<std::string, std::string>>;  // name, text

// The files of the folder: the messages first (no "_" in their names), then
// the control files, each in name order.
QueuedFileList QueuedFiles(const TempFolder& folder) {
  // A directory is iterated in no particular order, so the names are collected and sorted to give
  // the same output each time.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool a_control = a.find('_') != std::string::npos;
    const bool b_control = b.find('_') != std::string::npos;
    // When just one of the two is a control file, a goes first exactly if b is that one; otherwise
    // the names decide. So "B.mbx" comes before "A_B.mail", although "A" sorts before "B".
    return a_control != b_control ? b_control : a < b;
  });
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) {
    files.emplace_back(name, ReadInput(folder.path() + "/" + name, "queued file"));
  }
  return files;
}

void PrintQueuedFiles(const QueuedFileList& files) {
  for (const auto& [name, text] : files) {
    const bool control = name.find('_') != std::string::npos;
    // A line end is added only when the text is not empty and lacks one, so each heading starts on
    // its own line without extra blank lines.
    std::printf("==> %s %s <==\n%s%s", control ? "control file" : "message", name.c_str(),
                ValidUtf8(text).c_str(), text.empty() || text.back() == '\n' ? "" : "\n");
  }
}

Json FilesJson(const QueuedFileList& files) {
  Json list(Json::Array{});
  for (const auto& [name, text] : files) {
    list.Push(Json(Json::Object{}).Add("name", name).Add("text", text));
  }
  return list;
}

// Sends a single message. The dry-run folder is set up first, because ApplyRequest hands the
// request to the object and later changes to it would come too late.
int SendOne(SendCommand& command) {
  const std::unique_ptr<TempFolder> dry_run = StartDryRun(command);
  ComRef<ISendMail> mail = CreateSendMail(command.server);
  ApplyRequest(mail.get(), command.request);
  const SendOutcome outcome = Send(mail.get());
  // Collected before the outcome is examined, so a dry run that fails still shows what was
  // written. In a real send the list is empty and PrintQueuedFiles prints nothing.
  const auto files = dry_run ? QueuedFiles(*dry_run) : QueuedFileList{};
  if (command.json) {
    Json json = OutcomeJson(outcome);
    if (dry_run) json.Add("files", FilesJson(files));
    std::printf("%s\n", json.Dump().c_str());
  } else {
    PrintQueuedFiles(files);
    // --quiet hides only a Result of 0.
    if (!command.quiet || outcome.result != 0)
      std::printf("Result: %d\nResultString: %s\nStoredMessageSize: %d\n", outcome.result,
                  outcome.result_string.c_str(), outcome.stored_message_size);
  }
  // A failure is also named on standard error, even with --json or --quiet, which leaves standard
  // output a single JSON object for a program to read.
  if (outcome.result != 0) {
    std::fprintf(stderr, "orvamail send: Result %d: %s\n", outcome.result,
                 outcome.result_string.c_str());
  }
  return ExitStatusForResult(outcome.result);
}

// Gives both numbers because they drift apart: the header takes a line, and a quoted CSV field may
// span several.
std::string RowPlace(const MergeRow& row) {
  return "row " + std::to_string(row.row) + " (line " + std::to_string(row.line) + ")";
}

void PrintMergeReport(const MergeReport& report) {
  // The queued figure is derived: 10 rows with 2 failed print as 8 queued. Rows that a stop left
  // over are counted separately in not_sent.
  std::printf("%zu rows: %zu queued, %zu failed\n", report.rows.size(),
              report.rows.size() - report.failed, report.failed);
  if (!report.stopped.empty()) {
    std::printf("Stopped: %s; %zu row%s not sent\n", ValidUtf8(report.stopped).c_str(),
                report.not_sent, report.not_sent == 1 ? "" : "s");
  }
  for (const MergeRow& row : report.rows) {
    if (!row.failed()) continue;
    std::string line = RowPlace(row);
    if (!row.recipient.empty()) line += " " + row.recipient;
    line += ": " + row.error;
    // A failed row need not have an outcome; without one only the error text is shown.
    if (row.outcome) line += " (Result " + std::to_string(row.outcome->result) + ")";
    std::printf("  %s\n", ValidUtf8(line).c_str());
  }
}

Json MergeReportJson(const MergeReport& report) {
  Json rows(Json::Array{});
  for (const MergeRow& row : report.rows) {
    Json entry = Json(Json::Object{})
                     .Add("row", row.row)
                     .Add("line", row.line)
                     .Add("to", row.recipient)
                     .Add("queued", !row.failed());
    // These three members are present only when the row has an outcome, so a reader of the JSON
    // should rely on "queued" and, for a failed row, "error".
    if (row.outcome) {
      entry.Add("Result", row.outcome->result)
          .Add("ResultString", row.outcome->result_string)
          .Add("StoredMessageSize", row.outcome->stored_message_size);
    }
    if (row.failed()) entry.Add("error", row.error);
    rows.Push(std::move(entry));
  }
  // "stopped" holds the reason only when there is one; otherwise it gets a default Json value
  // instead of an empty text.
  return Json(Json::Object{})
      .Add("rows", report.rows.size())
      .Add("queued", report.rows.size() - report.failed)
      .Add("failed", report.failed)
      .Add("not_sent", report.not_sent)
      .Add("stopped", report.stopped.empty() ? Json() : Json(report.stopped))
      .Add("results", std::move(rows));
}

// RFC 4180 text of one record.
std::string CsvLine(const std::vector<std::string>& fields, char delimiter) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    const std::string& field = fields[i];
    // Quotes only fields that need it. With ',' as delimiter, a,b becomes "a,b" and a"b becomes
    // "a""b"; with ';' the field a,b stays bare.
    if (field.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) {
      line += field;
      continue;
    }
    line += '"';
    for (const char c : field) line += c == '"' ? "\"\"" : std::string(1, c);
    line += '"';
  }
  return line + "\r\n";
}

// The header row and every row to try again, written whole or not at all.
void WriteRejects(const SendCommand& command, const MergeReport& report) {
  // Uses the delimiter of the input, so the same options can read the rejects file in a second
  // run.
  std::string text = CsvLine(report.header, command.delimiter);
  for (const std::vector<std::string>& fields : report.retry) {
    text += CsvLine(fields, command.delimiter);
  }
  // Written beside the target and then renamed over it, so a failed write leaves an earlier
  // rejects file as it was. The same folder keeps the rename within one file system.
  const std::string temporary = command.rejects + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write. The result of fclose counts too, because buffered
  // data may reach the disk, and fail, only at that point.
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), command.rejects.c_str()) != 0) {
    // Taken before std::remove, which may change errno.
    const std::string why = ErrnoText();
    std::remove(temporary.c_str());
    throw CommandError(EX_CANTCREAT,
                       "cannot write the rejects file " + command.rejects + ": " + why);
  }
}

// Sends one message per CSV row. The CSV text is read and converted before anything is set up, so
// unreadable input ends the command with nothing queued.
int SendMerge(SendCommand& command) {
  const std::string what = command.csv == "-" ? "standard input" : command.csv;
  const std::string csv = CsvTextAsUtf8(ReadInput(command.csv, "CSV file"), what);
  const std::unique_ptr<TempFolder> dry_run = StartDryRun(command);
  const MergeInput input{.csv = csv,
                         .csv_name = what,
                         .recipient_column = command.csv_to,
                         .delimiter = command.delimiter,
                         .start_row = command.start_row,
                         .max_errors = command.max_errors};
  // The server object is made through a callback, which leaves it to RunMailMerge when to create
  // one. The progress stream is null under --quiet, and the last argument tells whether standard
  // error is a terminal.
  const MergeReport report = RunMailMerge(
      input, command.request, [&] { return CreateSendMail(command.server); },
      command.quiet ? nullptr : stderr, isatty(STDERR_FILENO) != 0);
  const auto files = dry_run ? QueuedFiles(*dry_run) : QueuedFileList{};
  if (command.json) {
    Json json = MergeReportJson(report);
    if (dry_run) json.Add("files", FilesJson(files));
    std::printf("%s\n", json.Dump().c_str());
  } else {
    PrintQueuedFiles(files);
    // --quiet drops the summary only when no row failed and the merge was not stopped.
    if (!command.quiet || report.failed > 0 || !report.stopped.empty()) PrintMergeReport(report);
  }
  // Comes after the report, so the outcome is already printed if the file cannot be written and
  // WriteRejects throws. With no rows to retry, the file holds just the header row.
  if (!command.rejects.empty()) WriteRejects(command, report);
  // 128 + SIGINT, as a shell reports a command that Ctrl-C ended.
  return report.interrupted ? 130 : report.status;
}

}  // namespace

int RunSend(const Args& args) {
  SendCommand command = ParseSendCommand(args);
  // Set before a server object is created, so that its first member calls are traced as well.
  TraceMemberCalls(command.verbose);
  // With --help, ParseSendCommand has returned before handling the other options, so the rest of
  // the command holds defaults and must not be used.
  if (command.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  return command.csv.empty() ? SendOne(command) : SendMerge(command);
}

}  // namespace orvamail::cli
