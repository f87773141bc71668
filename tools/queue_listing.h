// A queue folder as the mail server sees it: the messages (MessageId.mbx,
// and MessageId.mail from a mail-file-only send), the control files of each
// (ControlId_MessageId.mail), and what an operator must look at.
#ifndef ORVAMAIL_TOOLS_QUEUE_LISTING_H_
#define ORVAMAIL_TOOLS_QUEUE_LISTING_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvamail::cli {

struct ControlFile {
  std::string name;
  std::string status;    // Control/Status, e.g. "UNLOCKED"; empty when absent
  std::string priority;  // Delivery/Priority
  std::vector<std::pair<std::string, std::string>> recipients;  // address, state
};

struct QueuedMessage {
  std::string name;
  bool mail_file_only = false;  // a .mail message, which has no control files
  uint64_t size = 0;
  std::vector<ControlFile> control_files;
};

struct QueueProblem {
  std::string file;
  std::string problem;
};

struct QueueListing {
  std::string directory;
  std::vector<QueuedMessage> messages;  // in name order
  std::vector<QueueProblem> problems;   // in name order
};

// Reads the folder. Throws a CommandError (EX_NOINPUT) when it cannot be
// listed; files that cannot be read are problems, not errors.
QueueListing ListQueue(const std::string& directory);

// What a control file's text says: its status, priority and recipients.
// Sections and keys are found without regard to letter case, the first of
// each counting, as the mail server reads them.
ControlFile ParseControlFile(const std::string& name, const std::string& text);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_QUEUE_LISTING_H_
