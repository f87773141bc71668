#include "compose/message_text.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <memory>
#include <set>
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
// An attachment is read and encoded in blocks of whole base64 lines.
constexpr size_t kAttachmentBlockBytes = kBase64ChunkBytes * 23302;
constexpr std::string_view kBoundaryEnd = "==";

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
  std::string embedded_path = {};
  uint64_t embedded_size = 0;  // the bytes of the embedded message's text
  bool embedded_ascii = true;
  // The numbers whose boundary follows "--" in the embedded message's text.
  std::set<int64_t> embedded_boundaries = {};
  std::string charset = {};  // of the texts that are not all ASCII
  std::string boundary = {};
  std::string alternative_boundary = {};  // of the nested text alternatives, when they are nested

  bool NestsAlternatives() const { return !alternative_boundary.empty(); }
};

int64_t BoundarySeconds(const LocalTime& now) {
  return now.unix_seconds + now.utc_offset + (now.nanosecond >= kHalfSecond ? 1 : 0);
}

std::string BoundaryOf(int64_t number) {
  return std::to_string(number) + std::string(kBoundaryMarker) + std::string(kBoundaryEnd);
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
        !plan.embedded_boundaries.contains(number)) {
      return boundary;
    }
  }
}

// Reads the embedded message's text as it arrives in pieces: whether it is
// all ASCII, and every number whose boundary it holds after "--", so that the
// boundary can be chosen before the text is read again to be written.
class EmbeddedScan final {
 public:
  void Add(std::string_view piece) {
    all_ascii_ = all_ascii_ && IsAscii(piece);
    // A boundary line may be split between two pieces.
    window_.append(piece);
    const std::string end = std::string(kBoundaryMarker) + std::string(kBoundaryEnd);
    for (size_t at = window_.find(end); at != std::string::npos; at = window_.find(end, at + 1)) {
      AddNumberBefore(at);
    }
    window_.erase(0, window_.size() - std::min(window_.size(), kLongestLineOfBoundary));
  }

  bool all_ascii() const { return all_ascii_; }
  std::set<int64_t>& numbers() { return numbers_; }

 private:
  // "--", the digits of a number and the boundary's fixed end, less a byte.
  static constexpr size_t kLongestLineOfBoundary =
      2 + 19 + kBoundaryMarker.size() + kBoundaryEnd.size() - 1;

  void AddNumberBefore(size_t end) {
    size_t start = end;
    while (start > 0 && window_[start - 1] >= '0' && window_[start - 1] <= '9') --start;
    const std::string_view digits = std::string_view(window_).substr(start, end - start);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return;
    if (start < 2 || window_.compare(start - 2, 2, "--") != 0) return;
    int64_t number = 0;
    const auto [last, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && last == digits.data() + digits.size()) numbers_.insert(number);
  }

  bool all_ascii_ = true;
  std::string window_;
  std::set<int64_t> numbers_;
};

