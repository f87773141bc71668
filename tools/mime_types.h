// Content types guessed from a file name through mime.types files, as mail
// programs guess an attachment's type: the user's ~/.mime.types first, then
// the system's /etc/mime.types.
#ifndef ORVAMAIL_TOOLS_MIME_TYPES_H_
#define ORVAMAIL_TOOLS_MIME_TYPES_H_

#include <string>

namespace orvamail::cli {

// The type whose extension list holds the name's last extension (letter case
// ignored), from the first file that names it; empty when none does or the
// name has no extension. Files that cannot be read are passed over.
std::string GuessContentType(const std::string& path);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_MIME_TYPES_H_
