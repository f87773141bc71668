/*
 * Collects one mail request through setters that normalise values as they arrive, then hands it to
 * SendRequest with the directories loaded at construction. Recipients, tokens, header lines and
 * attachments accumulate across calls until a reset. The outcome is held apart from the request,
 * so it can still be read after SendMail resets.
 */
#include "request/send_mail.h"

#include <algorithm>

#include "common/file_system.h"
#include "common/text.h"
#include "compose/message_text.h"
#include "request/recipients.h"
#include "request/send_operation.h"

namespace orvamail::request {
namespace {

// A CR or LF would end the header line early; a NUL is no text at all, and
// readers of the message cut the line at it.
std::string HeaderText(std::string_view text) {
  std::string clean = WithoutLineBreaks(text);
  std::erase(clean, '\0');
  return clean;
}

}  // namespace

// Members initialise in declaration order, so env_ must stay declared before server_directories_,
// whose initialiser reads it.
TSendMail::TSendMail(Env& env)
    : env_(env), server_directories_(config::LoadServerDirectories(env_)) {}

void TSendMail::SetSMTPTO(std::string value) {
  request_.recipients_text = std::move(value);
  // ParseRecipients appends, as AddRecipients relies on, so the old list must go first.
  request_.recipients.Clear();
  ParseRecipients(request_.recipients_text, request_.recipients);
}

void TSendMail::SetPriority(int32_t value) { request_.priority = std::clamp(value, 0, 9); }

void TSendMail::SetSpoolDir(std::string value) {
  request_.spool_directory = WithTrailing(std::move(value), fs::kPathSeparator);
}

void TSendMail::SetWordWrap(int32_t value) { request_.word_wrap = std::max(value, 20); }

void TSendMail::AddRecipients(std::string_view text) { ParseRecipients(text, request_.recipients); }

void TSendMail::SetToken(std::string_view token, std::string_view value) {
  std::string entry(token);
  entry.append(1, '=').append(value);
  request_.tokens.Add(std::move(entry));
}

void TSendMail::SetHeader(std::string_view header, std::string_view value) {
  const std::string name = HeaderText(header);
  if (name.empty()) return;
  request_.header_lines.Add(name + ": " + HeaderText(value));
  // The cleaned name is compared, so "Da\r\nte" counts as Date too.
  if (UpperCaseAscii(name) == "DATE") request_.date_header_supplied = true;
}

void TSendMail::AddAttachment(const std::string& file_name, std::string_view content_type) {
  if (!fs::IsRegularFile(env_, file_name)) return;
  std::string entry = file_name + "|";
  entry.append(content_type.empty() ? compose::kDefaultAttachmentContentType : content_type);
  request_.attachments.Add(std::move(entry));
}

void TSendMail::SendMail() {
  SendRequest(env_, request_, server_directories_, outcome_);
  // Reached after a failed send too, since SendRequest turns standard exceptions into a result
  // code.
  ResetRequest();
}

}  // namespace orvamail::request
