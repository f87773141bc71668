#include "compose/line_list.h"

#include <cassert>

namespace orvamail::compose {

void LineList::Add(std::string_view line) {
  assert(line.find('\r') == std::string_view::npos);
  text_.append(line);
  text_.append("\r\n");
  ++count_;
}

void LineList::AddContentLine(std::string_view line) {
  Add(line == "." ? std::string_view("..") : line);
}

std::span<char> LineList::Extend(size_t bytes, size_t line_count) {
  const size_t start = text_.size();
  text_.resize(start + bytes);
  count_ += line_count;
  return std::span<char>(text_.data() + start, bytes);
}

void LineList::Reserve(size_t bytes) {
  const size_t needed = text_.size() + bytes;
  if (needed <= text_.capacity()) return;
  // std::string::reserve may round a growth up to twice the old capacity; a
  // fresh string takes the requested capacity as it is.
  std::string grown;
  grown.reserve(needed);
  grown.append(text_);
  text_.swap(grown);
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
    const size_t end = rest.find("\r\n");
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace orvamail::compose
