// What the fuzz targets share: a reader that splits an input into the values
// a target needs, and the check that stops the run when an invariant fails.
#ifndef ORVAMAIL_FUZZ_FUZZ_SUPPORT_H_
#define ORVAMAIL_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvamail::fuzz {

// Aborts with `invariant` on standard error when `holds` is false, which
// libFuzzer and the replay programs both report as a finding.
inline void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

// A path named `name` in a folder of this process's own below TMPDIR (or
// /tmp), made on first use and removed at exit, for targets that read what
// they test from files.
inline std::string ScratchPath(const std::string& name) {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    static std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/orvamail-fuzz-XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    });
    return pattern + "/";
  }();
  return folder + name;
}

// Whether the lines, in order, spell `text`: each line matches the text
// where the one before it ended, and a ".." line may match a single ".",
// which the full-stop rule of message files doubles.
inline bool SpellWithFullStops(const std::vector<std::string>& lines, std::string_view text) {
  std::set<size_t> ends = {0};
  for (const std::string& line : lines) {
    std::set<size_t> next;
    for (size_t at : ends) {
      if (text.substr(at).starts_with(line)) next.insert(at + line.size());
      if (line == ".." && text.substr(at).starts_with('.')) next.insert(at + 1);
    }
    if (next.empty()) return false;
    ends = std::move(next);
  }
  return ends.contains(text.size());
}

// Small numbers and length-prefixed texts from the front of the input, the
// rest as one text. Reading past the end gives zeros and empty texts, so
// every input is usable.
class FuzzInput final {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }

  // A text of up to `longest` bytes, its length taken from the next two bytes.
  std::string Text(size_t longest) {
    const size_t wanted = (size_t{Byte()} << 8 | Byte()) % (longest + 1);
    const size_t length = std::min(wanted, rest_.size());
    std::string text(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return text;
  }

  // Whatever has not been read yet.
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace orvamail::fuzz

#endif  // ORVAMAIL_FUZZ_FUZZ_SUPPORT_H_
