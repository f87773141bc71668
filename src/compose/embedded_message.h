// The lines of an embedded RFC 822 message, read from its file in blocks the
// way a text file is read line by line and copied unchanged but for the
// full-stop rule.
#ifndef ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
#define ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "common/file_system.h"
#include "compose/line_sink.h"

namespace orvamail::compose {

// Passes the bytes of the file at `path` before its first byte 26, which
// marks the end of a text file, to `block` in order, and returns how many
// there are. A file that cannot be opened or read counts as empty and raises
// no error: 0 is returned, whatever was passed, and the embedded part is then
// sent without content.
uint64_t ScanEmbeddedMessage(Env& env, const std::string& path, const fs::ByteWriter& block);

// Appends the lines of the first `size` bytes of the file at `path`, each
// whole and unchanged except that a line reading "." becomes "..", so that
// it cannot end the message: CR LF, a lone CR and a lone LF each end one
// line, so the message file holds no bare CR or LF; a last line without a
// line end is still copied; no bytes make no line. Throws the file layer's
// errors.
void AddEmbeddedMessageLines(Env& env, const std::string& path, uint64_t size, LineSink& lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_EMBEDDED_MESSAGE_H_
