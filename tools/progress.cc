/*
 * Counts finished rows and shows the count as the work goes on. RowDone counts first, then either
 * prints a plain line or, when a redraw is due, has ProgressBar build the text and draws it over
 * the previous bar. FormatDuration supplies the time left in that text. Finish belongs after the
 * last row.
 */
#include "tools/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace orvamail::cli {
namespace {

// Redrawing more often than this only costs time.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int TerminalColumns(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string FormatDuration(double seconds) {
  // Rounded before it is split, so 59.6 seconds becomes 1:00 and not 0:60.
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressBar(size_t done, size_t total, double elapsed_seconds, int width,
                        size_t failed) {
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * width);
  std::string bar = "[" + std::string(filled, '=');
  // The head takes one of the empty cells: at width 10, 50 of 100 gives five '=', one '>' and four
  // spaces. A full bar has no head.
  if (filled < width) bar += '>' + std::string(width - filled - 1, ' ');
  bar += "]";

  const int digits = static_cast<int>(std::to_string(total).size());
  char counts[96];
  std::snprintf(counts, sizeof counts, " %*zu/%zu", digits, done, total);
  bar += counts;
  if (failed > 0) bar += "  " + std::to_string(failed) + " failed";
  if (done == 0 || elapsed_seconds <= 0) return bar;
  const double rate = static_cast<double>(done) / elapsed_seconds;
  char speed[64];
  std::snprintf(speed, sizeof speed, "  %.1f/s", rate);
  bar += speed;
  // With 45 of 100 rows done in 3.6 seconds the rate is 12.5/s, so the other 55 need 4.4 seconds,
  // shown as 0:04.
  bar += "  " + FormatDuration(static_cast<double>(total - done) / rate) + " left";
  return bar;
}

Progress::Progress(std::FILE* out, bool terminal, size_t total)
    : out_(out), terminal_(terminal), total_(total), start_(std::chrono::steady_clock::now()) {}

void Progress::RowDone(const std::string& line, size_t failed) {
  ++done_;
  if (out_ == nullptr) return;
  // A new failure is drawn at once, whatever the redraw interval.
  const bool new_failure = failed > failed_;
  failed_ = failed;
  if (!terminal_) {
    std::fprintf(out_, "[%zu/%zu] %s\n", done_, total_, line.c_str());
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The last row is drawn whatever the interval, so the bar does not stop short of the total.
  if (done_ < total_ && !new_failure && now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The counts and the rate take about 40 columns; the bar gets the rest.
  const int width = std::clamp(TerminalColumns(out_) - 42, 10, 50);
  // The carriage return goes back to the start of the line, and the escape sequence erases what a
  // longer earlier bar left.
  std::fprintf(out_, "\r%s\033[K", ProgressBar(done_, total_, elapsed, width, failed_).c_str());
  std::fflush(out_);
}

void Progress::Finish() {
  if (out_ != nullptr && terminal_ && done_ > 0) std::fputc('\n', out_);
}

}  // namespace orvamail::cli
