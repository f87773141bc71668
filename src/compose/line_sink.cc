#include "compose/line_sink.h"

#include <cassert>

namespace orvamail::compose {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

}  // namespace

void BlockSink::Add(std::string_view line) {
  assert(line.find('\r') == std::string_view::npos);
  Append(line);
  Append("\r\n");
}

void BlockSink::AddLines(std::string_view text, size_t /*line_count*/) { Append(text); }

// Room for more than a block takes a block of its own, written whole.
char* BlockSink::AppendSpace(size_t size, size_t /*line_count*/) {
  if (block_.size() + size > kBlockBytes) WriteBlock();
  if (block_.capacity() < kBlockBytes) block_.reserve(kBlockBytes);
  const size_t at = block_.size();
  block_.resize(at + size);
  return block_.data() + at;
}

uint64_t BlockSink::Finish() {
  WriteBlock();
  return written_;
}

void BlockSink::Append(std::string_view bytes) {
  if (block_.size() + bytes.size() > kBlockBytes) WriteBlock();
  // Whole blocks go on from where they are, one write each: a single write
  // of a hundred megabytes into the page cache of a local disk was at times
  // ten times slower than the same bytes in blocks.
  while (bytes.size() >= kBlockBytes) {
    write_(bytes.substr(0, kBlockBytes));
    written_ += kBlockBytes;
    bytes.remove_prefix(kBlockBytes);
  }
  if (bytes.empty()) return;
  if (block_.capacity() < kBlockBytes) block_.reserve(kBlockBytes);
  block_.append(bytes);
}

void BlockSink::WriteBlock() {
  if (block_.empty()) return;
  write_(block_);
  written_ += block_.size();
  block_.clear();
}

}  // namespace orvamail::compose
