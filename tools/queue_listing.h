// A queue folder as the mail server sees it: the messages (MessageId.mbx,
// and MessageId.mail from a mail-file-only send), the control files of each
// (ControlId_MessageId.mail), and what an operator must look at.
#ifndef ORVAMAIL_TOOLS_QUEUE_LISTING_H_
#define ORVAMAIL_TOOLS_QUEUE_LISTING_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvamail::cli {

struct ControlFile {
  std::string name;
  std::string status;    // Control/Status, e.g. "UNLOCKED"; empty when absent
  std::string priority;  // Delivery/Priority, as written
  std::string start;     // Delivery/Start and Next: "yyyymmddhhnnss" local times
  std::string next;
  std::vector<std::pair<std::string, std::string>> recipients;  // address, state
  bool parsed = false;                                          // the text has a [Control] section
  std::time_t modified = 0;                                     // the file's time

  // The priority as a number 0 to 9, or nothing when it is not one.
  std::optional<int> PriorityNumber() const;
};

struct QueuedMessage {
  std::string name;
  bool mail_file_only = false;  // a .mail message, which has no control files
  uint64_t size = 0;
  std::time_t modified = 0;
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

// How long a LOCKED control file may stand before it counts as left behind
// by a send that stopped.
inline constexpr std::time_t kStaleLockSeconds = 5 * 60;
// Control files larger than this are flagged instead of read.
inline constexpr uint64_t kLargestControlFile = 1 << 20;

// Reads the folder at time `now`. Throws a CommandError (EX_NOINPUT) when it
// cannot be listed; files that cannot be read are problems, not errors.
QueueListing ListQueue(const std::string& directory, std::time_t now = std::time(nullptr));

// What a control file's text says: its status, priority, times and
// recipients. Sections and keys are found without regard to letter case,
// the first of each counting, as the mail server reads them.
ControlFile ParseControlFile(const std::string& name, const std::string& text);

// What is wrong with a control file read at `now`, if anything: no
// [Control] section, an unknown Status, a Priority that is not 0 to 9, no
// recipients, a LOCKED status older than kStaleLockSeconds.
std::vector<std::string> ControlFileProblems(const ControlFile& control, std::time_t now);

// A file that a stopped send left and `queue clean` removes: a temporary, a
// message without its .mbx name, a LOCKED control file.
struct Leftover {
  std::string name;
  std::string kind;  // "temporary file", "message without its .mbx name", "LOCKED control file"
  std::time_t modified = 0;
};
std::vector<Leftover> FindLeftovers(const std::string& directory);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_QUEUE_LISTING_H_
