#include "compose/message_text.h"

#include "common/file_system.h"
#include "common/text.h"
#include "compose/base64_lines.h"
#include "compose/body_part.h"
#include "compose/embedded_message.h"
#include "compose/internet_date.h"

namespace orvamail::compose {
namespace {

constexpr long kHalfSecond = 500'000'000;
// Room for the header and frame lines of one part beyond its variable texts.
constexpr size_t kPartFrameBytes = 512;

struct Attachment {
  std::string path;
  std::string_view content_type;
};

Attachment ParseAttachmentEntry(std::string_view entry) {
  const size_t bar = entry.find('|');
  if (bar == std::string_view::npos) return {std::string(entry), kDefaultAttachmentContentType};
  return {std::string(entry.substr(0, bar)), entry.substr(bar + 1)};
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

size_t FileSizeOrZero(Env& env, const std::string& path) {
  return static_cast<size_t>(fs::FileSize(env, path).value_or(0));
}

// An upper bound of the bytes the message will add, so the text is allocated
// once: a large attachment would otherwise make it double while it is copied,
// next to the file's bytes. A body text grows at most twofold (a lone break
// byte becomes CR LF, a "." line becomes ".."); an embedded message likewise.
size_t EstimatedMessageBytes(Env& env, const MessageInputs& inputs) {
  size_t bytes = 3 * kPartFrameBytes + 2 * (inputs.Body.size() + inputs.HTML.size());
  for (const std::string& entry : inputs.AttachmentList) {
    const Attachment attachment = ParseAttachmentEntry(entry);
    bytes +=
        kPartFrameBytes + 2 * entry.size() + Base64LinesSize(FileSizeOrZero(env, attachment.path));
  }
  if (!inputs.RFC822Attachment.empty()) {
    bytes += kPartFrameBytes + 2 * FileSizeOrZero(env, std::string(inputs.RFC822Attachment));
  }
  return bytes;
}

void AddMimeHeaderLines(const MessageInputs& inputs, std::string_view boundary, LineList& lines) {
  lines.Add("MIME-Version: 1.0");
  const std::string_view container =
      inputs.HTML.empty() ? "multipart/mixed" : "multipart/alternative";
  lines.Add("Content-Type: " + std::string(container) + "; boundary=" + Quoted(boundary));
  lines.Add("Content-Transfer-Encoding: 7bit");
}

void AddBodies(const MessageInputs& inputs, std::string_view boundary, LineList& lines) {
  const BodyPartFormat format{inputs.Multipart, boundary, inputs.WordWrap};
  if (!inputs.Multipart) {
    AddBodyPart(format, "", inputs.Body, lines);
    return;
  }
  if (!inputs.Body.empty()) AddBodyPart(format, kPlainTextContentType, inputs.Body, lines);
  if (!inputs.HTML.empty()) AddBodyPart(format, kHtmlContentType, inputs.HTML, lines);
}

void AddAttachmentPart(Env& env, std::string_view entry, std::string_view boundary,
                       LineList& lines) {
  const Attachment attachment = ParseAttachmentEntry(entry);
  // Read first: a file that cannot be opened fails the send before any line
  // of its part exists.
  const std::string content = fs::ReadFile(env, attachment.path);
  // A CR or LF in the type or the name would start a header line of the
  // sender's choosing.
  const std::string content_type = WithoutLineBreaks(attachment.content_type);
  const std::string name = Quoted(WithoutLineBreaks(fs::FileNameOf(attachment.path)));
  lines.Add("");
  lines.Add("--" + std::string(boundary));
  lines.Add("Content-type: " + content_type + "; name=" + name);
  lines.Add("Content-Disposition: attachment; filename=" + name);
  lines.Add("Content-Transfer-Encoding: base64");
  lines.Add("");
  EncodeBase64Lines(content, lines);
  lines.Add("");
}

void AddEmbeddedMessagePart(Env& env, const std::string& path, std::string_view boundary,
                            LineList& lines) {
  lines.Add("");
  lines.Add("--" + std::string(boundary));
  lines.Add("Content-Type: message/rfc822");
  lines.Add("Content-Disposition: inline");
  lines.Add("");
  AddEmbeddedMessageLines(env, path, lines);
  lines.Add("");
}

}  // namespace

bool IsMultipart(const StringList& AttachmentList, std::string_view RFC822Attachment,
                 std::string_view HTML) {
  return !AttachmentList.empty() || !RFC822Attachment.empty() || !HTML.empty();
}

std::string MakeBoundary(const LocalTime& now) {
  const int64_t seconds =
      now.unix_seconds + now.utc_offset + (now.nanosecond >= kHalfSecond ? 1 : 0);
  return std::to_string(seconds) + std::string(kBoundaryMarker) + "==";
}

std::string ComposeMessage(Env& env, const MessageInputs& inputs, LineList& message_lines) {
  const LocalTime now = CurrentLocalTime(env);
  std::string boundary = MakeBoundary(now);
  message_lines.Reserve(EstimatedMessageBytes(env, inputs));
  if (inputs.Multipart) AddMimeHeaderLines(inputs, boundary, message_lines);
  if (!inputs.DateHeaderSupplied) message_lines.Add("Date: " + InternetDate(now));
  message_lines.Add("");
  AddBodies(inputs, boundary, message_lines);
  for (const std::string& entry : inputs.AttachmentList) {
    AddAttachmentPart(env, entry, boundary, message_lines);
  }
  const std::string embedded(inputs.RFC822Attachment);
  if (!embedded.empty() && fs::IsRegularFile(env, embedded)) {
    AddEmbeddedMessagePart(env, embedded, boundary, message_lines);
  }
  if (inputs.Multipart) {
    message_lines.Add("--" + boundary + "--");
    message_lines.Add("");
  }
  message_lines.Add(".");
  return boundary;
}

}  // namespace orvamail::compose
