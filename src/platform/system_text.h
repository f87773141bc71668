// The system's 8-bit texts and the automation's wide texts: the object holds
// every text in the system code page (UTF-8 on POSIX, the ANSI code page on
// Windows) and converts at the interface.
#ifndef ORVAMAIL_PLATFORM_SYSTEM_TEXT_H_
#define ORVAMAIL_PLATFORM_SYSTEM_TEXT_H_

#include <string>
#include <string_view>

#include "orvamail/olert/types.h"

namespace orvamail::platform {

using OleText = std::basic_string<OLECHAR>;
using OleTextView = std::basic_string_view<OLECHAR>;

std::string SystemText(OleTextView text);
OleText OleTextOf(std::string_view text);

// The BSTR's text; a null BSTR is an empty text.
std::string SystemTextOf(BSTR text);
// A new BSTR holding the text; the caller frees it with SysFreeString.
// Returns null only when memory runs out.
BSTR NewBstr(std::string_view text);

// The MIME name of the character set those 8-bit texts are in: "utf-8" on
// POSIX, the ANSI code page's on Windows (for example "windows-1252").
std::string SystemCharset();

}  // namespace orvamail::platform

#endif  // ORVAMAIL_PLATFORM_SYSTEM_TEXT_H_
