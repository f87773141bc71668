// Checks of what the mail server may find in a folder: every file under a
// name it acts on is complete, whatever happened to the writer.
#ifndef ORVAMAIL_TESTS_RELIABILITY_QUEUE_CHECK_H_
#define ORVAMAIL_TESTS_RELIABILITY_QUEUE_CHECK_H_

#include <string>
#include <vector>

namespace orvamail::testing {

// What a folder holds, by the part each name plays.
struct QueueFolder {
  std::vector<std::string> control_files;  // <32 hex>_<MessageId>.mail
  std::vector<std::string> messages;       // <MessageId>.mbx
  std::vector<std::string> mail_files;     // <32 hex>.mail and Orva-<32 hex>.mail
  std::vector<std::string> bare_messages;  // <MessageId>, not yet renamed
  std::vector<std::string> temporaries;    // .<name>.<unique>.tmp
  std::vector<std::string> others;
};

QueueFolder ReadQueueFolder(const std::string& folder);

// The faults in the files under final names: a control file that does not
// read back whole (as IniDocument saves it: sections, CR LF line ends, an
// empty line after each section), reads neither LOCKED nor UNLOCKED, or reads
// UNLOCKED while its message is not there under its .mbx name; a message or
// mail file that does not end with the "." line and CR LF. Empty when all is
// well.
std::vector<std::string> IncompleteFiles(const std::string& folder);

// The MessageId a control file names.
std::string MessageIdOf(const std::string& control_file);

// Points TMPDIR at /dev/shm when it is there and writable, so that the
// temporary folders of a test live in memory, flushes cost nothing and
// sweeps of thousands of sends stay quick.
void PreferMemoryTemporaryFolders();

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_RELIABILITY_QUEUE_CHECK_H_
