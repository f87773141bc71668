#include "compose/embedded_message.h"

#include <algorithm>
#include <memory>

#include "common/error.h"

namespace orvamail::compose {
namespace {

constexpr size_t kBlockBytes = 1 << 20;
constexpr char kEndOfText = '\x1A';

// Passes the file's bytes to `block`, at most `limit` of them and none from
// the first byte 26 on; returns how many it passed.
uint64_t ReadText(Env& env, const std::string& path, uint64_t limit, const fs::ByteWriter& block) {
  fs::FileReader file(env, path);
  std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
  uint64_t passed = 0;
  while (passed < limit) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, limit - passed));
    const std::string_view got(buffer.get(), file.Read(buffer.get(), wanted));
    const std::string_view text = got.substr(0, got.find(kEndOfText));
    if (!text.empty()) block(text);
    passed += text.size();
    if (text.size() < wanted) break;
  }
  return passed;
}

// Cuts text that arrives in pieces into lines: a CR LF may be split between
// two pieces, and a line may span many.
class LineCutter final {
 public:
  explicit LineCutter(LineSink& lines) : lines_(lines) {}

  void Add(std::string_view text) {
    if (after_cr_ && !text.empty() && text.front() == '\n') text.remove_prefix(1);
    after_cr_ = false;
    while (!text.empty()) {
      const size_t end = text.find_first_of("\r\n");
      if (end == std::string_view::npos) {
        partial_.append(text);
        return;
      }
      partial_.append(text.substr(0, end));
      lines_.AddContentLine(partial_);
      partial_.clear();
      const bool cr = text[end] == '\r';
      const bool crlf = cr && end + 1 < text.size() && text[end + 1] == '\n';
      after_cr_ = cr && end + 1 == text.size();
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
  }

  void Finish() {
    if (!partial_.empty()) lines_.AddContentLine(partial_);
  }

 private:
  LineSink& lines_;
  std::string partial_;
  bool after_cr_ = false;  // the last piece ended in a CR that ended a line
};

}  // namespace

uint64_t ScanEmbeddedMessage(Env& env, const std::string& path, const fs::ByteWriter& block) {
  try {
    return ReadText(env, path, UINT64_MAX, block);
  } catch (const Error&) {
    return 0;
  }
}

void AddEmbeddedMessageLines(Env& env, const std::string& path, uint64_t size, LineSink& lines) {
  if (size == 0) return;
  LineCutter cutter(lines);
  ReadText(env, path, size, [&cutter](std::string_view text) { cutter.Add(text); });
  cutter.Finish();
}

}  // namespace orvamail::compose
