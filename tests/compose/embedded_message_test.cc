/*
 * Checks how a message file is read into lines for embedding: line ends of several kinds, an
 * end-of-file mark, lone full stops and very long lines. Reading takes two passes, a scan that
 * yields a size and then the copy, which is given that size.
 */
#include "compose/embedded_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "compose/line_list.h"
#include "support/test_env.h"

namespace orvamail::compose {
namespace {

using Lines = std::vector<std::string>;

const std::string kFixtures = ORVAMAIL_TEST_DATA_DIR "/compose/embedded/";

// The scan also hands out the bytes it reads; they are not needed here and are dropped.
Lines EmbeddedLines(const std::string& path, Env& env = Env::Default()) {
  LineList lines;
  const uint64_t size = ScanEmbeddedMessage(env, path, [](std::string_view) {});
  AddEmbeddedMessageLines(env, path, size, lines);
  return lines.Lines();
}

TEST(EmbeddedMessageTest, LineReadingRules) {
  const struct {
    const char* fixture;
    Lines lines;
  } kCases[] = {
      {"crlf.eml", {"Subject: a", "", "body"}},
      {"cr_only.eml", {"Subject: a", "", "body"}},
      {"lf_only.eml", {"Subject: a", "", "body"}},
      {"lf_before_crlf.eml", {"a", "", "b"}},
      {"eof_mark.eml", {"line1", "line2"}},
      {"eof_mark_after_break.eml", {"line1"}},
      {"no_final_break.eml", {"a", "last"}},
      {"two_crs_at_end.eml", {"a", ""}},
      {"empty.eml", {}},
      {"full_stop_lines.eml", {"a", "..", "..", "b"}},
      {"mixed_line_ends.eml", {"a", "b", "c", "d", "..", "e"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(c.lines, EmbeddedLines(kFixtures + c.fixture));
  }
}

TEST(EmbeddedMessageTest, LongLinesAreCopiedWhole) {
  EXPECT_EQ(Lines{std::string(20000, 'x')}, EmbeddedLines(kFixtures + "long_line.eml"));
}

// Neither failure is reported as an error: the list just stays empty.
TEST(EmbeddedMessageTest, UnreadableOrMissingFileAddsNothing) {
  EXPECT_EQ(Lines{}, EmbeddedLines(kFixtures + "no-such-file.eml"));
  testing::TestEnv failing_disk;
  // An injected error number fails the call, and 0 lets it through, so only reads fail here.
  failing_disk.fault = [](const testing::EnvCall& call) {
    return call.primitive == testing::Primitive::kRead ? EIO : 0;
  };
  EXPECT_EQ(Lines{}, EmbeddedLines(kFixtures + "crlf.eml", failing_disk));
}

}  // namespace
}  // namespace orvamail::compose
