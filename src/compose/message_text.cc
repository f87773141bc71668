#include "compose/message_text.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "common/file_system.h"
#include "common/text.h"
#include "compose/base64_lines.h"
#include "compose/body_part.h"
#include "compose/embedded_message.h"
#include "compose/internet_date.h"
#include "platform/system_text.h"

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

// One body text of the message and how it travels.
struct TextPart {
  std::string_view text;
  std::string_view media_type;
  BodyTraits traits;
  TransferEncoding encoding = traits.Encoding();
};

// What a message is made of, settled before its first line is written.
struct MessagePlan {
  TextPart body;
  TextPart html;
  bool has_embedded = false;
  std::string embedded = {};  // the embedded message's text
  std::string charset = {};   // of the texts that are not all ASCII
  std::string boundary = {};
  std::string alternative_boundary = {};  // of the nested text alternatives, when they are nested

  bool NestsAlternatives() const { return !alternative_boundary.empty(); }
};

// An upper bound of the bytes the message will add, so the text is allocated
// once: a large attachment would otherwise make it double while it is copied,
// next to the file's bytes. A body text grows at most twofold (a lone break
// byte becomes CR LF, a "." line becomes ".."), fourfold in quoted-printable;
// an embedded message twofold.
size_t EstimatedMessageBytes(Env& env, const MessageInputs& inputs, const MessagePlan& plan) {
  size_t bytes = 4 * kPartFrameBytes + 2 * plan.embedded.size();
  for (const TextPart* part : {&plan.body, &plan.html}) {
    const bool quoted = part->encoding == TransferEncoding::kQuotedPrintable;
    bytes += (quoted ? 4 : 2) * part->text.size();
  }
  for (const std::string& entry : inputs.attachments) {
    const Attachment attachment = ParseAttachmentEntry(entry);
    bytes +=
        kPartFrameBytes + 2 * entry.size() + Base64LinesSize(FileSizeOrZero(env, attachment.path));
  }
  return bytes;
}

int64_t BoundarySeconds(const LocalTime& now) {
  return now.unix_seconds + now.utc_offset + (now.nanosecond >= kHalfSecond ? 1 : 0);
}

std::string BoundaryOf(int64_t number) {
  return std::to_string(number) + std::string(kBoundaryMarker) + "==";
}

// The first boundary from `number` on that differs from `taken` and that no
// text holds after "--", so that no line of the content can be read as a
// boundary line, wherever wrapping cuts it.
std::string FreeBoundary(int64_t number, const MessagePlan& plan, std::string_view taken) {
  for (;; ++number) {
    const std::string boundary = BoundaryOf(number);
    const std::string line = "--" + boundary;
    const auto holds = [&line](std::string_view text) {
      return text.find(line) != std::string_view::npos;
    };
    if (boundary != taken && !holds(plan.body.text) && !holds(plan.html.text) &&
        !holds(plan.embedded)) {
      return boundary;
    }
  }
}

// The header lines that say what a message's body is.
enum class MimeHeader { kNone, kContentType, kTransferEncoding, kVersion };

// A line that starts with whitespace continues the header line before it,
// so only whitespace before the colon is passed over.
MimeHeader MimeHeaderOf(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  name = name.substr(0, name.find_last_not_of(" \t") + 1);
  if (SameText(name, "Content-Type")) return MimeHeader::kContentType;
  if (SameText(name, "Content-Transfer-Encoding")) return MimeHeader::kTransferEncoding;
  if (SameText(name, "MIME-Version")) return MimeHeader::kVersion;
  return MimeHeader::kNone;
}

bool HasHeader(const std::vector<std::string>& header, MimeHeader which) {
  return std::any_of(header.begin(), header.end(),
                     [which](const std::string& line) { return MimeHeaderOf(line) == which; });
}

// The client's own Content-Type or Content-Transfer-Encoding line says how
// a single-part body is written, so it is written as it is.
bool ClientDescribesBody(const std::vector<std::string>& header) {
  return HasHeader(header, MimeHeader::kContentType) ||
         HasHeader(header, MimeHeader::kTransferEncoding);
}

MessagePlan PlanMessage(Env& env, const MessageInputs& inputs,
                        const std::vector<std::string>& header, const LocalTime& now) {
  MessagePlan plan{
      .body = {inputs.body, kPlainTextMediaType, BodyTraitsOf(inputs.body, inputs.word_wrap)},
      .html = {inputs.html, kHtmlMediaType, BodyTraitsOf(inputs.html, inputs.word_wrap)},
      .charset = platform::SystemCharset()};
  if (!inputs.multipart && ClientDescribesBody(header)) {
    plan.body.encoding = TransferEncoding::kSevenBit;
  }
  const std::string embedded_path(inputs.embedded_message);
  plan.has_embedded = !embedded_path.empty() && fs::IsRegularFile(env, embedded_path);
  if (plan.has_embedded) plan.embedded = EmbeddedMessageText(env, embedded_path);
  const int64_t seconds = BoundarySeconds(now);
  plan.boundary = FreeBoundary(seconds, plan, "");
  // Attachments are no alternative to the text: they follow the text and its
  // HTML rendering, which form a part of their own.
  const bool attaches = !inputs.attachments.empty() || plan.has_embedded;
  if (attaches && !inputs.body.empty() && !inputs.html.empty()) {
    plan.alternative_boundary = FreeBoundary(seconds + 1, plan, plan.boundary);
  }
  return plan;
}

