// Body text lines: one body text of a request turned into message lines,
// split at its line breaks, wrapped at the request's line width, written in
// the transfer encoding its bytes need, and framed as a MIME body part when
// the message is multipart.
#ifndef ORVAMAIL_COMPOSE_BODY_PART_H_
#define ORVAMAIL_COMPOSE_BODY_PART_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compose/line_sink.h"

namespace orvamail::compose {

// The longest line, CR LF not counted, that a message may hold (RFC 5322).
inline constexpr size_t kLongestLine = 998;

enum class TransferEncoding { kSevenBit, kEightBit, kQuotedPrintable };

// "7bit", "8bit" or "quoted-printable".
std::string_view TransferEncodingName(TransferEncoding encoding);

// What a body text holds once it is wrapped at `word_wrap`: whether every
// byte is ASCII, and whether a line is longer than kLongestLine.
struct BodyTraits {
  bool all_ascii = true;
  bool has_overlong_line = false;
  // Quoted-printable for an overlong line, else 8bit for a byte above 127,
  // else 7bit.
  TransferEncoding Encoding() const;
};
BodyTraits BodyTraitsOf(std::string_view text, int32_t word_wrap);

// The request values that decide how a body text is laid out.
struct BodyPartFormat {
  bool multipart = false;          // frame the text as a MIME body part
  std::string_view boundary = {};  // the message's boundary, used when multipart
  int32_t word_wrap = 9999;        // longest line written unwrapped; 20 or more
  TransferEncoding encoding = TransferEncoding::kSevenBit;
};

// Appends `text` to `message_lines`: each line of the text (CR, LF, CR LF and
// LF CR each end one line; a break at the very end starts no further line),
// wrapped at word_wrap characters after the last space within the width, else
// by a hard cut (one that never splits a UTF-8 sequence, where texts are
// UTF-8). In 7bit and 8bit a line reading "." is written as ".."; in
// quoted-printable each line is encoded as RFC 2045 defines, in lines of at
// most 76 characters, none of them starting with ".". When multipart is set
// the lines are framed by an empty line, "--" + boundary, "Content-Type: " +
// `content_type`, a Content-Transfer-Encoding line unless the encoding is
// 7bit, and an empty line before them and one empty line after them.
void AddBodyPart(const BodyPartFormat& format, std::string_view content_type, std::string_view text,
                 LineSink& message_lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_BODY_PART_H_
