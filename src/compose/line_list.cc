/*
 * All three appending methods extend one text and its line count together, and Lines depends on
 * the CR LF after each line to cut that text apart again.
 */
#include "compose/line_list.h"

#include <cassert>

namespace orvamail::compose {

void LineList::Add(std::string_view line) {
  assert(line.find('\r') == std::string_view::npos);
  text_.append(line);
  text_.append("\r\n");
  ++count_;
}

void LineList::AddLines(std::string_view text, size_t line_count) {
  text_.append(text);
  count_ += line_count;
}

char* LineList::AppendSpace(size_t size, size_t line_count) {
  const size_t at = text_.size();
  text_.resize(at + size);
  count_ += line_count;
  // Points into text_, whose buffer may move when more is appended.
  return text_.data() + at;
}

void LineList::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  count_ = 0;
}

std::vector<std::string> LineList::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  std::string_view rest = text_;
  while (!rest.empty()) {
    // An empty line gives end 0 and still makes an entry.
    const size_t end = rest.find("\r\n");
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace orvamail::compose
