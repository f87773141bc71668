// Body text lines: one body text of a request turned into message lines,
// split at its line breaks, wrapped at the request's line width, and framed
// as a MIME body part when the message is multipart.
#ifndef ORVAMAIL_COMPOSE_BODY_PART_H_
#define ORVAMAIL_COMPOSE_BODY_PART_H_

#include <cstdint>
#include <string_view>

#include "compose/line_list.h"

namespace orvamail::compose {

// The request values that decide how a body text is laid out.
struct BodyPartFormat {
  bool multipart = false;          // frame the text as a MIME body part
  std::string_view boundary = {};  // the message's boundary, used when multipart
  int32_t word_wrap = 9999;        // longest line written unwrapped; 20 or more
};

// Appends `text` to `message_lines`: each line of the text (CR, LF, CR LF and
// LF CR each end one line; a break at the very end starts no further line),
// wrapped at WordWrap characters after the last space within the width, else
// by a hard cut (one that never splits a UTF-8 sequence, where texts are
// UTF-8); a line reading "." is written as "..". When Multipart is set the
// lines are framed by an empty line, "--" + Boundary, "Content-Type: " +
// `content_type` and an empty line before them and one empty line after them.
void AddBodyPart(const BodyPartFormat& format, std::string_view content_type, std::string_view text,
                 LineList& message_lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_BODY_PART_H_
