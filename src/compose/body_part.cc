#include "compose/body_part.h"

#include <algorithm>
#include <string>

#include "common/text.h"

namespace orvamail::compose {
namespace {

constexpr size_t kLongestUtf8Sequence = 4;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

size_t FindLineBreak(std::string_view text) {
  const auto found = std::find_if(text.begin(), text.end(), IsLineBreak);
  return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

// Where a cut of `line` after `width` bytes goes when no space allows a
// softer one: in UTF-8 text back to the first byte of a sequence that the cut
// would split, so no character is torn across two lines; bytes that are not
// a well-begun sequence, and the bytes of an ANSI text, are cut where they
// stand.
size_t HardCut(std::string_view line, size_t width) {
  if (!kTextIsUtf8 || !IsContinuationByte(line[width])) return width;
  size_t start = width;
  while (start > 0 && width - start < kLongestUtf8Sequence - 1 && IsContinuationByte(line[start])) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(line[start]);
  if (lead < 0xC0 || start + SequenceLength(lead) <= width) return width;
  if (start > 0) return start;
  // Only a width below one sequence gets here: the piece keeps its first
  // character whole rather than become empty.
  return std::min(line.size(), SequenceLength(lead));
}

void AddWrappedLine(std::string_view line, size_t width, LineList& lines) {
  while (line.size() > width) {
    const size_t space = line.rfind(' ', width - 1);
    const size_t cut = space != std::string_view::npos ? space + 1 : HardCut(line, width);
    if (cut == line.size()) break;  // one character wider than the width is left
    lines.AddContentLine(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  lines.AddContentLine(line);
}

void AddTextLines(std::string_view text, size_t width, LineList& lines) {
  while (!text.empty()) {
    const size_t end = FindLineBreak(text);
    if (end == std::string_view::npos) {
      AddWrappedLine(text, width, lines);
      return;
    }
    AddWrappedLine(text.substr(0, end), width, lines);
    size_t next = end + 1;
    // CR LF and LF CR are one break; CR CR and LF LF are two.
    if (next < text.size() && IsLineBreak(text[next]) && text[next] != text[end]) ++next;
    text.remove_prefix(next);
  }
}

}  // namespace

void AddBodyPart(const BodyPartFormat& format, std::string_view content_type, std::string_view text,
                 LineList& message_lines) {
  // The request keeps WordWrap at 20 or more; a smaller value still cuts at
  // least one byte per piece, so wrapping always comes to an end.
  const size_t width = static_cast<size_t>(std::max<int32_t>(format.word_wrap, 1));
  if (format.multipart) {
    message_lines.Add("");
    message_lines.Add("--" + std::string(format.boundary));
    message_lines.Add("Content-Type: " + std::string(content_type));
    message_lines.Add("");
  }
  AddTextLines(text, width, message_lines);
  if (format.multipart) message_lines.Add("");
}

}  // namespace orvamail::compose
