#include "compose/base64_lines.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orvamail::compose {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineChars = 60;
constexpr size_t kLineEndChars = 2;

// The two characters of every 12-bit value, so that each 3-byte group takes
// two table reads instead of four lookups and shifts.
constexpr std::array<char, 2 * 4096> kPairs = [] {
  std::array<char, 2 * 4096> pairs{};
  for (size_t i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 63];
  }
  return pairs;
}();

char* EncodeGroups(const unsigned char* in, size_t groups, char* out) {
  for (size_t i = 0; i < groups; ++i, in += 3, out += 4) {
    const uint32_t value = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &kPairs[2 * (value >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (value & 0xfff)], 2);
  }
  return out;
}

// One or two bytes left over after the last full group, padded to four
// characters.
char* EncodeTail(const unsigned char* in, size_t count, char* out) {
  const uint32_t value = (uint32_t{in[0]} << 16) | (count == 2 ? uint32_t{in[1]} << 8 : 0);
  out[0] = kAlphabet[value >> 18];
  out[1] = kAlphabet[(value >> 12) & 63];
  out[2] = count == 2 ? kAlphabet[(value >> 6) & 63] : '=';
  out[3] = '=';
  return out + 4;
}

char* EndLine(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + kLineEndChars;
}

}  // namespace

size_t Base64LinesSize(size_t size) {
  const size_t full_lines = size / kBase64ChunkBytes;
  const size_t rest = size % kBase64ChunkBytes;
  const size_t last_line = rest == 0 ? 0 : 4 * ((rest + 2) / 3) + kLineEndChars;
  return full_lines * (kLineChars + kLineEndChars) + last_line;
}

void EncodeBase64Lines(std::string_view bytes, LineList& lines) {
  const size_t full_lines = bytes.size() / kBase64ChunkBytes;
  const size_t rest = bytes.size() % kBase64ChunkBytes;
  const size_t text_size = Base64LinesSize(bytes.size());
  lines.Reserve(text_size);
  char* out = lines.Extend(text_size, full_lines + (rest == 0 ? 0 : 1)).data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t line = 0; line < full_lines; ++line, in += kBase64ChunkBytes) {
    out = EndLine(EncodeGroups(in, kBase64ChunkBytes / 3, out));
  }
  if (rest == 0) return;
  out = EncodeGroups(in, rest / 3, out);
  if (rest % 3 != 0) out = EncodeTail(in + rest / 3 * 3, rest % 3, out);
  EndLine(out);
}

}  // namespace orvamail::compose
