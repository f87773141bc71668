// AddBodyPart: no line is longer than WordWrap bytes, except a single
// UTF-8 sequence that is itself wider; no line reads "."; valid UTF-8 stays valid
// in every line; and the lines joined give back the text without its line
// breaks, a ".." line standing for "." or for "..".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "compose/body_part.h"
#include "compose/line_list.h"
#include "fuzz_support.h"
#include "orvamail/olert/utf.h"

using orvamail::compose::AddBodyPart;
using orvamail::compose::BodyPartFormat;
using orvamail::compose::LineList;
using orvamail::fuzz::FuzzInput;
using orvamail::fuzz::Require;

namespace {

constexpr std::string_view kBoundary = "fuzz.boundary==";
constexpr std::string_view kContentType = "text/plain";

bool IsValidUtf8(std::string_view text) {
  return olert::Utf16ToUtf8(olert::Utf8ToUtf16(text)) == text;
}

size_t Utf8SequenceLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Below the width of one UTF-8 sequence (never through the request, which
// keeps WordWrap at 20 or more) a hard cut keeps the sequence that begins the
// line whole, taking as many bytes as its first byte announces.
bool IsOneWideSequence(std::string_view line, size_t width) {
  return width < 4 && !line.empty() &&
         line.size() <= Utf8SequenceLength(static_cast<unsigned char>(line.front()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const BodyPartFormat format{.multipart = (input.Byte() & 1) != 0,
                              .boundary = kBoundary,
                              .word_wrap = static_cast<int32_t>(input.Word() % 300) - 20};
  const std::string_view text = input.Rest();
  LineList lines;
  AddBodyPart(format, kContentType, text, lines);

  std::vector<std::string> body = lines.Lines();
  if (format.multipart) {
    const std::vector<std::string> head = {"", "--" + std::string(kBoundary),
                                           "Content-Type: " + std::string(kContentType), ""};
    Require(body.size() >= head.size() + 1, "a part has its frame");
    Require(std::vector<std::string>(body.begin(), body.begin() + 4) == head,
            "a part starts with its boundary and content type");
    Require(body.back().empty(), "a part ends with an empty line");
    body = std::vector<std::string>(body.begin() + 4, body.end() - 1);
  }

  const size_t width = static_cast<size_t>(std::max<int32_t>(format.word_wrap, 1));
  const bool valid_utf8 = IsValidUtf8(text);
  for (const std::string& line : body) {
    Require(line.find_first_of("\r\n") == std::string::npos, "no line holds a line break");
    Require(line != ".", "no line reads \".\"");
    Require(line.size() <= width || IsOneWideSequence(line, width) || (line == ".." && width < 2),
            "no line is wider than WordWrap");
    Require(!valid_utf8 || IsValidUtf8(line), "no UTF-8 sequence is split");
  }
  Require(orvamail::fuzz::SpellWithFullStops(body, orvamail::WithoutLineBreaks(text)),
          "the lines give back the text without its line breaks");
  return 0;
}
