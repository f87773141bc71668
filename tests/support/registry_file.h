// A registry store file for one test: ORVAMAIL_REGISTRY points at it while
// the value lives and at what it named before afterwards.
#ifndef ORVAMAIL_TESTS_SUPPORT_REGISTRY_FILE_H_
#define ORVAMAIL_TESTS_SUPPORT_REGISTRY_FILE_H_

#include <optional>
#include <string>

namespace orvamail::testing {

class RegistryFile final {
 public:
  // Writes "Windows Registry Editor Version 5.00", an empty line and `body`
  // to `path`.
  RegistryFile(const std::string& path, const std::string& body);
  RegistryFile(const RegistryFile&) = delete;
  RegistryFile& operator=(const RegistryFile&) = delete;
  ~RegistryFile();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> previous_;
};

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_REGISTRY_FILE_H_
