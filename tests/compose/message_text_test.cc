/*
 * Checks whole composed messages line by line: the client's header lines, the MIME and date lines
 * added to them, the text parts, attachments, an embedded message and the closing lines. A fixed
 * clock in UTC makes the date and the boundary predictable, so the expected messages are put
 * together from named pieces with placeholders for the boundaries. The tests go through one
 * helper, which decides on multipart, composes and checks the returned boundary. The one that
 * expects an error calls the composer directly.
 */
#include "compose/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "compose/base64_lines.h"
#include "compose/fixed_clock.h"
#include "support/temp_dir.h"

namespace orvamail::compose {
namespace {

using orvamail::testing::FixedClock;
using orvamail::testing::TempDir;
using Lines = std::vector<std::string>;

// 09:07:03 on Monday 5 March 2001, in UTC.
constexpr int64_t kNow = 983783223;
// In UTC the local seconds in a boundary are those of kNow itself. A boundary that is already
// taken gives way to that of the next second.
const std::string kBoundary = "983783223" + std::string(kBoundaryMarker) + "==";
// The next free boundaries, for the nested alternatives and for texts that
// hold kBoundary.
const std::string kBoundary2 = "983783224" + std::string(kBoundaryMarker) + "==";
// Needed when a text holds the second boundary while the message itself uses the first.
const std::string kBoundary3 = "983783225" + std::string(kBoundaryMarker) + "==";
const std::string kDateLine = "Date: Mon, 5 Mar 2001 09:07:03 GMT";
const std::string kPlainType = "Content-Type: text/plain; charset=\"us-ascii\"";
const std::string kHtmlType = "Content-Type: text/html; charset=\"us-ascii\"";

// Expected lines name the boundaries as {B}, {B2} and {B3}.
Lines WithBoundary(Lines lines) {
  for (std::string& line : lines) {
    // No placeholder is part of another, so the order of replacement does not matter.
    for (const auto& [name, boundary] : {std::pair{"{B}", kBoundary}, std::pair{"{B2}", kBoundary2},
                                         std::pair{"{B3}", kBoundary3}}) {
      // The search starts over after each replacement, so it ends only because the boundaries do
      // not contain a placeholder themselves.
      for (size_t at = line.find(name); at != std::string::npos; at = line.find(name)) {
        line.replace(at, std::string_view(name).size(), boundary);
      }
    }
  }
  return lines;
}

// Each test gets its own directory with a small attachment, an empty one and a message to embed.
class MessageTextTest : public ::testing::Test {
 protected:
  MessageTextTest()
      : clock_("UTC", kNow),
        report_(dir_.Write("files/report.txt", "hello")),
        empty_(dir_.Write("files/empty.bin", "")),
        embedded_(dir_.Write("inner.eml", "Subject: inner\r\n\r\nInner body\r\n")) {}

  // The lines composed after the client's header lines.
  Lines Compose(MessageInputs inputs, const Lines& header = {"Subject: Hi"},
                const std::string& boundary = kBoundary) {
    // The flag is worked out from the inputs, so the cases leave it unset and what they say is
    // overwritten.
    inputs.multipart = IsMultipart(inputs.attachments, inputs.embedded_message, inputs.html);
    LineList lines;
    for (const std::string& line : header) lines.Add(line);
    // A boundary is returned for single-part messages too, though it does not appear in their
    // lines.
    EXPECT_EQ(boundary, ComposeMessage(clock_, inputs, lines));
    return lines.Lines();
  }

  // An entry is a path, optionally followed by "|" and a content type.
  StringList Attachments(std::vector<std::string> entries) {
    StringList list;
    for (std::string& entry : entries) list.Add(std::move(entry));
    return list;
  }

