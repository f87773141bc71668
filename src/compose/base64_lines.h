// Base64 encoding of attachment bytes as the lines of a MIME part body
// (RFC 2045, section 6.8): 45 bytes of input to each 60-character line.
#ifndef ORVAMAIL_COMPOSE_BASE64_LINES_H_
#define ORVAMAIL_COMPOSE_BASE64_LINES_H_

#include <cstddef>
#include <string_view>

#include "compose/line_sink.h"

namespace orvamail::compose {

// Bytes of input that make one full line.
inline constexpr size_t kBase64ChunkBytes = 45;

// The number of bytes, CR LF included, that EncodeBase64Lines appends for an
// input of `size` bytes.
size_t Base64LinesSize(size_t size);

// Appends the base64 lines of `bytes`: one line per 45-byte chunk, the last
// chunk padded with "=" as RFC 2045 defines. No bytes append no line.
// A block of bytes whose size is a multiple of kBase64ChunkBytes ends on a
// line's end, so a file may be encoded block by block.
void EncodeBase64Lines(std::string_view bytes, LineSink& lines);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_BASE64_LINES_H_
