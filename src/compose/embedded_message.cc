#include "compose/embedded_message.h"

#include <algorithm>

#include "common/error.h"
#include "common/file_system.h"

namespace orvamail::compose {

std::string EmbeddedMessageText(Env& env, const std::string& path) {
  std::string content;
  try {
    content = fs::ReadFile(env, path);
  } catch (const Error&) {
    return {};
  }
  content.resize(std::min(content.size(), content.find('\x1A')));
  return content;
}

void AddEmbeddedMessageLines(std::string_view text, LineList& lines) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      lines.AddContentLine(text);
      return;
    }
    lines.AddContentLine(text.substr(0, end));
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

}  // namespace orvamail::compose
