// The embedded-message line reader: every byte before the first byte 26 is
// kept, in order, except the line ends; a CR (with an LF right after it)
// ends each line; no line holds a CR or byte 26, and none reads ".", which
// would end the message early.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "compose/embedded_message.h"
#include "fuzz_support.h"

using orvamail::compose::LineList;
using orvamail::fuzz::Require;

namespace {

// The text with its line ends taken out: every CR, and an LF right after one.
std::string WithoutLineEnds(std::string_view text) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    kept += text[i];
  }
  return kept;
}

bool EndsWithLineEnd(std::string_view text) {
  return text.ends_with('\r') || text.ends_with("\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = orvamail::fuzz::ScratchPath("embedded.eml");
  orvamail::fs::WriteFileAtomic(path, bytes);
  LineList lines;
  orvamail::compose::AddEmbeddedMessageLines(path, lines);

  const std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  const std::vector<std::string> read = lines.Lines();
  const size_t line_ends = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
  const bool open_last_line = !text.empty() && !EndsWithLineEnd(text);
  Require(read.size() == line_ends + (open_last_line ? 1 : 0), "one line per line end");
  for (const std::string& line : read) {
    Require(line.find_first_of("\r\x1A") == std::string::npos, "no line holds CR or byte 26");
    Require(line != ".", "no line reads \".\"");
  }
  Require(orvamail::fuzz::SpellWithFullStops(read, WithoutLineEnds(text)),
          "every other byte is kept in order");
  return 0;
}
