// The client's request on one object, with the default of every value
// written once here, and the outcome of the object's last send. A reset is
// the assignment of a fresh Request, so no value survives it by accident.
#ifndef ORVAMAIL_REQUEST_REQUEST_H_
#define ORVAMAIL_REQUEST_REQUEST_H_

#include <cstdint>
#include <string>

#include "common/string_list.h"
#include "compose/line_list.h"

namespace orvamail::request {

// A list kept in order without regard to case.
inline StringList SortedList() {
  StringList list;
  list.SetSorted(true);
  return list;
}

// Texts are in the system code page; TSendMail applies each member's rules
// (clamps, separators, parsing) before a value lands here.
struct Request {
  std::string sender;           // SMTPFROM
  std::string recipients_text;  // SMTPTO: the text last written, not the recipients it made
  std::string email_file;       // a finished message to send instead of composing one
  bool create_mail_file_only = false;
  bool log = false;
  int32_t priority = 5;  // 0 to 9
  std::string auth_user;
  std::string auth_password;
  std::string host_name;
  bool delete_mail_file = false;
  std::string spool_directory;   // empty, or ending in fs::kPathSeparator
  std::string embedded_message;  // RFC822Attachment: path of a message file to embed
  std::string body;
  std::string html;
  int32_t word_wrap = 9999;    // at least 20
  std::string mail_exchanger;  // MX
  std::string fail_to;
  std::string warn_to;
  bool save_copy = false;
  std::string save_directory;
  int32_t server_port = 25;

  // "domain=address" entries, sorted without regard to case.
  StringList recipients = SortedList();
  // The client's header lines.
  compose::LineList header_lines;
  // Set when the client supplied its own Date header line.
  bool date_header_supplied = false;
  // "path|content type" entries in call order.
  StringList attachments;
  // "name=value" entries in call order.
  StringList tokens;
};

// What the last send gave; a reset keeps it.
struct Outcome {
  int32_t result = 0;
  std::string result_string;
  int32_t stored_message_size = 0;
};

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_REQUEST_H_
