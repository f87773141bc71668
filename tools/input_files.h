// Reading what the command's options name: files, or standard input for
// "-", which only one option may claim.
#ifndef ORVAMAIL_TOOLS_INPUT_FILES_H_
#define ORVAMAIL_TOOLS_INPUT_FILES_H_

#include <string>

namespace orvamail::cli {

// Remembers which option reads standard input, so that a second one is a
// usage error instead of an empty text.
class StandardInputClaim final {
 public:
  // Throws a usage error when another option has claimed it already.
  void Claim(const std::string& option);
  bool claimed() const { return !owner_.empty(); }

 private:
  std::string owner_;
};

// The whole content of `path`, or of standard input when it is "-".
// Throws a CommandError (EX_NOINPUT) that names `what` and the reason.
std::string ReadInput(const std::string& path, const std::string& what);

// Throws a CommandError (EX_NOINPUT) unless `path` is a regular file that
// this process can open for reading.
void RequireReadableFile(const std::string& path, const std::string& what);

// Appends what `fd` holds up to its end; false, with errno set, when a read
// fails.
bool ReadToEnd(int fd, std::string& content);

// The text of errno's current value.
std::string ErrnoText();

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_INPUT_FILES_H_
