/*
 * Writes the store file, then points the environment variable at it; the destructor restores the
 * earlier value, so nested stores must end in reverse order.
 */
#include "support/registry_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orvamail::testing {

RegistryFile::RegistryFile(const std::string& path, const std::string& body) : path_(path) {
  std::ofstream out(path, std::ios::binary);
  out << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
  if (!out) ADD_FAILURE() << "cannot write " << path;
  // Copied because the setenv below may invalidate getenv's pointer; stays empty when the variable
  // was unset.
  if (const char* previous = std::getenv("ORVAMAIL_REGISTRY")) previous_ = previous;
  setenv("ORVAMAIL_REGISTRY", path.c_str(), 1);
}

RegistryFile::~RegistryFile() {
  if (previous_) {
    setenv("ORVAMAIL_REGISTRY", previous_->c_str(), 1);
  } else {
    unsetenv("ORVAMAIL_REGISTRY");
  }
}

}  // namespace orvamail::testing
