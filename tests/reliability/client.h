// Small helpers for driving a SendMail object through its interface as a
// client does: texts in, the outcome of a send out.
#ifndef ORVAMAIL_TESTS_RELIABILITY_CLIENT_H_
#define ORVAMAIL_TESTS_RELIABILITY_CLIENT_H_

#include <string>
#include <string_view>

#include "orvamail/orvamail.h"

namespace orvamail::testing {

using TextPut = HRESULT (ISendMail::*)(BSTR);
using TextPair = HRESULT (ISendMail::*)(BSTR, BSTR);

// Calls the member with a BSTR holding the UTF-16 units as they are.
HRESULT Put(ISendMail* mail, TextPut member, std::u16string_view units);
HRESULT Call(ISendMail* mail, TextPair member, std::u16string_view first,
             std::u16string_view second);
// The same with a UTF-8 text.
HRESULT Put(ISendMail* mail, TextPut member, std::string_view text);

// Result and ResultString after a send, as "<code>: <text>".
std::string Outcome(ISendMail* mail);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_RELIABILITY_CLIENT_H_
