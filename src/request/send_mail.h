// TSendMail: one mail request and the member behaviour behind ISendMail, with
// 8-bit texts in the system code page. Writers apply the rules of each member
// (clamps, the trailing separator of SpoolDir, recipient parsing) to the
// Request; the send reads it and leaves its Outcome beside it.
#ifndef ORVAMAIL_REQUEST_SEND_MAIL_H_
#define ORVAMAIL_REQUEST_SEND_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/env.h"
#include "config/server_directories.h"
#include "request/request.h"

namespace orvamail::request {

class TSendMail final {
 public:
  // Reads the server directories, creating any that are missing. Every file, the clock and
  // the GUIDs of its sends come from `env`, which must outlive the object.
  explicit TSendMail(Env& env = Env::Default());

  const std::string& SMTPFROM() const { return request_.sender; }
  void SetSMTPFROM(std::string value) { request_.sender = std::move(value); }
  // Reads back the text last written; recipients added otherwise do not show.
  const std::string& SMTPTO() const { return request_.recipients_text; }
  // Replaces every recipient with those parsed from `value`.
  void SetSMTPTO(std::string value);
  const std::string& EmailFile() const { return request_.email_file; }
  void SetEmailFile(std::string value) { request_.email_file = std::move(value); }
  bool CreateMailFileOnly() const { return request_.create_mail_file_only; }
  void SetCreateMailFileOnly(bool value) { request_.create_mail_file_only = value; }
  bool Log() const { return request_.log; }
  void SetLog(bool value) { request_.log = value; }
  int32_t Priority() const { return request_.priority; }
  // Clamped to 0..9.
  void SetPriority(int32_t value);
  const std::string& AuthUser() const { return request_.auth_user; }
  void SetAuthUser(std::string value) { request_.auth_user = std::move(value); }
  const std::string& AuthPass() const { return request_.auth_password; }
  void SetAuthPass(std::string value) { request_.auth_password = std::move(value); }
  const std::string& HostName() const { return request_.host_name; }
  void SetHostName(std::string value) { request_.host_name = std::move(value); }
  bool DeleteMailFile() const { return request_.delete_mail_file; }
  void SetDeleteMailFile(bool value) { request_.delete_mail_file = value; }
  const std::string& SpoolDir() const { return request_.spool_directory; }
  // A non-empty value gets a trailing fs::kPathSeparator when it lacks one.
  void SetSpoolDir(std::string value);
  const std::string& RFC822Attachment() const { return request_.embedded_message; }
  void SetRFC822Attachment(std::string value) { request_.embedded_message = std::move(value); }
  const std::string& Body() const { return request_.body; }
  void SetBody(std::string value) { request_.body = std::move(value); }
  const std::string& HTML() const { return request_.html; }
  void SetHTML(std::string value) { request_.html = std::move(value); }
  int32_t WordWrap() const { return request_.word_wrap; }
  // Raised to at least 20; there is no upper limit.
  void SetWordWrap(int32_t value);
  const std::string& MX() const { return request_.mail_exchanger; }
  void SetMX(std::string value) { request_.mail_exchanger = std::move(value); }
  const std::string& FailTo() const { return request_.fail_to; }
  void SetFailTo(std::string value) { request_.fail_to = std::move(value); }
  const std::string& WarnTo() const { return request_.warn_to; }
  void SetWarnTo(std::string value) { request_.warn_to = std::move(value); }
  bool SaveCopy() const { return request_.save_copy; }
  void SetSaveCopy(bool value) { request_.save_copy = value; }
  // Always empty: the value written is only for the send's saved copy.
  std::string SaveDir() const { return {}; }
  void SetSaveDir(std::string value) { request_.save_directory = std::move(value); }

  int32_t Result() const { return outcome_.result; }
  const std::string& ResultString() const { return outcome_.result_string; }
  // Both always read empty: they report a stored path that every send
  // clears before it returns, so no client ever sees one.
  std::string StoredFileName() const { return {}; }
  std::string SavedFileName() const { return {}; }
  int32_t StoredMessageSize() const { return outcome_.stored_message_size; }

  // Adds the recipients parsed from `text`, keeping those already there.
  void AddRecipients(std::string_view text);
  // Appends "token=value" as it is; an earlier entry of that name stays.
  void SetToken(std::string_view token, std::string_view value);
  // Appends the single header line "header: value". CR, LF and NUL bytes
  // are removed from both, so a value cannot add lines or start the body; a
  // name that is empty then adds nothing. A header named Date (in any case)
  // stops the message getting its own.
  void SetHeader(std::string_view header, std::string_view value);
  // Adds "path|content type" when the path names an existing regular file;
  // an empty content type stands for "application/octet-stream". Otherwise
  // nothing happens.
  void AddAttachment(const std::string& file_name, std::string_view content_type);

  // Sends the request, then resets it whatever the outcome, which is left in
  // Result and ResultString.
  void SendMail();

  // Back to the defaults; Result, ResultString, StoredMessageSize and the
  // server directories stay.
  void ResetRequest() { request_ = Request(); }

  const Request& request() const { return request_; }
  // Read once, when the object is created; never changed afterwards.
  const config::ServerDirectories& server_directories() const { return server_directories_; }

 private:
  Env& env_;
  const config::ServerDirectories server_directories_;
  Request request_;
  Outcome outcome_;
};

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_SEND_MAIL_H_
