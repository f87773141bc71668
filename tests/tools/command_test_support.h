// A working folder with its own registry store for tests of the orvamail
// command, and readers for what a send leaves in a queue folder.
#ifndef ORVAMAIL_TESTS_TOOLS_COMMAND_TEST_SUPPORT_H_
#define ORVAMAIL_TESTS_TOOLS_COMMAND_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/run_command.h"

namespace orvamail::testing {

class CommandTest : public ::testing::Test {
 protected:
  // Runs orvamail in the working folder, with the folder's store.
  CommandRun Run(const std::vector<std::string>& args, const std::string& input = "");
  // The same with more of the setup given; its directory and store are the test's.
  CommandRun Run(const std::vector<std::string>& args, CommandSetup setup);

  std::string StorePath() const { return dir_.Path("registry.reg"); }
  // Writes the store: the .reg header, then `body`.
  void WriteStore(const std::string& body) const;

  // The files of a queue folder below the working folder, by kind.
  std::vector<std::string> Messages(const std::string& queue) const;      // *.mbx
  std::vector<std::string> ControlFiles(const std::string& queue) const;  // *_*.mail
  // The texts of all control files, for looking up lines.
  std::vector<std::string> ControlTexts(const std::string& queue) const;

  TempDir dir_;
};

// True when `text` holds `part`; for readable failure messages.
::testing::AssertionResult Contains(const std::string& text, const std::string& part);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_TOOLS_COMMAND_TEST_SUPPORT_H_
