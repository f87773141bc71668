// One mail request as the send command's options describe it, written into
// a SendMail object member by member through ISendMail, and the outcome the
// object reports after SendMail.
#ifndef ORVAMAIL_TOOLS_SEND_REQUEST_H_
#define ORVAMAIL_TOOLS_SEND_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvamail/orvamail.h"

namespace orvamail::cli {

struct Attachment {
  std::string path;
  std::string content_type;  // empty: the server's default type
};

// Only what is set is written; the object's defaults stand for the rest.
struct SendRequest {
  std::optional<std::string> sender;                         // SMTPFROM
  std::optional<std::string> recipients_text;                // SMTPTO
  std::vector<std::string> recipients;                       // each through AddRecipients
  std::vector<std::pair<std::string, std::string>> headers;  // SetHeader, in order
  std::optional<std::string> body;
  std::optional<std::string> html;
  std::optional<std::string> embedded_message;  // RFC822Attachment
  std::optional<std::string> email_file;
  std::vector<Attachment> attachments;
  std::vector<std::pair<std::string, std::string>> tokens;  // SetToken, in order
  std::optional<int> priority;
  std::optional<std::string> mail_exchanger;  // MX
  std::optional<std::string> fail_to;
  std::optional<std::string> warn_to;
  std::optional<std::string> host_name;
  std::optional<std::string> auth_user;
  std::optional<std::string> auth_password;
  std::optional<std::string> spool_directory;
  std::optional<std::string> save_directory;  // also sets SaveCopy
  bool create_mail_file_only = false;
  bool delete_mail_file = false;
  bool log = false;
  std::optional<int> word_wrap;
  // When set, every send gets a Message-ID line of its own at this domain.
  std::optional<std::string> message_id_domain;

  // Whether `headers` has a line of that name, in any letter case.
  bool HasHeader(std::string_view name) const;
};

struct SendOutcome {
  int result = 0;
  std::string result_string;
  int stored_message_size = 0;
};

// With `on`, every member call is named on standard error as it is made
// ("orvamail send: ISendMail::SetHeader"), values left out: one may be a
// password.
void TraceMemberCalls(bool on);

// Writes the request into `mail`: SMTPTO before AddRecipients, since writing
// SMTPTO replaces every recipient. Throws a CommandError (EX_SOFTWARE) with
// the object's error information when a member fails.
void ApplyRequest(ISendMail* mail, const SendRequest& request);

// "<32 hexadecimal digits@domain>": a fresh identifier for a Message-ID line.
std::string NewMessageId(const std::string& domain);

// Adds recipients and tokens on top of an applied request (a mail merge row).
void AddRecipients(ISendMail* mail, const std::string& recipients);
void SetToken(ISendMail* mail, const std::string& name, const std::string& value);
void SetHeader(ISendMail* mail, const std::string& name, const std::string& value);

// Calls SendMail and reads Result, ResultString and StoredMessageSize.
SendOutcome Send(ISendMail* mail);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_SEND_REQUEST_H_
