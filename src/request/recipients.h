// Recipient text as clients write it (comma-separated addresses) turned into
// the "domain=address" entries of a request's recipient list.
#ifndef ORVAMAIL_REQUEST_RECIPIENTS_H_
#define ORVAMAIL_REQUEST_RECIPIENTS_H_

#include <string_view>

#include "common/string_list.h"

namespace orvamail::request {

// Splits `text` at every comma, turns each "=" into ":", trims bytes below 33
// from both ends of each piece and adds every piece that holds an "@" to
// `recipients` as the text after its first "@", "=" and the piece. Pieces
// without an "@" are dropped. All pieces of one text are added at once, so a
// sorted list takes a million addresses at O(n log n).
void ParseRecipients(std::string_view text, StringList& recipients);

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_RECIPIENTS_H_
