/*
 * Checks that bytes become base64 lines of 60 characters, the last one possibly shorter, and that
 * the size computed beforehand matches the text produced. Short inputs are compared with known
 * encodings; longer ones are decoded by a separate decoder and compared with what went in.
 */
#include "compose/base64_lines.h"
#include "compose/line_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvamail::compose {
namespace {

using Lines = std::vector<std::string>;

// Every input also tests the size forecast, which includes line ends: one byte gives "Zg==" and CR
// LF, 6 in all.
Lines Encoded(std::string_view bytes) {
  LineList lines;
  EncodeBase64Lines(bytes, lines);
  EXPECT_EQ(Base64LinesSize(bytes.size()), lines.Text().size());
  return lines.Lines();
}

// A plain decoder written from RFC 2045, independent of the encoder's tables.
std::string DecodeBase64(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Only the low `count` bits are still to be written; older ones shift out at the top. For
  // "Zg==", 25 and 32 make 12 bits: the upper 8 are 0x66, "f", and the last 4 are dropped at the
  // "=".
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t value = alphabet.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not a base64 character: " << int{c};
      continue;
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return bytes;
}

TEST(Base64LinesTest, KnownEncodings) {
  const struct {
    std::string bytes;
    Lines lines;
  } kCases[] = {
      {"", {}},          {"f", {"Zg=="}},          {"fo", {"Zm8="}},
      {"foo", {"Zm9v"}}, {"foobar", {"Zm9vYmFy"}}, {std::string("\x00\xff\xfe", 3), {"AP/+"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.lines, Encoded(c.bytes));
  }
}

// 45 bytes are 15 groups of three, hence 60 characters, and no empty line follows.
TEST(Base64LinesTest, FortyFiveBytesMakeOneFullLine) {
  const std::string bytes(45, 'a');
  const Lines lines = Encoded(bytes);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(60u, lines[0].size());
  EXPECT_EQ(bytes, DecodeBase64(lines[0]));

  const Lines more = Encoded(bytes + "b");
  ASSERT_EQ(2u, more.size());
  EXPECT_EQ(lines[0], more[0]);
  EXPECT_EQ("Yg==", more[1]);
}

TEST(Base64LinesTest, RandomBytesDecodeToThemselves) {
  std::mt19937 random(20010305);
  for (size_t size : {1u, 2u, 3u, 44u, 46u, 89u, 90u, 91u, 1000u, 65536u, 1000003u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const Lines lines = Encoded(bytes);
    // Division rounded up: 90 bytes give 2 lines, 91 give 3.
    ASSERT_EQ((size + 44) / 45, lines.size());
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + 1 < lines.size()) {
        EXPECT_EQ(60u, lines[i].size());
      }
      joined += lines[i];
    }
    // A multiple of 45 ends in a full chunk, not an empty one; for 91 bytes the last chunk is 1
    // byte and its line has 4 characters.
    const size_t last_chunk = size % 45 == 0 ? 45 : size % 45;
    EXPECT_EQ(4 * ((last_chunk + 2) / 3), lines.back().size());
    EXPECT_EQ(bytes, DecodeBase64(joined));
  }
}

}  // namespace
}  // namespace orvamail::compose
