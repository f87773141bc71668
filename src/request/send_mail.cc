#include "request/send_mail.h"

#include <algorithm>

#include "common/file_system.h"
#include "common/text.h"
#include "compose/message_text.h"
#include "request/recipients.h"
#include "request/send_operation.h"

namespace orvamail::request {

TSendMail::TSendMail(Env& env) : env_(env) {
  state_.ServerDirectories = config::LoadServerDirectories(env_);
  state_.RecipientList.SetSorted(true);
  ResetRequest();
}

void TSendMail::SetSMTPTO(std::string value) {
  state_.SMTPTO = std::move(value);
  state_.RecipientList.Clear();
  ParseRecipients(state_.SMTPTO, state_.RecipientList);
}

void TSendMail::SetPriority(int32_t value) { state_.Priority = std::clamp(value, 0, 9); }

void TSendMail::SetSpoolDir(std::string value) {
  state_.SpoolDir = WithTrailing(std::move(value), fs::kPathSeparator);
}

void TSendMail::SetWordWrap(int32_t value) { state_.WordWrap = std::max(value, 20); }

void TSendMail::AddRecipients(std::string_view text) {
  ParseRecipients(text, state_.RecipientList);
}

void TSendMail::SetToken(std::string_view token, std::string_view value) {
  std::string entry(token);
  entry.append(1, '=').append(value);
  state_.TokenList.Add(std::move(entry));
}

void TSendMail::SetHeader(std::string_view header, std::string_view value) {
  const std::string name = WithoutLineBreaks(header);
  state_.MessageLines.Add(name + ": " + WithoutLineBreaks(value));
  if (UpperCaseAscii(name) == "DATE") state_.DateHeaderSupplied = true;
}

void TSendMail::AddAttachment(const std::string& file_name, std::string_view content_type) {
  if (!fs::IsRegularFile(env_, file_name)) return;
  std::string entry = file_name + "|";
  entry.append(content_type.empty() ? compose::kDefaultAttachmentContentType : content_type);
  state_.AttachmentList.Add(std::move(entry));
}

void TSendMail::SendMail() {
  SendRequest(env_, state_);
  ResetRequest();
}

void TSendMail::ResetRequest() {
  RequestState& s = state_;
  s.Priority = 5;
  s.ServerPort = 25;
  s.WordWrap = 9999;
  for (std::string* text :
       {&s.SMTPFROM, &s.SMTPTO, &s.EmailFile, &s.AuthUser, &s.AuthPass, &s.HostName, &s.SpoolDir,
        &s.RFC822Attachment, &s.Body, &s.HTML, &s.MX, &s.FailTo, &s.WarnTo, &s.SaveDir}) {
    text->clear();
  }
  s.CreateMailFileOnly = false;
  s.Log = false;
  s.DeleteMailFile = false;
  s.SaveCopy = false;
  s.MessageLines.Clear();
  for (StringList* list :
       {&s.RecipientList, &s.AttachmentList, &s.TokenList, &s.RecipientGroup, &s.QueueEntryList}) {
    list->Clear();
  }
  s.DateHeaderSupplied = false;
  s.Work = SendWorkingValues();
}

}  // namespace orvamail::request
