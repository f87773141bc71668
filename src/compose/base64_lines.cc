#include "compose/base64_lines.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvamail::compose {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineChars = 60;
constexpr size_t kLineEndChars = 2;

// The two characters of every 12-bit value, first character in the low byte,
// so that a 3-byte group takes two table reads instead of four lookups.
constexpr std::array<uint16_t, 4096> kPairs = [] {
  std::array<uint16_t, 4096> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto first = static_cast<unsigned char>(kAlphabet[i >> 6]);
    const auto second = static_cast<unsigned char>(kAlphabet[i & 63]);
    pairs[i] = static_cast<uint16_t>(first | (second << 8));
  }
  return pairs;
}();

// The tables and the wide loads and stores below assume the byte order of
// the system's targets (x86-64 and arm64).
static_assert(std::endian::native == std::endian::little);

uint64_t LoadBigEndian(const unsigned char* in) {
  uint64_t value;
  std::memcpy(&value, in, sizeof value);
  return __builtin_bswap64(value);
}

char* EncodeGroups(const unsigned char* in, size_t groups, char* out) {
  for (size_t i = 0; i < groups; ++i, in += 3, out += 4) {
    const uint32_t value = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    const uint32_t pairs = kPairs[value >> 12] | (uint32_t{kPairs[value & 0xfff]} << 16);
    std::memcpy(out, &pairs, sizeof pairs);
  }
  return out;
}

// A full 45-byte chunk, six bytes to one 8-byte load and one 8-character
// store: the loads stay inside the chunk, so nothing past the input is read.
char* EncodeFullLine(const unsigned char* in, char* out) {
  for (size_t i = 0; i < 7; ++i, in += 6, out += 8) {
    const uint64_t bits = LoadBigEndian(in) >> 16;
    const uint64_t pairs =
        uint64_t{kPairs[bits >> 36]} | (uint64_t{kPairs[(bits >> 24) & 0xfff]} << 16) |
        (uint64_t{kPairs[(bits >> 12) & 0xfff]} << 32) | (uint64_t{kPairs[bits & 0xfff]} << 48);
    std::memcpy(out, &pairs, sizeof pairs);
  }
  return EncodeGroups(in, 1, out);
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

// The lines of `bytes`: `full_lines` of 45 bytes, then `rest` bytes.
void Encode(std::string_view bytes, size_t full_lines, size_t rest, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t line = 0; line < full_lines; ++line, in += kBase64ChunkBytes) {
    out = EndLine(EncodeFullLine(in, out));
  }
  if (rest == 0) return;
  out = EncodeGroups(in, rest / 3, out);
  if (rest % 3 != 0) out = EncodeTail(in + rest / 3 * 3, rest % 3, out);
  EndLine(out);
}

}  // namespace

size_t Base64LinesSize(size_t size) {
  const size_t full_lines = size / kBase64ChunkBytes;
  const size_t rest = size % kBase64ChunkBytes;
  const size_t last_line = rest == 0 ? 0 : 4 * ((rest + 2) / 3) + kLineEndChars;
  return full_lines * (kLineChars + kLineEndChars) + last_line;
}

void EncodeBase64Lines(std::string_view bytes, LineSink& lines) {
  const size_t full_lines = bytes.size() / kBase64ChunkBytes;
  const size_t rest = bytes.size() % kBase64ChunkBytes;
  if (bytes.empty()) return;
  Encode(bytes, full_lines, rest,
         lines.AppendSpace(Base64LinesSize(bytes.size()), full_lines + (rest == 0 ? 0 : 1)));
}

}  // namespace orvamail::compose
