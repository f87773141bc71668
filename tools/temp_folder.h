// A private folder (mode 700) below $TMPDIR or /tmp, removed with all it
// holds when the holder goes: where a dry run queues and where a finished
// message waits for the server to copy it.
#ifndef ORVAMAIL_TOOLS_TEMP_FOLDER_H_
#define ORVAMAIL_TOOLS_TEMP_FOLDER_H_

#include <string>

namespace orvamail::cli {

class TempFolder final {
 public:
  // Throws a CommandError (EX_CANTCREAT) when the folder cannot be made.
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& path() const { return path_; }
  // Writes a file of the folder, mode 600; returns its path. Throws a
  // CommandError (EX_CANTCREAT) on failure.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_TEMP_FOLDER_H_
