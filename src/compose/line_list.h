// LineList: the lines of a message, held as one contiguous text in which
// every line is followed by CR LF, so that they cost no allocation per line.
#ifndef ORVAMAIL_COMPOSE_LINE_LIST_H_
#define ORVAMAIL_COMPOSE_LINE_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compose/line_sink.h"

namespace orvamail::compose {

class LineList final : public LineSink {
 public:
  void Add(std::string_view line) override;
  void AddLines(std::string_view text, size_t line_count) override;
  char* AppendSpace(size_t size, size_t line_count) override;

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
