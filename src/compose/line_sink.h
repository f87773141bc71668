// Where the lines of a message go as they are made: into memory (LineList),
// or on to a file in large blocks (BlockSink), so that a message need not be
// held whole before it is written.
#ifndef ORVAMAIL_COMPOSE_LINE_SINK_H_
#define ORVAMAIL_COMPOSE_LINE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace orvamail::compose {

class LineSink {
 public:
  virtual ~LineSink() = default;

  // Appends one line. A line never holds a CR: the CR LF that follows it is
  // what separates it from the next.
  virtual void Add(std::string_view line) = 0;
  // Appends `text`: exactly `line_count` complete lines, each followed by
  // CR LF.
  virtual void AddLines(std::string_view text, size_t line_count) = 0;
  // Makes room at the end for `size` bytes that the caller fills with
  // exactly `line_count` complete lines, each followed by CR LF, so that an
  // encoder writes its lines in place. The room is valid until the next call.
  virtual char* AppendSpace(size_t size, size_t line_count) = 0;

  // Appends one line of a body or an embedded message. The message file ends
  // at its first line that reads ".", so such a line is written as "..".
  void AddContentLine(std::string_view line) { Add(line == "." ? std::string_view("..") : line); }
};

// Passes the lines on to `write` in blocks of about a megabyte, so that a
// large message costs few writes and little memory.
class BlockSink final : public LineSink {
 public:
  explicit BlockSink(const fs::ByteWriter& write) : write_(write) {}

  void Add(std::string_view line) override;
  void AddLines(std::string_view text, size_t line_count) override;
  char* AppendSpace(size_t size, size_t line_count) override;

  // Writes what is still held back; returns the bytes written in all.
  uint64_t Finish();

 private:
  void Append(std::string_view bytes);
  void WriteBlock();

  const fs::ByteWriter& write_;
  std::string block_;
  uint64_t written_ = 0;
};

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_LINE_SINK_H_
