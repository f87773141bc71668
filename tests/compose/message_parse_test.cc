// Composed messages read back by an independent MIME parser, Python's email
// package, to show that other mail programs see the structure and the
// attachment bytes that were composed. A text part followed by another part
// ends in an empty line: its own closing one, before the next part's frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "compose/fixed_clock.h"
#include "compose/message_text.h"
#include "support/temp_dir.h"

namespace orvamail::compose {
namespace {

using orvamail::testing::FixedClock;
using orvamail::testing::TempDir;

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

class MessageParseTest : public ::testing::Test {
 protected:
  // What the parser makes of the message composed from `inputs` after a
  // Subject line.
  std::string Parsed(MessageInputs inputs) {
    inputs.multipart = IsMultipart(inputs.attachments, inputs.embedded_message, inputs.html);
    LineList lines;
    lines.Add("Subject: Hi");
    ComposeMessage(clock_, inputs, lines);
    const std::string file = dir_.Write("message.eml", std::string(lines.Text()));
    const std::string command = std::string(ORVAMAIL_PYTHON3) + " " + ORVAMAIL_TEST_DATA_DIR +
                                "/compose/mime_structure.py " + file;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_TRUE(pipe) << command;
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
  }

  TempDir dir_;
  FixedClock clock_{"Asia/Kolkata", 983783223};
};

TEST_F(MessageParseTest, SinglePart) {
  EXPECT_EQ(
      "text/plain subject=Hi\n"
      "  b'Hello\\r\\nWorld\\r\\n..\\r\\n'\n",
      Parsed({.body = "Hello\nWorld\n."}));
}

TEST_F(MessageParseTest, Alternative) {
  EXPECT_EQ(
      "multipart/alternative subject=Hi\n"
      "  text/plain\n"
      "    b'Hello\\r\\n\\r\\n'\n"
      "  text/html\n"
      "    b'<p>Hi</p>\\r\\n'\n",
      Parsed({.body = "Hello", .html = "<p>Hi</p>"}));
}

TEST_F(MessageParseTest, MixedWithAttachmentsAndEmbeddedMessage) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string random_bytes(100003, '\0');
  std::mt19937 random(42);
  for (char& b : random_bytes) b = static_cast<char>(random());
  StringList attachments;
  attachments.Add(dir_.Write("bytes.bin", every_byte) + "|application/octet-stream");
  attachments.Add(dir_.Write("files/random.dat", random_bytes) + "|image/png");
  const std::string embedded =
      dir_.Write("inner.eml", "Subject: inner\r\nFrom: a@example.com\r\n\r\nInner body\r\n");
  EXPECT_EQ(
      "multipart/mixed subject=Hi\n"
      "  text/plain\n"
      "    b'Hello\\r\\n\\r\\n'\n"
      "  application/octet-stream filename=bytes.bin attachment\n"
      "    " +
          Hex(every_byte) +
          "\n"
          "  image/png filename=random.dat attachment\n"
          "    " +
          Hex(random_bytes) +
          "\n"
          "  message/rfc822 inline\n"
          "    text/plain subject=inner\n"
          "      b'Inner body\\r\\n'\n",
      Parsed({.body = "Hello", .embedded_message = embedded, .attachments = attachments}));
}

}  // namespace
}  // namespace orvamail::compose
