// The message text builder: a composed mail request turned into the lines of
// its RFC 822 / MIME message, from the header's MIME and Date lines to the
// terminating "." line.
#ifndef ORVAMAIL_COMPOSE_MESSAGE_TEXT_H_
#define ORVAMAIL_COMPOSE_MESSAGE_TEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "common/string_list.h"
#include "compose/line_list.h"
#include "compose/line_sink.h"

namespace orvamail::compose {

// A text part's type is its media type and its character set: "us-ascii"
// while every byte is ASCII, else the system's (SystemCharset).
inline constexpr std::string_view kPlainTextMediaType = "text/plain";
inline constexpr std::string_view kHtmlMediaType = "text/html";
inline constexpr std::string_view kDefaultAttachmentContentType = "application/octet-stream";
// The fixed part of every boundary, after the time stamp.
inline constexpr std::string_view kBoundaryMarker = ".OrvaMail.Part.7c3e91d5";

inline const StringList kNoAttachments{};

// The request values a message is composed from. The texts are viewed, not
// copied: they must outlive the ComposeMessage call or the ComposedMessage.
struct MessageInputs {
  std::string_view body = {};
  std::string_view html = {};
  std::string_view embedded_message = {};  // path of a message file to embed
  // "path|content type" entries in the order they were added.
  const StringList& attachments = kNoAttachments;
  bool date_header_supplied = false;
  int32_t word_wrap = 9999;
  bool multipart = false;  // as IsMultipart decided for this send
};

// Whether a composed message must be multipart: it has an attachment, an
// embedded message path (whether or not the file exists) or an HTML body.
bool IsMultipart(const StringList& attachments, std::string_view embedded_message,
                 std::string_view html);

// The seconds from 1970-01-01 00:00:00 to `now`, both as local wall-clock
// time, rounded to the nearest second, then kBoundaryMarker and "==": the
// boundary of a message made at `now`, unless its texts hold that one.
std::string MakeBoundary(const LocalTime& now);

// Appends every line of the message after the client's header lines that
// `message_lines` holds on entry, the terminating "." last, and returns the
// boundary it made from the current local time (a later second's when a
// text holds "--" and that boundary); files and the clock come from `env`. Requires at least one of
// body and html to be set. In a multipart message the client's Content-Type,
// Content-Transfer-Encoding and MIME-Version lines are left out, since the
// message's own say what it is; a client header line longer than a message
// line may be is folded at whitespace. Throws Error("Cannot open file
// <path>") when an attachment cannot be opened, before any line of its part
// is appended; an embedded message file that is missing or unreadable is no
// failure.
std::string ComposeMessage(Env& env, const MessageInputs& inputs, LineList& message_lines);

// The same message written as a stream: what its header depends on (the
// clock, the embedded message's text, the boundary) is settled when it is
// made; attachments and the embedded message are read in blocks while it is
// written, so memory does not grow with their size. Made from the client's
// header lines.
class ComposedMessage final {
 public:
  ComposedMessage(Env& env, const MessageInputs& inputs, std::vector<std::string> header);
  ComposedMessage(const ComposedMessage&) = delete;
  ComposedMessage& operator=(const ComposedMessage&) = delete;
  ~ComposedMessage();

  // Opens every attachment now, so that one that cannot be opened fails
  // before anything is written: Error("Cannot open file <path>").
  void OpenAttachments();
  // Appends every line of the message, the client's header lines first, as
  // ComposeMessage does; once only. Throws the file layer's errors.
  void WriteTo(LineSink& message_lines);
  const std::string& boundary() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_MESSAGE_TEXT_H_
