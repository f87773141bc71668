// EncodeBase64Lines: the lines decode back to the input, each full line
// carries 45 bytes in 60 characters, and the size it announces is the size
// it appends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compose/base64_lines.h"
#include "compose/line_list.h"
#include "fuzz_support.h"

using orvamail::compose::LineList;
using orvamail::fuzz::Require;

namespace {

// Maps a base64 character to its 6-bit value. Anything else gives -1, "=" included, so padding in
// the wrong place is caught by the caller's check.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The bytes of one line of four-character groups, "=" padding only at its end.
std::string Decode(std::string_view line, bool last) {
  Require(line.size() % 4 == 0, "a line holds whole groups");
  std::string bytes;
  for (size_t at = 0; at < line.size(); at += 4) {
    const std::string_view group = line.substr(at, 4);
    // "==" is tested first because such a group also ends with a single "=".
    const size_t padding = group.ends_with("==") ? 2 : group.ends_with('=') ? 1 : 0;
    Require(padding == 0 || (last && at + 4 == line.size()), "padding only at the very end");
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      // Padding positions count as zero bits, which keeps the shifts the same for every group.
      // "QQ==" gives 16, 16, 0, 0, so the value is 0x410000.
      const int sextet = i < 4 - padding ? Sextet(group[i]) : 0;
      Require(sextet >= 0, "only base64 characters");
      value = value << 6 | static_cast<uint32_t>(sextet);
    }
    const char decoded[3] = {static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                             static_cast<char>(value)};
    // Each padding character stands for one missing byte: "QQ==" keeps just the first of the
    // three, 0x41.
    bytes.append(decoded, 3 - padding);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LineList lines;
  // A line already in the list shows that the encoder appends and leaves earlier content alone.
  lines.Add("before");
  EncodeBase64Lines(bytes, lines);
  // The 8 bytes are the six of "before" and its CR LF.
  const size_t appended = lines.Text().size() - 8;
  Require(appended == orvamail::compose::Base64LinesSize(size), "the size announced is appended");

  const std::vector<std::string> all = lines.Lines();
  // The division rounds up: 0 bytes give no line, 45 give one and 46 give two. The extra 1 is the
  // "before" line.
  Require(all.size() == 1 + (size + 44) / 45, "one line per 45 bytes");
  std::string decoded;
  // Starts at 1 to skip the "before" line, which is not base64.
  for (size_t i = 1; i < all.size(); ++i) {
    const bool last = i + 1 == all.size();
    // The last line may be shorter, and it is also the one line where Decode accepts padding.
    Require(last ? all[i].size() <= 60 : all[i].size() == 60, "full lines of 60 characters");
    decoded += Decode(all[i], last);
  }
  Require(decoded == bytes, "the lines decode to the input");
  return 0;
}