  // Members are initialized in the order of their declaration, so the directory has to stand
  // before the paths of the files written into it.
  TempDir dir_;
  FixedClock clock_;
  std::string report_;
  std::string empty_;
  std::string embedded_;
};

// A part starts with the empty line before its delimiter and ends with one of its own, so two
// empty lines stand between neighbouring parts.
const Lines kPlainPart = {"", "--{B}", kPlainType, "", "Hello", ""};
const Lines kHtmlPart = {"", "--{B}", kHtmlType, "", "<p>Hi</p>", ""};
// The names carry only the last component of the path "files/report.txt". "aGVsbG8=" is the base64
// form of "hello".
const Lines kReportPart = {"",
                           "--{B}",
                           "Content-type: text/plain; name=\"report.txt\"",
                           "Content-Disposition: attachment; filename=\"report.txt\"",
                           "Content-Transfer-Encoding: base64",
                           "",
                           "aGVsbG8=",
                           ""};
// The embedded message's own header follows the part's header after one empty line and is copied
// line by line.
const Lines kEmbeddedPart = {"",
                             "--{B}",
                             "Content-Type: message/rfc822",
                             "Content-Disposition: inline",
                             "",
                             "Subject: inner",
                             "",
                             "Inner body",
                             ""};

Lines Join(std::initializer_list<Lines> pieces) {
  Lines all;
  for (const Lines& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// 7bit holds for the container as long as each part is ASCII or encoded into ASCII; tests with
// 8bit parts spell these lines out instead.
Lines MimeHeader(const std::string& container) {
  return {"MIME-Version: 1.0", "Content-Type: " + container + "; boundary=\"{B}\"",
          "Content-Transfer-Encoding: 7bit"};
}

// The lone full stop ends the message as SMTP expects. A body line of that form is doubled, so it
// cannot be taken for the end.
const Lines kClosing = {"--{B}--", "", "."};

// The plain-text and the HTML part as the first part of a mixed message.
Lines NestedAlternatives() {
  // The alternatives have a container and a boundary of their own inside the first part. The inner
  // closing delimiter has no empty line after it here; the next part brings its own.
  return Join(
      {{"", "--{B}", "Content-Type: multipart/alternative; boundary=\"{B2}\"", "", "", "--{B2}",
        kPlainType, "", "Hello", "", "", "--{B2}", kHtmlType, "", "<p>Hi</p>", "", "--{B2}--"}});
}

// Body and HTML alone make multipart/alternative; anything else beside them makes multipart/mixed,
// with the alternatives nested when both texts are there. A missing embedded message adds no part,
// yet "body and missing embedded message" is still multipart/mixed, with a single part in it. With
// HTML as well, the missing message leaves the container at multipart/alternative.
TEST_F(MessageTextTest, WholeMessageForEachCombination) {
  const StringList report = Attachments({report_ + "|text/plain"});
  // The second entry has no type and becomes application/octet-stream. Its file is empty, so its
  // part has no base64 line between the empty line that ends the header and the one that closes
  // the part.
  const StringList both = Attachments({report_ + "|text/plain", empty_});
  const std::string missing = dir_.Path("missing.eml");
  const Lines alternative = MimeHeader("multipart/alternative");
  const Lines mixed = MimeHeader("multipart/mixed");
  const struct {
    const char* name;
    MessageInputs inputs;
    Lines lines;
  } kCases[] = {
      {"body only", {.body = "Hello"}, {"Subject: Hi", kDateLine, "", "Hello", "."}},
      {"body only, client's Date",
       {.body = "Hello", .date_header_supplied = true},
       {"Subject: Hi", "", "Hello", "."}},
      {"HTML only",
       {.html = "<p>Hi</p>"},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kHtmlPart, kClosing})},
      {"body and HTML",
       {.body = "Hello", .html = "<p>Hi</p>"},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kPlainPart, kHtmlPart, kClosing})},
      {"HTML and attachment",
       {.html = "<p>Hi</p>", .attachments = report},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kHtmlPart, kReportPart, kClosing})},
      {"body, HTML and attachment",
       {.body = "Hello", .html = "<p>Hi</p>", .attachments = report},
       Join(
           {{"Subject: Hi"}, mixed, {kDateLine, ""}, NestedAlternatives(), kReportPart, kClosing})},
      {"body, HTML and missing embedded message",
       {.body = "Hello", .html = "<p>Hi</p>", .embedded_message = missing},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kPlainPart, kHtmlPart, kClosing})},
      {"body and attachment",
       {.body = "Hello", .attachments = report},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kReportPart, kClosing})},
      {"body and missing embedded message",
       {.body = "Hello", .embedded_message = missing},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kClosing})},
      {"body and embedded message",
       {.body = "Hello", .embedded_message = embedded_},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kEmbeddedPart, kClosing})},
      {"multipart, client's Date",
       {.body = "Hello", .attachments = report, .date_header_supplied = true},
       Join({{"Subject: Hi"}, mixed, {""}, kPlainPart, kReportPart, kClosing})},
      {"everything",
       {.body = "Hello", .html = "<p>Hi</p>", .embedded_message = embedded_, .attachments = both},
       Join({{"Subject: Hi"},
             mixed,
             {kDateLine, ""},
             NestedAlternatives(),
             kReportPart,
             {"", "--{B}", "Content-type: application/octet-stream; name=\"empty.bin\"",
              "Content-Disposition: attachment; filename=\"empty.bin\"",
              "Content-Transfer-Encoding: base64", "", ""},
             kEmbeddedPart,
             kClosing})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithBoundary(c.lines), Compose(c.inputs));
  }
}

