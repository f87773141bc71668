#include "compose/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "compose/fixed_clock.h"
#include "support/temp_dir.h"

namespace orvamail::compose {
namespace {

using orvamail::testing::FixedClock;
using orvamail::testing::TempDir;
using Lines = std::vector<std::string>;

// 09:07:03 on Monday 5 March 2001, in UTC.
constexpr int64_t kNow = 983783223;
const std::string kBoundary = "983783223" + std::string(kBoundaryMarker) + "==";
const std::string kDateLine = "Date: Mon, 5 Mar 2001 09:07:03 GMT";
const std::string kPlainType = "Content-Type: text/plain; charset=\"us-ascii\"";
const std::string kHtmlType = "Content-Type: text/html; charset=\"us-ascii\"";

// Expected lines name the boundary as {B}.
Lines WithBoundary(Lines lines) {
  for (std::string& line : lines) {
    for (size_t at = line.find("{B}"); at != std::string::npos; at = line.find("{B}")) {
      line.replace(at, 3, kBoundary);
    }
  }
  return lines;
}

class MessageTextTest : public ::testing::Test {
 protected:
  MessageTextTest()
      : clock_("UTC", kNow),
        report_(dir_.Write("files/report.txt", "hello")),
        empty_(dir_.Write("files/empty.bin", "")),
        embedded_(dir_.Write("inner.eml", "Subject: inner\r\n\r\nInner body\r\n")) {}

  // The lines composed after one client header line.
  Lines Compose(MessageInputs inputs) {
    inputs.Multipart = IsMultipart(inputs.AttachmentList, inputs.RFC822Attachment, inputs.HTML);
    LineList lines;
    lines.Add("Subject: Hi");
    EXPECT_EQ(kBoundary, ComposeMessage(clock_, inputs, lines));
    return lines.Lines();
  }

  StringList Attachments(std::vector<std::string> entries) {
    StringList list;
    for (std::string& entry : entries) list.Add(std::move(entry));
    return list;
  }

  TempDir dir_;
  FixedClock clock_;
  std::string report_;
  std::string empty_;
  std::string embedded_;
};

const Lines kPlainPart = {"", "--{B}", kPlainType, "", "Hello", ""};
const Lines kHtmlPart = {"", "--{B}", kHtmlType, "", "<p>Hi</p>", ""};
const Lines kReportPart = {"",
                           "--{B}",
                           "Content-type: text/plain; name=\"report.txt\"",
                           "Content-Disposition: attachment; filename=\"report.txt\"",
                           "Content-Transfer-Encoding: base64",
                           "",
                           "aGVsbG8=",
                           ""};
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

Lines MimeHeader(const std::string& container) {
  return {"MIME-Version: 1.0", "Content-Type: " + container + "; boundary=\"{B}\"",
          "Content-Transfer-Encoding: 7bit"};
}

const Lines kClosing = {"--{B}--", "", "."};

TEST_F(MessageTextTest, WholeMessageForEachCombination) {
  const StringList report = Attachments({report_ + "|text/plain"});
  const StringList both = Attachments({report_ + "|text/plain", empty_});
  const std::string missing = dir_.Path("missing.eml");
  const Lines alternative = MimeHeader("multipart/alternative");
  const Lines mixed = MimeHeader("multipart/mixed");
  const struct {
    const char* name;
    MessageInputs inputs;
    Lines lines;
  } kCases[] = {
      {"body only", {.Body = "Hello"}, {"Subject: Hi", kDateLine, "", "Hello", "."}},
      {"body only, client's Date",
       {.Body = "Hello", .DateHeaderSupplied = true},
       {"Subject: Hi", "", "Hello", "."}},
      {"HTML only",
       {.HTML = "<p>Hi</p>"},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kHtmlPart, kClosing})},
      {"body and HTML",
       {.Body = "Hello", .HTML = "<p>Hi</p>"},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kPlainPart, kHtmlPart, kClosing})},
      {"HTML and attachment",
       {.HTML = "<p>Hi</p>", .AttachmentList = report},
       Join({{"Subject: Hi"}, alternative, {kDateLine, ""}, kHtmlPart, kReportPart, kClosing})},
      {"body and attachment",
       {.Body = "Hello", .AttachmentList = report},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kReportPart, kClosing})},
      {"body and missing embedded message",
       {.Body = "Hello", .RFC822Attachment = missing},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kClosing})},
      {"body and embedded message",
       {.Body = "Hello", .RFC822Attachment = embedded_},
       Join({{"Subject: Hi"}, mixed, {kDateLine, ""}, kPlainPart, kEmbeddedPart, kClosing})},
      {"multipart, client's Date",
       {.Body = "Hello", .AttachmentList = report, .DateHeaderSupplied = true},
       Join({{"Subject: Hi"}, mixed, {""}, kPlainPart, kReportPart, kClosing})},
      {"everything",
       {.Body = "Hello",
        .HTML = "<p>Hi</p>",
        .RFC822Attachment = embedded_,
        .AttachmentList = both},
       Join({{"Subject: Hi"},
             alternative,
             {kDateLine, ""},
             kPlainPart,
             kHtmlPart,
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
  EXPECT_EQ((Lines{"Subject: Hi", kDateLine, "", "aaaa bbbb cccc dddd ", "eeee", "..", "."}),
            Compose({.Body = "aaaa bbbb cccc dddd eeee\r\n.", .WordWrap = 20}));
}

TEST_F(MessageTextTest, LineBreaksInNameOrTypeCannotAddHeaderLines) {
  const std::string path = dir_.Write("evil\r\nBcc: x@example.com.txt", "hello");
  const Lines lines = Compose(
      {.Body = "Hello", .AttachmentList = Attachments({path + "|text/plain\r\nX-Injected: 1"})});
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

TEST_F(MessageTextTest, UnopenableAttachmentFailsBeforeItsPart) {
  for (const std::string& path : {dir_.Path("gone.txt"), dir_.Path("files")}) {
    SCOPED_TRACE(path);
    LineList lines;
    const StringList attachments = Attachments({report_ + "|text/plain", path + "|text/plain"});
    try {
      ComposeMessage(clock_, {.Body = "Hello", .AttachmentList = attachments, .Multipart = true},
                     lines);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ("Cannot open file " + path, std::string(error.what()));
    }
    EXPECT_EQ(WithBoundary(
                  Join({MimeHeader("multipart/mixed"), {kDateLine, ""}, kPlainPart, kReportPart})),
              lines.Lines());
  }
}

}  // namespace
}  // namespace orvamail::compose
