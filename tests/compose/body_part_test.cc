/*
 * Checks how a text becomes the lines of a message body: it is split at line breaks, wrapped at a
 * width, and then either has its lone full stops doubled or is written as quoted-printable. In a
 * multipart message a frame of boundary and header lines goes around the result. The traits of a
 * text, taken with the same wrap width, decide which transfer encoding it needs. The last test
 * sends several megabytes through the block-writing sink instead of a line list.
 */
#include "compose/body_part.h"
#include "compose/line_list.h"
#include "compose/line_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace orvamail::compose {
namespace {

using Lines = std::vector<std::string>;

// The default width is larger than the texts passed without one, so they are not wrapped. As the
// part is a single one, neither "B" nor "T" appears in the lines.
Lines BodyLines(std::string_view text, int32_t word_wrap = 9999) {
  LineList lines;
  AddBodyPart({.multipart = false, .boundary = "B", .word_wrap = word_wrap}, "T", text, lines);
  return lines.Lines();
}

// CR and LF in either order make one break, while the same character twice makes two. "a\n\r\nb"
// is thus LF CR, then a lone LF, with an empty line between. A break ends a line rather than
// starting one, so a break at the end of the text adds no empty line.
TEST(BodyPartTest, LineBreaks) {
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } kCases[] = {
      {"CR LF", "Hello\r\nWorld", {"Hello", "World"}},
      {"LF CR", "a\n\rb", {"a", "b"}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"lone LF", "a\nb", {"a", "b"}},
      {"CR CR", "a\r\rb", {"a", "", "b"}},
      {"LF LF", "a\n\nb", {"a", "", "b"}},
      {"CR LF twice", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF CR LF", "a\n\r\nb", {"a", "", "b"}},
      {"break at the end", "a\r\n", {"a"}},
      {"two breaks at the end", "a\r\n\r\n", {"a", ""}},
      {"break at the start", "\r\na", {"", "a"}},
      {"only a CR", "\r", {""}},
      {"empty text", "", {}},
      {"tabs and high bytes kept", "\ta\x01\xff b", {"\ta\x01\xff b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, BodyLines(c.text));
  }
}

// Only a line that is exactly one full stop is doubled; ".." and ".x" stay as they are. The rule
// applies to the pieces after wrapping: nineteen letters and a space fill the width of 20, which
// leaves "." on a line of its own.
TEST(BodyPartTest, FullStopLines) {
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } kCases[] = {
      {"lone full stop", ".", {".."}},
      {"two full stops", "..", {".."}},
      {"full stop and space", ". ", {". "}},
      {"leading full stop", ".x", {".x"}},
      {"between lines", "x\r\n.\r\ny", {"x", "..", "y"}},
      {"last after wrapping", "aaaaaaaaaaaaaaaaaaa .", {"aaaaaaaaaaaaaaaaaaa ", ".."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, BodyLines(c.text, 20));
  }
}

// The cut goes after the last space among the first 20 bytes, and that space stays on the earlier
// piece. In the second case this is byte 15, so "ddddddeeee" moves down whole. With no space among
// those bytes the cut falls at 20 exactly, and a space at byte 21 then starts the next piece.
TEST(BodyPartTest, WrapsAtTwenty) {
  const std::string letters20(20, 'x');
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } kCases[] = {
      {"cut after the space at 20", "aaaa bbbb cccc dddd eeee", {"aaaa bbbb cccc dddd ", "eeee"}},
      {"last space before 20", "aaaa bbbb cccc ddddddeeee", {"aaaa bbbb cccc ", "ddddddeeee"}},
      {"hard cuts", std::string(45, 'x'), {letters20, letters20, "xxxxx"}},
      {"space at 21 is no cut point", letters20 + " y", {letters20, " y"}},
      {"exactly 20", letters20, {letters20}},
      {"leading space", " " + std::string(30, 'x'), {" ", letters20, std::string(10, 'x')}},
      {"spaces stay at the start", "aaaaaaaaaaaaaaaaaaa   b", {"aaaaaaaaaaaaaaaaaaa ", "  b"}},
      {"tab is no space", "aaaa\tbbbb\tcccc\tdddd\teeee", {"aaaa\tbbbb\tcccc\tdddd\t", "eeee"}},
      {"each line on its own",
       "aaaa bbbb cccc dddd eeee\r\nshort",
       {"aaaa bbbb cccc dddd ", "eeee", "short"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, BodyLines(c.text, 20));
  }
}

// A hard cut that would fall inside a character moves back to its first byte: with 19 letters
// before a two-byte character the piece ends at 19, not 20. Continuation bytes without a first
// byte give nowhere to move to and are cut at 20. At width 2 moving back would leave an empty
// piece, so the three-byte character is kept whole and exceeds the width.
TEST(BodyPartTest, HardCutNeverSplitsAUtf8Sequence) {
  const std::string a19(19, 'a');
  const std::string a18(18, 'a');
  const std::string a17(17, 'a');
  const struct {
    const char* name;
    // The literals below are split after their escapes, since a following "b" or "c" would be read
    // as another hex digit.
    std::string text;
    int32_t word_wrap;
    Lines lines;
  } kCases[] = {
      {"two bytes across the cut",
       a19 + "\xc3\xa9"
             "bc",
       20,
       {a19,
        "\xc3\xa9"
        "bc"}},
      {"two bytes ending at the cut",
       a18 + "\xc3\xa9"
             "bc",
       20,
       {a18 + "\xc3\xa9", "bc"}},
      {"three bytes across the cut",
       a18 + "\xe2\x82\xac"
             "b",
       20,
       {a18,
        "\xe2\x82\xac"
        "b"}},
      {"four bytes across the cut",
       a17 + "\xf0\x9f\x98\x80"
             "b",
       20,
       {a17,
        "\xf0\x9f\x98\x80"
        "b"}},
      {"malformed bytes cut where they stand",
       std::string(25, '\x80'),
       20,
       {std::string(20, '\x80'), std::string(5, '\x80')}},
      {"a piece keeps its first character",
       "\xe2\x82\xac\xe2\x82\xac",
       2,
       {"\xe2\x82\xac", "\xe2\x82\xac"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, BodyLines(c.text, c.word_wrap));
  }
}

// A line holds at most 75 characters before the "=" of a soft break. After 74 letters an encoded
// "=3D" would reach 77, so it moves down whole. A full stop that starts a written line becomes
// "=2E", also after a soft break, so nothing needs doubling in this encoding.
TEST(BodyPartTest, QuotedPrintable) {
  const std::string a75(75, 'a');
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } kCases[] = {
      {"printable kept, = encoded", "a=b ~!", {"a=3Db ~!"}},
      {"bytes above 127 and controls", "caf\xc3\xa9\x01", {"caf=C3=A9=01"}},
      {"space or tab ending a line", "a \r\nb\t", {"a=20", "b=09"}},
      {"a line starting with a full stop", ".\r\n.x\r\nx.", {"=2E", "=2Ex", "x."}},
      {"soft break after 75 characters", a75 + "bc", {a75 + "=", "bc"}},
      {"76 characters", a75 + "b", {a75 + "=", "b"}},
      {"an encoded byte is never split",
       std::string(74, 'a') + "=",
       {std::string(74, 'a') + "=", "=3D"}},
      {"a full stop after a soft break", a75 + ".", {a75 + "=", "=2E"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LineList lines;
    AddBodyPart({.encoding = TransferEncoding::kQuotedPrintable}, "T", c.text, lines);
    EXPECT_EQ(c.lines, lines.Lines());
  }
  // Wrapped pieces end in hard line breaks, a space that ends one encoded.
  LineList wrapped;
  AddBodyPart({.word_wrap = 20, .encoding = TransferEncoding::kQuotedPrintable}, "T",
              "aaaa bbbb cccc dddd eeee", wrapped);
  EXPECT_EQ((Lines{"aaaa bbbb cccc dddd=20", "eeee"}), wrapped.Lines());
}

// Length decides before content: a line over 998 bytes asks for quoted-printable even when the
// text also has bytes above 127. The length is that of the wrapped lines, so 999 letters at width
// 998 become 998 and 1 and stay 7bit. A space does not help while the width is 9999.
TEST(BodyPartTest, TraitsDecideTheEncoding) {
  const std::string long_line(999, 'a');
  const struct {
    const char* name;
    std::string text;
    int32_t word_wrap;
    TransferEncoding encoding;
  } kCases[] = {
      {"ASCII", "plain\r\ntext", 9999, TransferEncoding::kSevenBit},
      {"a byte above 127", "caf\xc3\xa9", 9999, TransferEncoding::kEightBit},
      {"a line of 999 bytes", "x\r\n" + long_line, 9999, TransferEncoding::kQuotedPrintable},
      {"wrapped to 998", long_line, 998, TransferEncoding::kSevenBit},
      {"999 bytes with a space", std::string(500, 'a') + " " + std::string(498, 'a'), 9999,
       TransferEncoding::kQuotedPrintable},
      {"not ASCII and overlong", "\xc3\xa9" + long_line, 9999, TransferEncoding::kQuotedPrintable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encoding, BodyTraitsOf(c.text, c.word_wrap).Encoding());
  }
}

// 7bit is what a part without this header line means, so the frame names just the other encodings.
TEST(BodyPartTest, FrameNamesAnEncodingOtherThan7bit) {
  LineList lines;
  AddBodyPart({.multipart = true, .boundary = "B", .encoding = TransferEncoding::kEightBit}, "T",
              "\xc3\xa9", lines);
  EXPECT_EQ(
      (Lines{"", "--B", "Content-Type: T", "Content-Transfer-Encoding: 8bit", "", "\xc3\xa9", ""}),
      lines.Lines());
}

// An empty text still gets its whole frame: the two empty lines at the end are the one that closes
// the header and the one that closes the part.
TEST(BodyPartTest, MultipartFrame) {
  const BodyPartFormat format{.multipart = true, .boundary = "B", .word_wrap = 9999};
  LineList word;
  AddBodyPart(format, "T", "W", word);
  EXPECT_EQ((Lines{"", "--B", "Content-Type: T", "", "W", ""}), word.Lines());
  LineList empty;
  AddBodyPart(format, "T", "", empty);
  EXPECT_EQ((Lines{"", "--B", "Content-Type: T", "", ""}), empty.Lines());
}

// No empty line is put between "Subject: x" and the body, so separating header and body is left to
// the caller.
TEST(BodyPartTest, SinglePartAppendsAfterWhatTheListHolds) {
  LineList lines;
  lines.Add("Subject: x");
  AddBodyPart({.multipart = false, .boundary = "B", .word_wrap = 9999}, "T", "W\r\n", lines);
  EXPECT_EQ((Lines{"Subject: x", "W"}), lines.Lines());
  EXPECT_EQ("Subject: x\r\nW\r\n", lines.Text());
}

// Runs of lines that need no change are passed on whole, and the sink
// writes in blocks of about a megabyte: a body several blocks long, a run
// longer than two blocks and lines of every kind landing on both sides of
// each block's end, comes out byte for byte as its lines one by one.
TEST(BodyPartTest, BodyLongerThanABlockComesOutExactly) {
  // No piece starts with CR or LF. If one did, it would join with the break that ends the piece
  // before it, and the expected text could not be built piece by piece.
  const struct {
    std::string_view in;
    std::string_view out;
  } kPieces[] = {
      {"plain line\r\n", "plain line\r\n"},
      {".\r\n", "..\r\n"},
      {"bare lf\n", "bare lf\r\n"},
      {"bare cr\r", "bare cr\r\n"},
      {"lf cr\n\r", "lf cr\r\n"},
      {"wrapped at twenty chars\r\n", "wrapped at twenty \r\nchars\r\n"},
      {"end of a paragraph\r\n\r\n", "end of a paragraph\r\n\r\n"},
      {"x\r\n", "x\r\n"},
  };
  constexpr size_t kCount = std::size(kPieces);
  std::string text;
  std::string expected;
  // The text grows to 5 MiB, of which the first 2.5 MiB are plain lines.
  for (size_t i = 0; text.size() < (5u << 20); ++i) {
    // First a run of plain lines longer than two blocks, then every kind in
    // an order that does not repeat with the block's length.
    const auto& piece = text.size() < (5u << 19) ? kPieces[0] : kPieces[(i * 5 + i / 11) % kCount];
    text += piece.in;
    expected += piece.out;
  }
  // The last line has no break of its own and still comes out with CR LF.
  text += "last";
  expected += "last\r\n";

  std::string written;
  const fs::ByteWriter write = [&written](std::string_view bytes) { written += bytes; };
  BlockSink sink(write);
  AddBodyPart({.multipart = false, .word_wrap = 20}, "T", text, sink);
  // Finish comes before the comparison below, and its count must be the number of bytes in the
  // whole body.
  EXPECT_EQ(expected.size(), sink.Finish());
  // Comparing for truth keeps a failure from printing megabytes of text; the offset of the first
  // difference is shown instead.
  EXPECT_TRUE(written == expected)
      << "the bytes differ from offset "
      << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
             written.begin();
}

}  // namespace
}  // namespace orvamail::compose
