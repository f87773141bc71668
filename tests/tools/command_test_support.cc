/*
 * Runs the command inside the test's temporary folder and reads back the files it queued. Both Run
 * overloads end in the one taking a CommandSetup, which fixes the folder and the store. The queue
 * readers share one name filter, and their lists come out sorted because ListDirectory sorts.
 */
#include "tools/command_test_support.h"

namespace orvamail::testing {
namespace {

std::vector<std::string> NamesEndingIn(const std::string& folder, const std::string& end,
                                       bool control) {
  std::vector<std::string> names;
  for (const std::string& name : ListDirectory(folder)) {
    // A control file's name is 32 characters, '_', 32 more and ".mail": 32 + 1 + 32 + 5 = 70.
    const bool is_control = name.size() == 70 && name[32] == '_';
    // The size test must come first: for a name shorter than the ending, the unsigned subtraction
    // would wrap around.
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0 &&
        is_control == control) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace

CommandRun CommandTest::Run(const std::vector<std::string>& args, const std::string& input) {
  return Run(args, CommandSetup{.input = input});
}

CommandRun CommandTest::Run(const std::vector<std::string>& args, CommandSetup setup) {
  // The setup is a copy, so these changes do not reach the caller's.
  setup.directory = dir_.path();
  setup.environment.push_back("ORVAMAIL_REGISTRY=" + StorePath());
  return RunOrvamail(args, setup);
}

void CommandTest::WriteStore(const std::string& body) const {
  dir_.Write("registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

std::vector<std::string> CommandTest::Messages(const std::string& queue) const {
  // A queue folder that was never created counts as holding no messages.
  return NamesEndingIn(dir_.Path(queue), ".mbx", false);
}

std::vector<std::string> CommandTest::ControlFiles(const std::string& queue) const {
  return NamesEndingIn(dir_.Path(queue), ".mail", true);
}

std::vector<std::string> CommandTest::ControlTexts(const std::string& queue) const {
  std::vector<std::string> texts;
  for (const std::string& name : ControlFiles(queue)) {
    texts.push_back(ReadFileOrFail(dir_.Path(queue + "/" + name)));
  }
  return texts;
}

::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" is not in:\n" << text;
}

}  // namespace orvamail::testing
