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

// The line breaks of a text in order: CR and LF are each looked for with
// memchr, and again only once the scan has passed the one found, so a text
// long without one of them is not searched to its end for every line.
class LineBreaks final {
 public:
  explicit LineBreaks(std::string_view text)
      : text_(text), cr_(text.find('\r')), lf_(text.find('\n')) {}

  // The first CR or LF at or after `from`, npos when there is none.
  size_t Next(size_t from) {
    if (cr_ < from) cr_ = text_.find('\r', from);
    if (lf_ < from) lf_ = text_.find('\n', from);
    return std::min(cr_, lf_);
  }

 private:
  std::string_view text_;
  size_t cr_;  // the next CR found, npos when none is left
  size_t lf_;
};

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

// Hands each piece of `line` to `add`: cut after the last space within the
// width, else by a hard cut, until what is left fits.
template <typename AddLine>
void WrapLine(std::string_view line, size_t width, AddLine& add) {
  while (line.size() > width) {
    const size_t space = line.rfind(' ', width - 1);
    const size_t cut = space != std::string_view::npos ? space + 1 : HardCut(line, width);
    if (cut == line.size()) break;  // one character wider than the width is left
    add(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  add(line);
}

// Hands every line of `text`, wrapped at `width`, to `add`.
template <typename AddLine>
void ForEachTextLine(std::string_view text, size_t width, AddLine&& add) {
  LineBreaks breaks(text);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = breaks.Next(start);
    if (end == std::string_view::npos) {
      WrapLine(text.substr(start), width, add);
      return;
    }
    WrapLine(text.substr(start, end - start), width, add);
    size_t next = end + 1;
    // CR LF and LF CR are one break; CR CR and LF LF are two.
    if (next < text.size() && IsLineBreak(text[next]) && text[next] != text[end]) ++next;
    start = next;
  }
}

// The lines of a 7bit or 8bit body, each written as AddContentLine writes
// it; a run of lines that the text already holds as they are written (each
// ended by CR LF, none reading ".") goes on as one piece of the text, with
// no copy or call per line.
class ContentLines final {
 public:
  ContentLines(std::string_view text, LineSink& lines) : text_(text), lines_(lines) {}

  void Add(std::string_view line) {
    if (!WrittenAsItStands(line)) {
      Finish();
      lines_.AddContentLine(line);
      return;
    }
    if (line.data() != run_end_) {
      Finish();
      run_start_ = line.data();
    }
    run_end_ = line.data() + line.size() + 2;
    ++run_lines_;
  }

  // Writes the run still held back.
  void Finish() {
    if (run_lines_ == 0) return;
    lines_.AddLines(std::string_view(run_start_, static_cast<size_t>(run_end_ - run_start_)),
                    run_lines_);
    run_lines_ = 0;
  }

 private:
  // `line` is a piece of text_.
  bool WrittenAsItStands(std::string_view line) const {
    const auto end = static_cast<size_t>(line.data() - text_.data()) + line.size();
    return line != "." && text_.compare(end, 2, "\r\n") == 0;
  }

  std::string_view text_;
  LineSink& lines_;
  const char* run_start_ = nullptr;
  const char* run_end_ = nullptr;
  size_t run_lines_ = 0;
};

// The request keeps WordWrap at 20 or more; a smaller value still cuts at
// least one byte per piece, so wrapping always comes to an end.
size_t WidthOf(int32_t word_wrap) { return static_cast<size_t>(std::max<int32_t>(word_wrap, 1)); }

// Bytes written as themselves in quoted-printable: the printable ASCII
// characters but "=", and a space or tab that does not end the line.
bool IsLiteral(unsigned char c, bool ends_line) {
  if (c == ' ' || c == '\t') return !ends_line;
  return c >= 33 && c <= 126 && c != '=';
}

// A quoted-printable line holds at most 76 characters, the "=" of a soft
// line break included.
constexpr size_t kQuotedPrintableWidth = 76;

// One text line as quoted-printable lines, soft breaks ending all but the
// last. A "." that would start a line is encoded, so no line reads "." and no
// line can be taken for the end of the message.
void AddQuotedPrintableLine(std::string_view line, LineSink& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool literal = IsLiteral(c, i + 1 == line.size());
    const size_t width = literal ? 1 : 3;
    if (out.size() + width > kQuotedPrintableWidth - 1) {
      lines.Add(out + "=");
      out.clear();
    }
    if (literal && !(c == '.' && out.empty())) {
      out.push_back(static_cast<char>(c));
    } else {
      out.append({'=', kHex[c >> 4], kHex[c & 15]});
    }
  }
  lines.Add(out);
}

}  // namespace

std::string_view TransferEncodingName(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::kEightBit:
      return "8bit";
    case TransferEncoding::kQuotedPrintable:
      return "quoted-printable";
    case TransferEncoding::kSevenBit:
      break;
  }
  return "7bit";
}

TransferEncoding BodyTraits::Encoding() const {
  if (has_overlong_line) return TransferEncoding::kQuotedPrintable;
  return all_ascii ? TransferEncoding::kSevenBit : TransferEncoding::kEightBit;
}

BodyTraits BodyTraitsOf(std::string_view text, int32_t word_wrap) {
  BodyTraits traits{.all_ascii = IsAscii(text)};
  const size_t width = WidthOf(word_wrap);
  // Pieces are never wider than the width, but for a hard cut that keeps a
  // UTF-8 sequence whole below four bytes of width.
  if (width <= kLongestLine) return traits;
  ForEachTextLine(text, width, [&traits](std::string_view line) {
    if (line.size() > kLongestLine) traits.has_overlong_line = true;
  });
  return traits;
}

void AddBodyPart(const BodyPartFormat& format, std::string_view content_type, std::string_view text,
                 LineSink& message_lines) {
  if (format.multipart) {
    message_lines.Add("");
    message_lines.Add("--" + std::string(format.boundary));
    message_lines.Add("Content-Type: " + std::string(content_type));
    if (format.encoding != TransferEncoding::kSevenBit) {
      message_lines.Add("Content-Transfer-Encoding: " +
                        std::string(TransferEncodingName(format.encoding)));
    }
    message_lines.Add("");
  }
  if (format.encoding == TransferEncoding::kQuotedPrintable) {
    ForEachTextLine(text, WidthOf(format.word_wrap), [&message_lines](std::string_view line) {
      AddQuotedPrintableLine(line, message_lines);
    });
  } else {
    ContentLines content(text, message_lines);
    ForEachTextLine(text, WidthOf(format.word_wrap),
                    [&content](std::string_view line) { content.Add(line); });
    content.Finish();
  }
  if (format.multipart) message_lines.Add("");
}

}  // namespace orvamail::compose
