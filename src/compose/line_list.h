// LineList: the lines of a message, held as one contiguous text in which
// every line is followed by CR LF, so that the message file is written with a
// single write and a large attachment costs no allocation per line.
#ifndef ORVAMAIL_COMPOSE_LINE_LIST_H_
#define ORVAMAIL_COMPOSE_LINE_LIST_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvamail::compose {

class LineList final {
 public:
  // Appends one line. A line never holds a CR: the CR LF that follows it is
  // what separates it from the next.
  void Add(std::string_view line);
  // Appends one line of a body or an embedded message. The message file ends
  // at its first line that reads ".", so such a line is written as "..".
  void AddContentLine(std::string_view line);

  // Makes room at the end for `bytes` bytes that the caller fills with
  // exactly `line_count` complete lines, each followed by CR LF.
  std::span<char> Extend(size_t bytes, size_t line_count);

  // Makes room for `bytes` more bytes of text, growing the capacity to exactly
  // that when it is short: a block of hundreds of megabytes must not make the
  // text double in size.
  void Reserve(size_t bytes);

  void Clear();
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Every line followed by CR LF: the bytes of the message file.
  std::string_view Text() const { return text_; }

  // The lines without their CR LF, for readers that want them one by one.
  std::vector<std::string> Lines() const;

 private:
  std::string text_;
  size_t count_ = 0;
};

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_LINE_LIST_H_