bool IsEightBit(const MessagePlan& plan) {
  return plan.body.encoding == TransferEncoding::kEightBit ||
         plan.html.encoding == TransferEncoding::kEightBit || !IsAscii(plan.embedded);
}

std::string ContentTypeOf(const TextPart& part, const MessagePlan& plan) {
  return std::string(part.media_type) +
         "; charset=" + Quoted(part.traits.all_ascii ? "us-ascii" : plan.charset);
}

// Where a header line over the longest a line may be is folded: before the
// last space or tab within the limit, else before the first one beyond it,
// so that neither piece is whitespace alone; npos when there is none.
size_t FoldPoint(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  const size_t last = line.find_last_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view::npos;
  const size_t within = line.find_last_of(" \t", std::min(kLongestLine, last));
  if (within != std::string_view::npos && within > first) return within;
  const size_t beyond = line.find_first_of(" \t", first + 1);
  return beyond < last ? beyond : std::string_view::npos;
}

// RFC 5322 folding: a line break before whitespace, which a reader removes
// again, so the header's value is kept exactly.
void AddFoldedHeaderLine(std::string_view line, LineList& lines) {
  while (line.size() > kLongestLine) {
    const size_t cut = FoldPoint(line);
    if (cut == std::string_view::npos) break;
    lines.Add(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  lines.Add(line);
}

// The client's header lines again, folded where they are too long and, in a
// multipart message, without the lines that would contradict its own MIME
// header lines; the lines are rewritten only when one of them changes.
void SettleClientHeader(const std::vector<std::string>& header, bool multipart,
                        LineList& message_lines) {
  const auto changes = [multipart](const std::string& line) {
    return line.size() > kLongestLine || (multipart && MimeHeaderOf(line) != MimeHeader::kNone);
  };
  if (std::none_of(header.begin(), header.end(), changes)) return;
  message_lines.Clear();
  for (const std::string& line : header) {
    if (multipart && MimeHeaderOf(line) != MimeHeader::kNone) continue;
    AddFoldedHeaderLine(line, message_lines);
  }
}

void AddMultipartHeaderLines(const MessageInputs& inputs, const MessagePlan& plan,
                             LineList& lines) {
  lines.Add("MIME-Version: 1.0");
  const bool alternative = !inputs.html.empty() && inputs.attachments.empty() && !plan.has_embedded;
  const std::string_view container = alternative ? "multipart/alternative" : "multipart/mixed";
  lines.Add("Content-Type: " + std::string(container) + "; boundary=" + Quoted(plan.boundary));
  lines.Add(std::string("Content-Transfer-Encoding: ") + (IsEightBit(plan) ? "8bit" : "7bit"));
}

// A single-part body that is not plain 7-bit ASCII says what it is, unless
// the client has said so itself.
void AddSinglePartHeaderLines(const std::vector<std::string>& header, const MessagePlan& plan,
                              LineList& lines) {
  const TransferEncoding encoding = plan.body.encoding;
  if (encoding == TransferEncoding::kSevenBit) return;
  if (!HasHeader(header, MimeHeader::kVersion)) lines.Add("MIME-Version: 1.0");
  lines.Add("Content-Type: " + ContentTypeOf(plan.body, plan));
  lines.Add("Content-Transfer-Encoding: " + std::string(TransferEncodingName(encoding)));
}

void AddTextPart(const TextPart& part, const MessagePlan& plan, std::string_view boundary,
                 int32_t word_wrap, LineList& lines) {
  if (part.text.empty()) return;
  AddBodyPart(
      {.multipart = true, .boundary = boundary, .word_wrap = word_wrap, .encoding = part.encoding},
      ContentTypeOf(part, plan), part.text, lines);
}

void AddNestedAlternatives(const MessagePlan& plan, int32_t word_wrap, LineList& lines) {
  const std::string& inner = plan.alternative_boundary;
  lines.Add("");
  lines.Add("--" + plan.boundary);
  lines.Add("Content-Type: multipart/alternative; boundary=" + Quoted(inner));
  const bool eight_bit = plan.body.encoding == TransferEncoding::kEightBit ||
                         plan.html.encoding == TransferEncoding::kEightBit;
  if (eight_bit) lines.Add("Content-Transfer-Encoding: 8bit");
  lines.Add("");
  AddTextPart(plan.body, plan, inner, word_wrap, lines);
  AddTextPart(plan.html, plan, inner, word_wrap, lines);
  lines.Add("--" + inner + "--");
}

void AddBodies(const MessageInputs& inputs, const MessagePlan& plan, LineList& lines) {
  if (!inputs.multipart) {
    AddBodyPart({.multipart = false, .word_wrap = inputs.word_wrap, .encoding = plan.body.encoding},
                "", inputs.body, lines);
  } else if (plan.NestsAlternatives()) {
    AddNestedAlternatives(plan, inputs.word_wrap, lines);
  } else {
    AddTextPart(plan.body, plan, plan.boundary, inputs.word_wrap, lines);
    AddTextPart(plan.html, plan, plan.boundary, inputs.word_wrap, lines);
  }
}

// The characters of an RFC 2231 value that stand for themselves: the
// printable ASCII characters but space, "*", "'", "%" and the specials.
bool IsAttributeChar(unsigned char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=*'%";
  return c > 32 && c < 127 && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

// A name that the quoted form cannot carry to every reader: one holding a
// double quote, a backslash, a control character or a byte above 127.
bool NeedsExtendedValue(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || byte < 32 || byte >= 127;
  });
}

// `attribute`="name", or for a name that needs it the RFC 2231 form
// `attribute`*=charset''percent-encoded-name.
std::string NameParameter(std::string_view attribute, std::string_view name,
                          std::string_view charset) {
  if (!NeedsExtendedValue(name)) return std::string(attribute) + "=" + Quoted(name);
  static const char kHex[] = "0123456789ABCDEF";
  std::string value = std::string(attribute) + "*=" + std::string(charset) + "''";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAttributeChar(byte)) {
      value.push_back(c);
    } else {
      value.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
  }
  return value;
}

