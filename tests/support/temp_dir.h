// A fresh directory under the system's temporary folder for one test,
// removed with everything in it when the test ends.
#ifndef ORVAMAIL_TESTS_SUPPORT_TEMP_DIR_H_
#define ORVAMAIL_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

namespace orvamail::testing {

class TempDir final {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The directory's path, ending in "/".
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + name; }

  // Writes a file below the directory (creating missing folders) and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of a file; fails the test when it cannot be read.
std::string ReadFileOrFail(const std::string& path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_TEMP_DIR_H_
