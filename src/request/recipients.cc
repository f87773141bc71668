#include "request/recipients.h"

#include <string>
#include <utility>
#include <vector>

namespace orvamail::request {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < 33; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

void FinishEntry(std::string& piece, std::vector<std::string>& entries) {
  const std::string_view address = Trimmed(piece);
  const size_t at = address.find('@');
  if (at != std::string_view::npos) {
    const std::string_view domain = address.substr(at + 1);
    std::string entry;
    entry.reserve(domain.size() + 1 + address.size());
    entry.append(domain).append(1, '=').append(address);
    entries.push_back(std::move(entry));
  }
  piece.clear();
}

}  // namespace

void ParseRecipients(std::string_view text, StringList& recipients) {
  std::vector<std::string> entries;
  std::string piece;
  for (const char c : text) {
    if (c == ',') {
      FinishEntry(piece, entries);
    } else {
      // The entry's only "=" must be the one between domain and address.
      piece.push_back(c == '=' ? ':' : c);
    }
  }
  FinishEntry(piece, entries);
  recipients.AddAll(std::move(entries));
}

}  // namespace orvamail::request