void AddAttachmentPart(Env& env, std::string_view entry, const MessagePlan& plan, LineList& lines) {
  const Attachment attachment = ParseAttachmentEntry(entry);
  // Read first: a file that cannot be opened fails the send before any line
  // of its part exists.
  const std::string content = fs::ReadFile(env, attachment.path);
  // A CR or LF in the type or the name would start a header line of the
  // sender's choosing.
  const std::string content_type = WithoutLineBreaks(attachment.content_type);
  const std::string name = WithoutLineBreaks(fs::FileNameOf(attachment.path));
  lines.Add("");
  lines.Add("--" + plan.boundary);
  lines.Add("Content-type: " + content_type + "; " + NameParameter("name", name, plan.charset));
  lines.Add("Content-Disposition: attachment; " + NameParameter("filename", name, plan.charset));
  lines.Add("Content-Transfer-Encoding: base64");
  lines.Add("");
  EncodeBase64Lines(content, lines);
  lines.Add("");
}

void AddEmbeddedMessagePart(const MessagePlan& plan, LineList& lines) {
  lines.Add("");
  lines.Add("--" + plan.boundary);
  lines.Add("Content-Type: message/rfc822");
  lines.Add("Content-Disposition: inline");
  if (!IsAscii(plan.embedded)) lines.Add("Content-Transfer-Encoding: 8bit");
  lines.Add("");
  AddEmbeddedMessageLines(plan.embedded, lines);
  lines.Add("");
}

}  // namespace

bool IsMultipart(const StringList& attachments, std::string_view embedded_message,
                 std::string_view html) {
  return !attachments.empty() || !embedded_message.empty() || !html.empty();
}

std::string MakeBoundary(const LocalTime& now) { return BoundaryOf(BoundarySeconds(now)); }

std::string ComposeMessage(Env& env, const MessageInputs& inputs, LineList& message_lines) {
  const LocalTime now = CurrentLocalTime(env);
  const std::vector<std::string> header = message_lines.Lines();
  const MessagePlan plan = PlanMessage(env, inputs, header, now);
  SettleClientHeader(header, inputs.multipart, message_lines);
  message_lines.Reserve(EstimatedMessageBytes(env, inputs, plan));
  if (inputs.multipart) {
    AddMultipartHeaderLines(inputs, plan, message_lines);
  } else {
    AddSinglePartHeaderLines(header, plan, message_lines);
  }
  if (!inputs.date_header_supplied) message_lines.Add("Date: " + InternetDate(now));
  message_lines.Add("");
  AddBodies(inputs, plan, message_lines);
  for (const std::string& entry : inputs.attachments) {
    AddAttachmentPart(env, entry, plan, message_lines);
  }
  if (plan.has_embedded) AddEmbeddedMessagePart(plan, message_lines);
  if (inputs.multipart) {
    message_lines.Add("--" + plan.boundary + "--");
    message_lines.Add("");
  }
  message_lines.Add(".");
  return plan.boundary;
}

}  // namespace orvamail::compose