// One of the three inputs is enough. For the embedded message the path alone counts: the file
// named here does not exist and the answer is still true.
TEST_F(MessageTextTest, MultipartDecision) {
  const StringList one = Attachments({report_ + "|text/plain"});
  const StringList none;
  const struct {
    bool attachment;
    const char* embedded;
    const char* html;
    bool multipart;
  } kCases[] = {
      {false, "", "", false},
      {true, "", "", true},
      {false, "/no/such/message.eml", "", true},
      {false, "", "<p>", true},
      {true, "/no/such/message.eml", "", true},
      {true, "", "<p>", true},
      {false, "/no/such/message.eml", "<p>", true},
      {true, "/no/such/message.eml", "<p>", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.attachment ? "attachment " : "") + c.embedded + " " + c.html);
    EXPECT_EQ(c.multipart, IsMultipart(c.attachment ? one : none, c.embedded, c.html));
  }
}

TEST_F(MessageTextTest, BodyLinesAreWrappedAtWordWrap) {
  // Of the two last lines, ".." is the body's own full stop and "." ends the message. A plain
  // ASCII body gets no MIME header lines.
  EXPECT_EQ((Lines{"Subject: Hi", kDateLine, "", "aaaa bbbb cccc dddd ", "eeee", "..", "."}),
            Compose({.body = "aaaa bbbb cccc dddd eeee\r\n.", .word_wrap = 20}));
}

