// The embedded-message line reader: every byte before the first byte 26 is
// kept, in order, except the line ends; CR LF, a lone CR and a lone LF each
// end one line; no line holds a CR, an LF or byte 26, and none reads ".",
// which would end the message early.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "compose/embedded_message.h"
#include "compose/line_list.h"
#include "fuzz_support.h"

using orvamail::compose::LineList;
using orvamail::fuzz::Require;

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The text with its line ends taken out: every CR and LF.
std::string WithoutLineEnds(std::string_view text) {
  std::string kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
               [](char c) { return !IsLineEnd(c); });
  return kept;
}

// Line ends: CR LF counts once.
size_t LineEnds(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsLineEnd(text[i])) continue;
    ++count;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = orvamail::fuzz::ScratchPath("embedded.eml");
  orvamail::Env& env = orvamail::Env::Default();
  orvamail::fs::WriteFileAtomic(env, path, bytes);
  LineList lines;
  const uint64_t scanned =
      orvamail::compose::ScanEmbeddedMessage(env, path, [](std::string_view) {});
  orvamail::compose::AddEmbeddedMessageLines(env, path, scanned, lines);

  const std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  const std::vector<std::string> read = lines.Lines();
  const bool open_last_line = !text.empty() && !IsLineEnd(text.back());
  Require(read.size() == LineEnds(text) + (open_last_line ? 1 : 0), "one line per line end");
  for (const std::string& line : read) {
    Require(line.find_first_of("\r\n\x1A") == std::string::npos, "no line holds CR, LF or byte 26");
    Require(line != ".", "no line reads \".\"");
  }
  Require(orvamail::fuzz::SpellWithFullStops(read, WithoutLineEnds(text)),
          "every other byte is kept in order");
  return 0;
}
