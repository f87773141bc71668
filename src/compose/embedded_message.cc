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

// The lines never hold a CR, since a CR always ends one.
void AddTextFileLines(std::string_view content, LineList& lines) {
  while (!content.empty()) {
    const size_t end = content.find('\r');
    if (end == std::string_view::npos) {
      lines.AddContentLine(content);
      return;
    }
    lines.AddContentLine(content.substr(0, end));
    content.remove_prefix(end + 1);
    if (!content.empty() && content.front() == '\n') content.remove_prefix(1);
  }
}

}  // namespace

void AddEmbeddedMessageLines(Env& env, const std::string& path, LineList& lines) {
  std::string content;
  try {
    content = fs::ReadFile(env, path);
  } catch (const Error&) {
    return;
  }
  AddTextFileLines(BeforeEndOfFileMark(content), lines);
}

}  // namespace orvamail::compose
