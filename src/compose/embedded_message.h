// The lines of an embedded RFC 822 message, read from its file the way a
// text file is read line by line and copied unchanged but for the full-stop
// rule.
#ifndef ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
#define ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_

#include <string>

#include "common/env.h"
#include "compose/line_list.h"

namespace orvamail::compose {

// Appends the lines of the file at `path`, read through `env`, each whole and unchanged except
// that a line reading "." becomes "..", so that it cannot end the message: a
// line ends at CR, and an LF right after that CR belongs to the same line
// end; an LF after anything else stays in the line as an ordinary byte; byte
// 26 ends the file; a last line without a line end is still copied; an empty
// file has no lines. A file that cannot be opened or read appends nothing and
// raises no error: the embedded part is then sent without content.
void AddEmbeddedMessageLines(Env& env, const std::string& path, LineList& lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