void ScanEmbedded(Env& env, MessagePlan& plan) {
  EmbeddedScan scan;
  plan.embedded_size = ScanEmbeddedMessage(env, plan.embedded_path,
                                           [&scan](std::string_view text) { scan.Add(text); });
  // A text that could not be read whole is sent without content.
  if (plan.embedded_size == 0) return;
  plan.embedded_ascii = scan.all_ascii();
  plan.embedded_boundaries = std::move(scan.numbers());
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
  plan.embedded_path = std::string(inputs.embedded_message);
  plan.has_embedded = !plan.embedded_path.empty() && fs::IsRegularFile(env, plan.embedded_path);
  if (plan.has_embedded) ScanEmbedded(env, plan);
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
         plan.html.encoding == TransferEncoding::kEightBit || !plan.embedded_ascii;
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
void AddFoldedHeaderLine(std::string_view line, LineSink& lines) {
  while (line.size() > kLongestLine) {
    const size_t cut = FoldPoint(line);
    if (cut == std::string_view::npos) break;
    lines.Add(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  lines.Add(line);
}

// The client's header lines, folded where they are too long and, in a
// multipart message, without the lines that would contradict its own MIME
// header lines.
void AddClientHeader(const std::vector<std::string>& header, bool multipart,
                     LineSink& message_lines) {
  for (const std::string& line : header) {
    if (multipart && MimeHeaderOf(line) != MimeHeader::kNone) continue;
    AddFoldedHeaderLine(line, message_lines);
  }
}

void AddMultipartHeaderLines(const MessageInputs& inputs, const MessagePlan& plan,
                             LineSink& lines) {
  lines.Add("MIME-Version: 1.0");
  const bool alternative = !inputs.html.empty() && inputs.attachments.empty() && !plan.has_embedded;
  const std::string_view container = alternative ? "multipart/alternative" : "multipart/mixed";
  lines.Add("Content-Type: " + std::string(container) + "; boundary=" + Quoted(plan.boundary));
  lines.Add(std::string("Content-Transfer-Encoding: ") + (IsEightBit(plan) ? "8bit" : "7bit"));
}

// A single-part body that is not plain 7-bit ASCII says what it is, unless
// the client has said so itself.
void AddSinglePartHeaderLines(const std::vector<std::string>& header, const MessagePlan& plan,
                              LineSink& lines) {
  const TransferEncoding encoding = plan.body.encoding;
  if (encoding == TransferEncoding::kSevenBit) return;
  if (!HasHeader(header, MimeHeader::kVersion)) lines.Add("MIME-Version: 1.0");
  lines.Add("Content-Type: " + ContentTypeOf(plan.body, plan));
  lines.Add("Content-Transfer-Encoding: " + std::string(TransferEncodingName(encoding)));
}

void AddTextPart(const TextPart& part, const MessagePlan& plan, std::string_view boundary,
                 int32_t word_wrap, LineSink& lines) {
  if (part.text.empty()) return;
  AddBodyPart(
      {.multipart = true, .boundary = boundary, .word_wrap = word_wrap, .encoding = part.encoding},
      ContentTypeOf(part, plan), part.text, lines);
}

void AddNestedAlternatives(const MessagePlan& plan, int32_t word_wrap, LineSink& lines) {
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

void AddBodies(const MessageInputs& inputs, const MessagePlan& plan, LineSink& lines) {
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

// The base64 lines of the file's bytes, read and encoded a block at a time.
void AddBase64File(fs::FileReader& file, LineSink& lines) {
  std::unique_ptr<char[]> block(new char[kAttachmentBlockBytes]);
  for (;;) {
    const size_t got = file.Read(block.get(), kAttachmentBlockBytes);
    EncodeBase64Lines(std::string_view(block.get(), got), lines);
    if (got < kAttachmentBlockBytes) return;
  }
}

// `file` is the attachment's, when it has been opened already.
void AddAttachmentPart(Env& env, std::string_view entry, std::unique_ptr<fs::FileReader> file,
                       const MessagePlan& plan, LineSink& lines) {
  const Attachment attachment = ParseAttachmentEntry(entry);
  // Read first: a file that cannot be opened fails the send before any line
  // of its part exists.
  if (!file) file = std::make_unique<fs::FileReader>(env, attachment.path);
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
  AddBase64File(*file, lines);
  lines.Add("");
}

void AddEmbeddedMessagePart(Env& env, const MessagePlan& plan, LineSink& lines) {
  lines.Add("");
  lines.Add("--" + plan.boundary);
  lines.Add("Content-Type: message/rfc822");
  lines.Add("Content-Disposition: inline");
  if (!plan.embedded_ascii) lines.Add("Content-Transfer-Encoding: 8bit");
  lines.Add("");
  AddEmbeddedMessageLines(env, plan.embedded_path, plan.embedded_size, lines);
  lines.Add("");
}

}  // namespace

bool IsMultipart(const StringList& attachments, std::string_view embedded_message,
                 std::string_view html) {
  return !attachments.empty() || !embedded_message.empty() || !html.empty();
}

std::string MakeBoundary(const LocalTime& now) { return BoundaryOf(BoundarySeconds(now)); }

struct ComposedMessage::State {
  Env& env;
  const MessageInputs inputs;
  const std::vector<std::string> header;
  const LocalTime now;
  const MessagePlan plan;
  std::vector<std::unique_ptr<fs::FileReader>> attachments;  // opened ahead, by entry
};

ComposedMessage::ComposedMessage(Env& env, const MessageInputs& inputs,
                                 std::vector<std::string> header) {
  const LocalTime now = CurrentLocalTime(env);
  MessagePlan plan = PlanMessage(env, inputs, header, now);
  state_.reset(new State{env, inputs, std::move(header), now, std::move(plan), {}});
  state_->attachments.resize(inputs.attachments.size());
}

ComposedMessage::~ComposedMessage() = default;

const std::string& ComposedMessage::boundary() const { return state_->plan.boundary; }

void ComposedMessage::OpenAttachments() {
  for (size_t i = 0; i < state_->attachments.size(); ++i) {
    const Attachment attachment = ParseAttachmentEntry(state_->inputs.attachments[i]);
    state_->attachments[i] = std::make_unique<fs::FileReader>(state_->env, attachment.path);
  }
}

void ComposedMessage::WriteTo(LineSink& message_lines) {
  const MessageInputs& inputs = state_->inputs;
  const MessagePlan& plan = state_->plan;
  AddClientHeader(state_->header, inputs.multipart, message_lines);
  if (inputs.multipart) {
    AddMultipartHeaderLines(inputs, plan, message_lines);
  } else {
    AddSinglePartHeaderLines(state_->header, plan, message_lines);
  }
  if (!inputs.date_header_supplied) message_lines.Add("Date: " + InternetDate(state_->now));
  message_lines.Add("");
  AddBodies(inputs, plan, message_lines);
  for (size_t i = 0; i < state_->attachments.size(); ++i) {
    AddAttachmentPart(state_->env, inputs.attachments[i], std::move(state_->attachments[i]), plan,
                      message_lines);
  }
  if (plan.has_embedded) AddEmbeddedMessagePart(state_->env, plan, message_lines);
  if (inputs.multipart) {
    message_lines.Add("--" + plan.boundary + "--");
    message_lines.Add("");
  }
  message_lines.Add(".");
}

std::string ComposeMessage(Env& env, const MessageInputs& inputs, LineList& message_lines) {
  ComposedMessage message(env, inputs, message_lines.Lines());
  message_lines.Clear();
  message.WriteTo(message_lines);
  return message.boundary();
}

}  // namespace orvamail::compose
