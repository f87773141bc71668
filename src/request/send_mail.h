// TSendMail: one mail request and the member behaviour behind ISendMail, with
// 8-bit texts in the system code page. Writers apply the rules of each member (clamps, the trailing
// separator of SpoolDir, recipient parsing); the send works on the RequestState directly.
#ifndef ORVAMAIL_REQUEST_SEND_MAIL_H_
#define ORVAMAIL_REQUEST_SEND_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/env.h"
#include "request/request_state.h"

namespace orvamail::request {

class TSendMail final {
 public:
  // Reads the server directories (creating any that are missing), makes the
  // recipient list sorted and resets the request. Every file, the clock and
  // the GUIDs of its sends come from `env`, which must outlive the object.
  explicit TSendMail(Env& env = Env::Default());

  const std::string& SMTPFROM() const { return state_.SMTPFROM; }
  void SetSMTPFROM(std::string value) { state_.SMTPFROM = std::move(value); }
  // Reads back the text last written; recipients added otherwise do not show.
  const std::string& SMTPTO() const { return state_.SMTPTO; }
  // Replaces every recipient with those parsed from `value`.
  void SetSMTPTO(std::string value);
  const std::string& EmailFile() const { return state_.EmailFile; }
  void SetEmailFile(std::string value) { state_.EmailFile = std::move(value); }
  bool CreateMailFileOnly() const { return state_.CreateMailFileOnly; }
  void SetCreateMailFileOnly(bool value) { state_.CreateMailFileOnly = value; }
  bool Log() const { return state_.Log; }
  void SetLog(bool value) { state_.Log = value; }
  int32_t Priority() const { return state_.Priority; }
  // Clamped to 0..9.
  void SetPriority(int32_t value);
  const std::string& AuthUser() const { return state_.AuthUser; }
  void SetAuthUser(std::string value) { state_.AuthUser = std::move(value); }
  const std::string& AuthPass() const { return state_.AuthPass; }
  void SetAuthPass(std::string value) { state_.AuthPass = std::move(value); }
  const std::string& HostName() const { return state_.HostName; }
  void SetHostName(std::string value) { state_.HostName = std::move(value); }
  bool DeleteMailFile() const { return state_.DeleteMailFile; }
  void SetDeleteMailFile(bool value) { state_.DeleteMailFile = value; }
  const std::string& SpoolDir() const { return state_.SpoolDir; }
  // A non-empty value gets a trailing fs::kPathSeparator when it lacks one.
  void SetSpoolDir(std::string value);
  const std::string& RFC822Attachment() const { return state_.RFC822Attachment; }
  void SetRFC822Attachment(std::string value) { state_.RFC822Attachment = std::move(value); }
  const std::string& Body() const { return state_.Body; }
  void SetBody(std::string value) { state_.Body = std::move(value); }
  const std::string& HTML() const { return state_.HTML; }
  void SetHTML(std::string value) { state_.HTML = std::move(value); }
  int32_t WordWrap() const { return state_.WordWrap; }
  // Raised to at least 20; there is no upper limit.
  void SetWordWrap(int32_t value);
  const std::string& MX() const { return state_.MX; }
  void SetMX(std::string value) { state_.MX = std::move(value); }
  const std::string& FailTo() const { return state_.FailTo; }
  void SetFailTo(std::string value) { state_.FailTo = std::move(value); }
  const std::string& WarnTo() const { return state_.WarnTo; }
  void SetWarnTo(std::string value) { state_.WarnTo = std::move(value); }
  bool SaveCopy() const { return state_.SaveCopy; }
  void SetSaveCopy(bool value) { state_.SaveCopy = value; }
  // Always empty: the value written is only for the send's saved copy.
  std::string SaveDir() const { return {}; }
  void SetSaveDir(std::string value) { state_.SaveDir = std::move(value); }

  int32_t Result() const { return state_.Result; }
  const std::string& ResultString() const { return state_.ResultString; }
  // Both report the stored-path value, which every send clears before it returns.
  const std::string& StoredFileName() const { return state_.Work.StoredPath; }
  const std::string& SavedFileName() const { return state_.Work.StoredPath; }
  int32_t StoredMessageSize() const { return state_.StoredMessageSize; }

  // Adds the recipients parsed from `text`, keeping those already there.
  void AddRecipients(std::string_view text);
  // Appends "token=value" as it is; an earlier entry of that name stays.
  void SetToken(std::string_view token, std::string_view value);
  // Appends the single header line "header: value". CR and LF bytes are
  // removed from both, so a value cannot add lines or start the body. A
  // header named Date (in any case) stops the message getting its own.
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
  void ResetRequest();

  const RequestState& state() const { return state_; }

 private:
  Env& env_;
  RequestState state_;
};

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_SEND_MAIL_H_
