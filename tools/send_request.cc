/*
 * Turns a SendRequest into ISendMail member calls, runs the send and reads back its outcome.
 * ApplyRequest writes the request first, single recipients, headers and tokens may be added after
 * it, and Send comes last. Each member call passes through Check, which traces it and turns a
 * failing HRESULT into a CommandError. The small helpers convert UTF-8 text to BSTRs that live
 * only as long as the call using them.
 */
#include "tools/send_request.h"

#include <sys/random.h>
#include <sysexits.h>

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"
#include "tools/exit_status.h"
#include "tools/input_files.h"
#include "tools/server.h"

namespace orvamail::cli {
namespace {

// A BSTR made from UTF-8 text, freed with the value.
class Text final {
 public:
  explicit Text(const std::string& text) : bstr_(olert::Utf8ToBstr(text)) {
    // Null counts as a failed allocation here, although COM callers may also use a null BSTR for
    // empty text.
    if (bstr_ == nullptr) throw CommandError(EX_OSERR, "out of memory");
  }
  // A copy would free the same BSTR a second time.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { SysFreeString(bstr_); }
  BSTR get() const { return bstr_; }

 private:
  BSTR bstr_;
};

bool trace_calls = false;

// Runs one member call; error information left by an earlier call must not
// be taken for this one's.
template <typename Call>
void Check(const char* member, Call call) {
  // Printed before the call, so a member that hangs or crashes is the last one named.
  if (trace_calls) std::fprintf(stderr, "orvamail send: ISendMail::%s\n", member);
  SetErrorInfo(0, nullptr);
  const HRESULT result = call();
  // FAILED tests the sign bit only: S_FALSE (1) passes as success, while E_FAIL (0x80004005)
  // throws.
  if (FAILED(result)) {
    throw CommandError(EX_SOFTWARE, FailureText(std::string("ISendMail::") + member, result));
  }
}

// An unset value skips the call, but a set, empty string is still written.
void PutText(ISendMail* mail, const char* member, HRESULT (ISendMail::*put)(BSTR),
             const std::optional<std::string>& value) {
  if (!value) return;
  const Text text(*value);
  Check(member, [&] { return (mail->*put)(text.get()); });
}

// False is never written, so a flag already on in the object stays on.
void PutFlag(ISendMail* mail, const char* member, HRESULT (ISendMail::*put)(VARIANT_BOOL),
             bool value) {
  if (value) Check(member, [&] { return (mail->*put)(VARIANT_TRUE); });
}

// Both texts are converted before the call, so running out of memory leaves the member uncalled.
void CallWithTwoTexts(ISendMail* mail, const char* member, HRESULT (ISendMail::*call)(BSTR, BSTR),
                      const std::string& first, const std::string& second) {
  const Text a(first);
  const Text b(second);
  Check(member, [&] { return (mail->*call)(a.get(), b.get()); });
}

std::string ReadText(ISendMail* mail, const char* member, HRESULT (ISendMail::*get)(BSTR*)) {
  BSTR value = nullptr;
  Check(member, [&] { return (mail->*get)(&value); });
  // The getter hands over ownership of the BSTR, so it is copied to UTF-8 before being freed.
  std::string text = olert::BstrToUtf8(value);
  SysFreeString(value);
  return text;
}

}  // namespace

// There is no rollback: when a member fails, those written before it keep their new values.
void ApplyRequest(ISendMail* mail, const SendRequest& r) {
  PutText(mail, "SMTPFROM", &ISendMail::put_SMTPFROM, r.sender);
  PutText(mail, "SMTPTO", &ISendMail::put_SMTPTO, r.recipients_text);
  for (const std::string& recipients : r.recipients) AddRecipients(mail, recipients);
  for (const auto& [name, value] : r.headers) SetHeader(mail, name, value);
  // The identifier is made once per ApplyRequest and Send makes none, so sending the same object
  // again reuses it unless SetHeader writes another.
  if (r.message_id_domain) SetHeader(mail, "Message-ID", NewMessageId(*r.message_id_domain));
  PutText(mail, "Body", &ISendMail::put_Body, r.body);
  PutText(mail, "HTML", &ISendMail::put_HTML, r.html);
  PutText(mail, "RFC822Attachment", &ISendMail::put_RFC822Attachment, r.embedded_message);
  PutText(mail, "EmailFile", &ISendMail::put_EmailFile, r.email_file);
  for (const Attachment& a : r.attachments) {
    CallWithTwoTexts(mail, "AddAttachment", &ISendMail::AddAttachment, a.path, a.content_type);
  }
  for (const auto& [name, value] : r.tokens) SetToken(mail, name, value);
  // This tests for presence, not for the number, so a priority of 0 is written too.
  if (r.priority) Check("Priority", [&] { return mail->put_Priority(*r.priority); });
  PutText(mail, "MX", &ISendMail::put_MX, r.mail_exchanger);
  PutText(mail, "FailTo", &ISendMail::put_FailTo, r.fail_to);
  PutText(mail, "WarnTo", &ISendMail::put_WarnTo, r.warn_to);
  PutText(mail, "HostName", &ISendMail::put_HostName, r.host_name);
  PutText(mail, "AuthUser", &ISendMail::put_AuthUser, r.auth_user);
  PutText(mail, "AuthPass", &ISendMail::put_AuthPass, r.auth_password);
  PutText(mail, "SpoolDir", &ISendMail::put_SpoolDir, r.spool_directory);
  // Presence alone turns SaveCopy on, even when the directory is an empty string.
  PutFlag(mail, "SaveCopy", &ISendMail::put_SaveCopy, r.save_directory.has_value());
  PutText(mail, "SaveDir", &ISendMail::put_SaveDir, r.save_directory);
  PutFlag(mail, "CreateMailFileOnly", &ISendMail::put_CreateMailFileOnly, r.create_mail_file_only);
  PutFlag(mail, "DeleteMailFile", &ISendMail::put_DeleteMailFile, r.delete_mail_file);
  PutFlag(mail, "Log", &ISendMail::put_Log, r.log);
  if (r.word_wrap) Check("WordWrap", [&] { return mail->put_WordWrap(*r.word_wrap); });
}

void AddRecipients(ISendMail* mail, const std::string& recipients) {
  const Text text(recipients);
  Check("AddRecipients", [&] { return mail->AddRecipients(text.get()); });
}

void TraceMemberCalls(bool on) { trace_calls = on; }

// Looks only at `headers`; a Message-ID due from `message_id_domain` is not seen.
bool SendRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return SameText(header.first, name); });
}

