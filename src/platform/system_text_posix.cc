/*
 * Passes each conversion straight to the UTF-8 and UTF-16 helpers of olert, so 8-bit text here is
 * UTF-8 and SystemCharset can return a constant.
 */
#include "orvamail/olert/utf.h"
#include "platform/system_text.h"

namespace orvamail::platform {

std::string SystemText(OleTextView text) { return olert::Utf16ToUtf8(text); }

OleText OleTextOf(std::string_view text) { return olert::Utf8ToUtf16(text); }

std::string SystemTextOf(BSTR text) { return olert::BstrToUtf8(text); }

BSTR NewBstr(std::string_view text) { return olert::Utf8ToBstr(text); }

std::string SystemCharset() { return "utf-8"; }

}  // namespace orvamail::platform
