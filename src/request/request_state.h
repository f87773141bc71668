// Everything one request object holds: the values a client sets, the lists
// built from them, the working values of a send and the outcome of the last
// send. TSendMail guards the rules for writing it; the send reads and fills it.
#ifndef ORVAMAIL_REQUEST_REQUEST_STATE_H_
#define ORVAMAIL_REQUEST_REQUEST_STATE_H_

#include <cstdint>
#include <string>

#include "common/string_list.h"
#include "compose/line_list.h"
#include "config/server_directories.h"

namespace orvamail::request {

// Values that mean something only while a send runs.
struct SendWorkingValues {
  std::string OutputDirectory;
  std::string MessageId;
  std::string Boundary;
  bool Multipart = false;
  std::string CurrentDomain;  // of the recipient walk
  std::string StoredPath;     // what StoredFileName and SavedFileName report
  std::string SavedCopyName;
};

struct RequestState {
  // Client values; texts are in the system code page, directory values end
  // in fs::kPathSeparator.
  std::string SMTPFROM;
  std::string SMTPTO;  // the text last written, not the recipients it made
  std::string EmailFile;
  bool CreateMailFileOnly = false;
  bool Log = false;
  int32_t Priority = 5;  // 0 to 9
  std::string AuthUser;
  std::string AuthPass;
  std::string HostName;
  bool DeleteMailFile = false;
  std::string SpoolDir;
  std::string RFC822Attachment;
  std::string Body;
  std::string HTML;
  int32_t WordWrap = 9999;  // at least 20
  std::string MX;
  std::string FailTo;
  std::string WarnTo;
  bool SaveCopy = false;
  std::string SaveDir;

  // "domain=address" entries, sorted without regard to case.
  StringList RecipientList;
  // The client's header lines, then (during a send) the rest of the message.
  compose::LineList MessageLines;
  // "path|content type" entries in call order.
  StringList AttachmentList;
  // "name=value" entries in call order.
  StringList TokenList;
  StringList RecipientGroup;
  StringList QueueEntryList;
  int32_t ServerPort = 25;
  // Set when the client supplied its own Date header line.
  bool DateHeaderSupplied = false;
  SendWorkingValues Work;

  // Outcome of the last send; the reset keeps these.
  int32_t Result = 0;
  std::string ResultString;
  int32_t StoredMessageSize = 0;

  // Read once, when the object is created; never changed afterwards.
  config::ServerDirectories ServerDirectories;
};

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_REQUEST_STATE_H_
