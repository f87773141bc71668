/*
 * Passes texts to a SendMail object as BSTRs that live for the length of a call, and reads back
 * its outcome.
 */
#include "reliability/client.h"

#include "orvamail/olert/utf.h"
#include "support/server.h"

namespace orvamail::testing {

HRESULT Put(ISendMail* mail, TextPut member, std::u16string_view units) {
  const Bstr text(units);
  return (mail->*member)(text.get());
}

HRESULT Call(ISendMail* mail, TextPair member, std::u16string_view first,
             std::u16string_view second) {
  const Bstr a(first);
  const Bstr b(second);
  return (mail->*member)(a.get(), b.get());
}

HRESULT Put(ISendMail* mail, TextPut member, std::string_view text) {
  // The converted string is a temporary that lasts until the end of this statement, so the view
  // stays valid throughout the call.
  return Put(mail, member, std::u16string_view(olert::Utf8ToUtf16(text)));
}

std::string Outcome(ISendMail* mail) {
  LONG result = 0;
  Bstr text;
  mail->get_Result(&result);
  mail->get_ResultString(text.out());
  return std::to_string(result) + ": " + olert::Utf16ToUtf8(text.text());
}

}  // namespace orvamail::testing