// Bytes above 127 make a text utf-8 and its part 8bit, and the containers around it must then say
// 8bit as well, from the nested one to the message. In a single-part message the client's lines
// count: a MIME-Version line is not repeated, and after a client's Content-Type no MIME line is
// added at all.
TEST_F(MessageTextTest, TextsThatAreNotAsciiSayTheirCharacterSet) {
  // The literal is split because the "e" would otherwise be read as a third hex digit of the
  // escape before it.
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e";
  // The scan of the embedded file has to notice these bytes, since its part and the message header
  // depend on them.
  const std::string inner = dir_.Write("inner8.eml", "Subject: x\r\n\r\n" + utf8 + "\r\n");
  const StringList report = Attachments({report_ + "|text/plain"});
  const Lines single_mime = {"MIME-Version: 1.0", "Content-Type: text/plain; charset=\"utf-8\"",
                             "Content-Transfer-Encoding: 8bit"};
  const struct {
    const char* name;
    MessageInputs inputs;
    // The client's header lines, which come before those the composer adds.
    Lines header;
    Lines lines;
  } kCases[] = {
      {"single part",
       {.body = utf8},
       {"Subject: Hi"},
       Join({{"Subject: Hi"}, single_mime, {kDateLine, "", utf8, "."}})},
      {"single part, client's MIME-Version",
       {.body = utf8},
       {"MIME-Version: 1.0"},
       Join({{"MIME-Version: 1.0"}, {single_mime[1], single_mime[2]}, {kDateLine, "", utf8, "."}})},
      {"single part, client's Content-Type",
       {.body = utf8},
       {"content-type: text/plain; charset=latin1"},
       {"content-type: text/plain; charset=latin1", kDateLine, "", utf8, "."}},
      {"text part",
       {.body = utf8, .attachments = report},
       {"Subject: Hi"},
       Join({{"Subject: Hi", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"{B}\"",
              "Content-Transfer-Encoding: 8bit", kDateLine, "", "", "--{B}",
              "Content-Type: text/plain; charset=\"utf-8\"", "Content-Transfer-Encoding: 8bit", "",
              utf8, ""},
             kReportPart,
             kClosing})},
      {"nested HTML part",
       {.body = "Hello", .html = utf8, .attachments = report},
       {"Subject: Hi"},
       Join({{"Subject: Hi",
              "MIME-Version: 1.0",
              "Content-Type: multipart/mixed; boundary=\"{B}\"",
              "Content-Transfer-Encoding: 8bit",
              kDateLine,
              "",
              "",
              "--{B}",
              "Content-Type: multipart/alternative; boundary=\"{B2}\"",
              "Content-Transfer-Encoding: 8bit",
              "",
              "",
              "--{B2}",
              kPlainType,
              "",
              "Hello",
              "",
              "",
              "--{B2}",
              "Content-Type: text/html; charset=\"utf-8\"",
              "Content-Transfer-Encoding: 8bit",
              "",
              utf8,
              "",
              "--{B2}--"},
             kReportPart,
             kClosing})},
      {"embedded message",
       {.body = "Hello", .embedded_message = inner},
       {"Subject: Hi"},
       Join({{"Subject: Hi", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"{B}\"",
              "Content-Transfer-Encoding: 8bit", kDateLine, ""},
             kPlainPart,
             {"", "--{B}", "Content-Type: message/rfc822", "Content-Disposition: inline",
              "Content-Transfer-Encoding: 8bit", "", "Subject: x", "", utf8, ""},
             kClosing})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithBoundary(c.lines), Compose(c.inputs, c.header));
  }
}

// One overlong line puts the whole body into quoted-printable, "short" included, which merely has
// nothing to encode.
TEST_F(MessageTextTest, LinesOverTheLimitAreQuotedPrintable) {
  const std::string long_line = std::string(999, 'a');
  Lines encoded;
  // Thirteen lines of 75 letters hold 975 of the 999; the remaining 24 make the last line, which
  // needs no soft break.
  for (int i = 0; i < 13; ++i) encoded.push_back(std::string(75, 'a') + "=");
  encoded.push_back(std::string(999 - 13 * 75, 'a'));
  EXPECT_EQ(
      Join({{"Subject: Hi", "MIME-Version: 1.0", "Content-Type: text/plain; charset=\"us-ascii\"",
             "Content-Transfer-Encoding: quoted-printable", kDateLine, "", "short"},
            encoded,
            {"."}}),
      Compose({.body = "short\r\n" + long_line}));
  // A line of the longest length a message line may have stays as it is.
  EXPECT_EQ((Lines{"Subject: Hi", kDateLine, "", std::string(998, 'a'), "."}),
            Compose({.body = std::string(998, 'a')}));
  // The client's Content-Transfer-Encoding says how the body is written.
  EXPECT_EQ((Lines{"Content-Transfer-Encoding: 8bit", kDateLine, "", long_line, "."}),
            Compose({.body = long_line}, {"Content-Transfer-Encoding: 8bit"}));
  // WordWrap keeps the lines short: nothing to encode.
  EXPECT_EQ((Lines{"Subject: Hi", kDateLine, "", std::string(998, 'a'), "a", "."}),
            Compose({.body = long_line, .word_wrap = 998}));
  // The slice skips the message's header and its closing empty line, six lines in all, and takes
  // the part's opening lines up to the end of its header.
  const Lines part = Compose({.html = long_line});
  EXPECT_EQ(
      WithBoundary({"", "--{B}", kHtmlType, "Content-Transfer-Encoding: quoted-printable", ""}),
      Lines(part.begin() + 6, part.begin() + 11));
}

