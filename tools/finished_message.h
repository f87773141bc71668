// A finished message handed to `send -t` / `--read-message`, as sendmail -t
// takes one: its recipients come from its To, Cc and Bcc lines, the Bcc
// lines are removed, and it is turned into the form of a queued message file
// (CR LF line ends, a body line "." doubled, the final "." line), which the
// server copies unchanged in raw-file mode.
#ifndef ORVAMAIL_TOOLS_FINISHED_MESSAGE_H_
#define ORVAMAIL_TOOLS_FINISHED_MESSAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/addresses.h"

namespace orvamail::cli {

struct FinishedMessage {
  std::string text;                     // the message file's bytes
  std::vector<MailAddress> recipients;  // from To, Cc and Bcc, in that order of lines
  std::string sender;                   // the first address of its From line, or empty
};

// Header lines the message gets when it has none of that name, in order
// ("From", "Ann <ann@example.org>").
using MissingHeaders = std::vector<std::pair<std::string, std::string>>;

// Throws a CommandError (EX_DATAERR) naming `what` when the text has no
// header block, a header line without a colon, an address the lists refuse
// (in To, Cc, Bcc or From, with its line), a NUL byte, or no recipient.
FinishedMessage ReadFinishedMessage(std::string_view text, const std::string& what,
                                    const MissingHeaders& missing);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_FINISHED_MESSAGE_H_
