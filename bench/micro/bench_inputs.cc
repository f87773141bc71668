/*
 * Each text builder starts its own generator from the same seed, so a result depends on the
 * arguments alone and not on earlier calls. One 64-bit draw settles several choices at once, each
 * taken from different bits or by remainder. The scratch folder is made in the constructor and
 * deleted in the destructor, so the object must outlive every use of its path.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orvamail::bench {
namespace {

// A fixed-seed generator, so every run measures the same inputs.
class Scrambler final {
 public:
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  // The seed must not be zero: the shifts and XORs in Next() map zero to zero, and the sequence
  // would stay there.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace

std::string RecipientText(size_t count, size_t domains) {
  Scrambler scrambler;
  std::string text;
  text.reserve(count * 32);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t pick = scrambler.Next();
    // `domains` must be at least 1, since a remainder by zero is undefined.
    const size_t domain = pick % domains;
    if (i > 0) text.append(", ");
    text.append((pick >> 32) % 2 ? "User" : "user").append(std::to_string(pick >> 40));
    text.append("@mail").append(std::to_string(domain)).append(".example.org");
  }
  return text;
}

std::string BodyText(size_t size) {
  static const char* const kWords[] = {"the",    "queue",   "message",   "delivery",
                                       "of",     "a",       "recipient", "domain",
                                       "server", "control", "file",      "line"};
  Scrambler scrambler;
  std::string text;
  text.reserve(size + 16);
  size_t line = 0;
  while (text.size() < size) {
    const uint64_t pick = scrambler.Next();
    const char* word = kWords[pick % (sizeof kWords / sizeof kWords[0])];
    // The width is drawn again for each word, from 70 to 399. With 120 characters on the line, a
    // draw of 100 breaks it and a draw of 300 adds a space.
    const size_t width = 70 + (pick >> 20) % 330;
    if (line > width) {
      text.append("\r\n");
      line = 0;
    } else if (line > 0) {
      text.append(" ");
      ++line;
    }
    text.append(word);
    line += std::strlen(word);
  }
  // The last word can overshoot by up to 10 bytes, so the text is cut to the exact size, perhaps
  // inside a word.
  text.resize(size);
  return text;
}

std::string AttachmentBytes(size_t size) {
  Scrambler scrambler;
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t value = scrambler.Next();
    // The last copy takes what is left: for size 10, the pass at i = 8 copies 2 bytes.
    std::memcpy(bytes.data() + i, &value, std::min<size_t>(8, size - i));
  }
  return bytes;
}

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvamail-bench-XXXXXX";
  // mkdtemp replaces the X's in `pattern` itself, which then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = pattern + "/";
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // With an error code a failed removal is dropped here rather than thrown out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvamail::bench