// A fold puts the line break before a space and keeps the space, so the folded lines joined again
// give the client's line. The word line is 2503 bytes long and takes three lines.
TEST_F(MessageTextTest, LongClientHeaderLinesAreFoldedAtWhitespace) {
  std::string words = "X-Words:";
  while (words.size() < 2500) words += " word";
  // The only space stands after the colon, so the line is folded there. What follows is 1201 bytes
  // long and stays over the limit, because a break inside the token would change its value.
  const std::string unbroken = "X-Token: " + std::string(1200, 't');
  const std::string late_space = "X-Late: " + std::string(1200, 't') + " tail";
  const Lines lines = Compose({.body = "Hello"}, {words, unbroken, late_space});
  // Three lines for the words, two and three for the other headers, then the date, an empty line,
  // the body and the full stop.
  ASSERT_EQ(12u, lines.size());
  std::string unfolded = lines[0];
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(' ', lines[i][0]);
    unfolded += lines[i];
  }
  EXPECT_EQ(words, unfolded);
  for (size_t i = 0; i < 3; ++i) EXPECT_LE(lines[i].size(), 998u);
  // Without whitespace within the limit: at every whitespace there is.
  EXPECT_EQ((Lines{"X-Token:", " " + std::string(1200, 't'),
                   "X-Late:", " " + std::string(1200, 't'), " tail", kDateLine, "", "Hello", "."}),
            Lines(lines.begin() + 3, lines.end()));
}

// The texts and the embedded file are searched before the first header line is written, because
// that header already names the boundary. A delimiter found inside a part would end the part too
// early for a reader.
TEST_F(MessageTextTest, ContentTheBoundaryWouldEndTakesAnother) {
  // A message made by this product in the same second, forwarded.
  const std::string forwarded = dir_.Write(
      "forwarded.eml", "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n\r\n--" +
                           kBoundary + "\r\nbody\r\n--" + kBoundary + "--\r\n");
  // The client sends no header lines here, so the Content-Type is the second line.
  const Lines embedding = Compose({.body = "Hello", .embedded_message = forwarded}, {}, kBoundary2);
  EXPECT_EQ("Content-Type: multipart/mixed; boundary=\"" + kBoundary2 + "\"", embedding[1]);
  // A body line that wrapping would start with "--" and the boundary.
  const std::string body = std::string(35, 'a') + " --" + kBoundary;
  const StringList report = Attachments({report_});
  // The 35 letters and the space fill 36 of 40 columns, so the wrap falls right after them and the
  // boundary starts a line that the text before wrapping did not have.
  const Lines wrapped =
      Compose({.body = body, .attachments = report, .word_wrap = 40}, {}, kBoundary2);
  EXPECT_EQ(WithBoundary({"--{B2}", kPlainType, "", std::string(35, 'a') + " ", "--{B}"}),
            Lines(wrapped.begin() + 6, wrapped.begin() + 11));
  // The nested alternatives' boundary differs from both the message's and
  // those the texts hold.
  const std::string holds_next = "--" + kBoundary2;
  // The first boundary is free and goes to the message. The body holds the second, so the nested
  // alternatives get the third.
  const Lines nested =
      Compose({.body = holds_next, .html = "<p>Hi</p>", .attachments = report}, {});
  EXPECT_EQ(WithBoundary({"", "--{B}", "Content-Type: multipart/alternative; boundary=\"{B3}\""}),
            Lines(nested.begin() + 5, nested.begin() + 8));
}

