#include "compose/embedded_message.h"

#include <string_view>

#include "common/error.h"
#include "common/file_system.h"

namespace orvamail::compose {
namespace {

// The text before the first byte 26, which marks the end of a text file.
std::string_view BeforeEndOfFileMark(std::string_view content) {
  return content.substr(0, content.find('\x1A'));
}

// The message file ends at its first line that reads ".", so an embedded
// line that reads "." would cut the message short there: it is written as
// "..", as the body lines are.
void AddLine(std::string_view line, LineList& lines) {
  lines.Add(line == "." ? std::string_view("..") : line);
}

// The lines never hold a CR, since a CR always ends one.
void AddTextFileLines(std::string_view content, LineList& lines) {
  while (!content.empty()) {
    const size_t end = content.find('\r');
    if (end == std::string_view::npos) {
      AddLine(content, lines);
      return;
    }
    AddLine(content.substr(0, end), lines);
    content.remove_prefix(end + 1);
    if (!content.empty() && content.front() == '\n') content.remove_prefix(1);
  }
}

}  // namespace

void AddEmbeddedMessageLines(const std::string& path, LineList& lines) {
  std::string content;
  try {
    content = fs::ReadFile(path);
  } catch (const Error&) {
    return;
  }
  AddTextFileLines(BeforeEndOfFileMark(content), lines);
}

}  // namespace orvamail::compose
