// Progress of a mail merge on standard error: a bar redrawn in place on a
// terminal (count, rate, time left), one plain line per row otherwise.
#ifndef ORVAMAIL_TOOLS_PROGRESS_H_
#define ORVAMAIL_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace orvamail::cli {

// The bar's text: "[=====>    ]  45/100  3 failed  12.5/s  0:04 left".
// `width` is the number of cells between the brackets.
std::string ProgressBar(size_t done, size_t total, double elapsed_seconds, int width,
                        size_t failed = 0);

// "0:04", "12:30", "1:02:03".
std::string FormatDuration(double seconds);

class Progress final {
 public:
  // Draws on `out`, or nowhere when it is null; `terminal` chooses the bar
  // over plain lines.
  Progress(std::FILE* out, bool terminal, size_t total);

  // Reports that one more row is done; `line` describes it for the plain
  // form ("ann@example.org: Success"). `failed` counts the failed rows so far.
  void RowDone(const std::string& line, size_t failed);
  // Leaves the terminal on a fresh line after the last bar.
  void Finish();

 private:
  std::FILE* out_;
  bool terminal_;
  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_drawn_;
};

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_PROGRESS_H_
