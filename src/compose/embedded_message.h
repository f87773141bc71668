// The lines of an embedded RFC 822 message, read from its file the way a
// text file is read line by line and copied unchanged but for the full-stop
// rule.
#ifndef ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
#define ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_

#include <string>
#include <string_view>

#include "common/env.h"
#include "compose/line_list.h"

namespace orvamail::compose {

// The bytes of the file at `path`, read through `env`, before its first byte 26, which marks the
// end of a text file. A file that cannot be opened or read yields an empty
// text and raises no error: the embedded part is then sent without content.
std::string EmbeddedMessageText(Env& env, const std::string& path);

// Appends the lines of `text`, each whole and unchanged except that a line
// reading "." becomes "..", so that it cannot end the message: CR LF, a lone
// CR and a lone LF each end one line, so the message file holds no bare CR
// or LF; a last line without a line end is still copied; an empty text has
// no lines.
void AddEmbeddedMessageLines(std::string_view text, LineList& lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