std::string NewMessageId(const std::string& domain) {
  unsigned char bytes[16];
  // A short read is refused like an error, since the rest of the array would be uninitialized.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw CommandError(EX_OSERR, "no random bytes for a Message-ID: " + ErrnoText());
  }
  char hex[2 * sizeof bytes + 1];
  // Each pass writes two digits and a terminator that the next pass overwrites: byte 1 fills
  // hex[2] and hex[3], and the last terminator lands in hex[32]. Zero padding keeps 0x0A as "0A",
  // without which the fixed positions would break.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02X", bytes[i]);
  return "<" + std::string(hex) + "@" + domain + ">";
}

void SetHeader(ISendMail* mail, const std::string& name, const std::string& value) {
  CallWithTwoTexts(mail, "SetHeader", &ISendMail::SetHeader, name, value);
}

void SetToken(ISendMail* mail, const std::string& name, const std::string& value) {
  CallWithTwoTexts(mail, "SetToken", &ISendMail::SetToken, name, value);
}

// A send that fails without a failing HRESULT does not throw; callers must look at `result` in the
// outcome.
SendOutcome Send(ISendMail* mail) {
  Check("SendMail", [&] { return mail->SendMail(); });
  SendOutcome outcome;
  LONG result = 0;
  Check("Result", [&] { return mail->get_Result(&result); });
  outcome.result = result;
  outcome.result_string = ReadText(mail, "ResultString", &ISendMail::get_ResultString);
  // A failed send stores nothing, but the member keeps an earlier send's size.
  LONG size = 0;
  if (result == SendMailResult_Success)
    Check("StoredMessageSize", [&] { return mail->get_StoredMessageSize(&size); });
  // Still 0 unless the result was SendMailResult_Success.
  outcome.stored_message_size = size;
  return outcome;
}

}  // namespace orvamail::cli