// Spaces and characters such as ";" and "=" are fine inside quotes. A quote, a backslash, a
// control character or a byte above 127 switches the whole name to the percent-encoded form. There
// the space and "%" are encoded too, so "50%" becomes "50%25"; a bare "%" would be read as the
// start of an escape.
TEST_F(MessageTextTest, AttachmentNamesThatQuotesCannotCarryTakeTheExtendedForm) {
  const struct {
    const char* name;
    std::string file_name;
    std::string type_parameter;
    std::string disposition_parameter;
  } kCases[] = {
      {"space", "my report.txt", "name=\"my report.txt\"", "filename=\"my report.txt\""},
      {"specials", "a;b=(c).txt", "name=\"a;b=(c).txt\"", "filename=\"a;b=(c).txt\""},
      {"double quote", "quote\"name.bin", "name*=utf-8''quote%22name.bin",
       "filename*=utf-8''quote%22name.bin"},
      {"backslash", "back\\slash", "name*=utf-8''back%5Cslash", "filename*=utf-8''back%5Cslash"},
      {"tab", "tab\tname", "name*=utf-8''tab%09name", "filename*=utf-8''tab%09name"},
      {"UTF-8", "caf\xc3\xa9 50%.txt", "name*=utf-8''caf%C3%A9%2050%25.txt",
       "filename*=utf-8''caf%C3%A9%2050%25.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("names/" + c.file_name, "hello");
    const Lines lines =
        Compose({.body = "Hello", .attachments = Attachments({path + "|text/plain"})});
    // Six lines of header and six of the text part come first, then the empty line before the
    // attachment's delimiter.
    EXPECT_EQ(WithBoundary({"--{B}", "Content-type: text/plain; " + c.type_parameter,
                            "Content-Disposition: attachment; " + c.disposition_parameter}),
              Lines(lines.begin() + 13, lines.begin() + 16));
  }
}

// Names match without regard to case and with a space before the colon, but only as a whole, so
// "X-Content-Type" stays. A line that starts with a space continues the one before it; it is kept
// with that line even though it reads like a Content-Type.
TEST_F(MessageTextTest, ClientMimeHeaderLinesGiveWayInAMultipartMessage) {
  const Lines header = {"Subject: Hi",
                        "MIME-Version: 1.0",
                        "Content-Type : text/html",
                        "CONTENT-TRANSFER-ENCODING: base64",
                        "X-Content-Type: kept",
                        " Content-Type: continues X-Content-Type"};
  EXPECT_EQ(
      WithBoundary(Join({{"Subject: Hi", "X-Content-Type: kept", header.back()},
                         MimeHeader("multipart/mixed"),
                         {kDateLine, ""},
                         kPlainPart,
                         kReportPart,
                         kClosing})),
      Compose({.body = "Hello", .attachments = Attachments({report_ + "|text/plain"})}, header));
  // A single-part message keeps the client's lines as they are and adds none of its own but the
  // date.
  EXPECT_EQ(Join({header, {kDateLine, "", "Hello", "."}}), Compose({.body = "Hello"}, header));
}

// CR and LF are dropped from the file name and the type before they are written. Left in, each
// would start a line that a reader takes for a header of its own, such as "Bcc:".
TEST_F(MessageTextTest, LineBreaksInNameOrTypeCannotAddHeaderLines) {
  const std::string path = dir_.Write("evil\r\nBcc: x@example.com.txt", "hello");
  const Lines lines = Compose(
      {.body = "Hello", .attachments = Attachments({path + "|text/plain\r\nX-Injected: 1"})});
  const Lines expected = WithBoundary(Join(
      {{"Subject: Hi"},
       MimeHeader("multipart/mixed"),
       {kDateLine, ""},
       kPlainPart,
       {"", "--{B}", "Content-type: text/plainX-Injected: 1; name=\"evilBcc: x@example.com.txt\"",
        "Content-Disposition: attachment; filename=\"evilBcc: x@example.com.txt\"",
        "Content-Transfer-Encoding: base64", "", "aGVsbG8=", ""},
       kClosing}));
  EXPECT_EQ(expected, lines);
}

// Parts are written in order and a file is opened before its frame is added. The list therefore
// ends with the finished first attachment: nothing of the second, and no closing delimiter.
TEST_F(MessageTextTest, UnopenableAttachmentFailsBeforeItsPart) {
  for (const auto& [path, reason] : {std::pair{dir_.Path("gone.txt"), "No such file or directory"},
                                     std::pair{dir_.Path("files"), "Is a directory"}}) {
    SCOPED_TRACE(path);
    LineList lines;
    const StringList attachments = Attachments({report_ + "|text/plain", path + "|text/plain"});
    try {
      // Called directly, as the helper would not hand back the lines after an exception. The
      // multipart flag must be set by hand here, and there is no Subject line.
      ComposeMessage(clock_, {.body = "Hello", .attachments = attachments, .multipart = true},
                     lines);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ("Cannot open file " + path + ": " + reason, std::string(error.what()));
    }
    EXPECT_EQ(WithBoundary(
                  Join({MimeHeader("multipart/mixed"), {kDateLine, ""}, kPlainPart, kReportPart})),
              lines.Lines());
  }
}

// Files are read in blocks of about a megabyte: what spans the end of a
// block (a boundary line, a CR LF, a base64 line) comes out as if read whole.
TEST_F(MessageTextTest, FilesLargerThanABlockComeOutWhole) {
  constexpr size_t kBlock = 1 << 20;
  // The delimiter starts 10 bytes before the end of the first block. As "--" and the nine digits
  // alone take 11, it reaches into the second.
  const std::string first = std::string(kBlock - 10, 'a') + "--" + kBoundary;
  // With the two bytes of the first CR LF, the text so far ends one byte short of two blocks: CR
  // is the last byte of the second block and LF the first of the third.
  const std::string second = std::string(2 * kBlock - 1 - first.size() - 2, 'b');
  const std::string inner = dir_.Write("big.eml", first + "\r\n" + second + "\r\nend\r\n");
  std::string bytes(3 * kBlock + 7, '\0');
  // The values repeat every 251 bytes, which does not divide the block length, so a block lost or
  // read twice would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  const StringList attachments = Attachments({dir_.Write("big.bin", bytes)});

  // The second boundary is expected although the first occurs only in the middle of a line: it is
  // enough that the text contains it.
  const Lines lines = Compose(
      {.body = "Hello", .embedded_message = inner, .attachments = attachments}, {}, kBoundary2);
  // The reference encodes all the bytes in one call. A block is not a multiple of 45 bytes, so the
  // composer has to carry a remainder from block to block to match it.
  LineList encoded;
  EncodeBase64Lines(bytes, encoded);
  const Lines base64 = encoded.Lines();
  const auto part = std::find(lines.begin(), lines.end(), "Content-Transfer-Encoding: base64");
  ASSERT_NE(lines.end(), part);
  // The offset of 2 skips the encoding line and the empty line that ends the part's header.
  EXPECT_EQ(base64, Lines(part + 2, part + 2 + base64.size()));
  // An empty line right after the last base64 line shows that nothing was added at the end.
  EXPECT_EQ("", *(part + 2 + base64.size()));
  const auto message = std::find(lines.begin(), lines.end(), "Content-Disposition: inline");
  ASSERT_NE(lines.end(), message);
  // Lines of about a megabyte are copied whole: an embedded message is neither wrapped nor
  // encoded.
  EXPECT_EQ((Lines{"", first, second, "end", ""}), Lines(message + 1, message + 6));
}

}  // namespace
}  // namespace orvamail::compose
