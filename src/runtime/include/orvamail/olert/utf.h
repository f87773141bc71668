// UTF-16 <-> UTF-8 conversion as the runtime does it for every 8-bit text:
// an unpaired surrogate becomes U+FFFD, NUL code units survive, and invalid
// UTF-8 bytes become U+FFFD on the way to UTF-16. C++ only, for the server,
// the command and the tests built in this tree: it is not installed.
#ifndef ORVAMAIL_OLERT_UTF_H_
#define ORVAMAIL_OLERT_UTF_H_

#include <string>
#include <string_view>

#include "orvamail/olert/types.h"

namespace olert {

OLERT_API std::string Utf16ToUtf8(std::u16string_view text);
OLERT_API std::u16string Utf8ToUtf16(std::string_view text);
// The UTF-16 units of a UTF-8 text: how many there are, and the text written
// to `out`, which has room for them, returning the end of what was written.
// Never more units than bytes, so room for text.size() units always serves.
OLERT_API size_t Utf16Length(std::string_view text);
OLERT_API char16_t* Utf8ToUtf16(std::string_view text, char16_t* out);

// The BSTR's text as UTF-8; a null BSTR is an empty text.
OLERT_API std::string BstrToUtf8(BSTR text);
// A new BSTR holding the text; the caller frees it with SysFreeString.
// Returns null only when memory runs out.
OLERT_API BSTR Utf8ToBstr(std::string_view text);

}  // namespace olert

#endif  // ORVAMAIL_OLERT_UTF_H_
