/*
 * Turns comma-separated addresses into entries keyed by domain. ParseRecipients cuts the text at
 * commas, AddEntry trims and rewrites each piece into a local vector, and the list receives that
 * vector in one call at the end.
 */
#include "request/recipients.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvamail::request {
namespace {

// Without the unsigned cast, bytes above 127 could compare as negative and be trimmed from
// non-ASCII text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < 33; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

void AddEntry(std::string_view piece, std::vector<std::string>& entries) {
  const std::string_view address = Trimmed(piece);
  const size_t at = address.find('@');
  if (at == std::string_view::npos) return;
  const std::string_view domain = address.substr(at + 1);
  std::string entry;
  entry.reserve(domain.size() + 1 + address.size());
  entry.append(domain).append(1, '=').append(address);
  // The entry's only "=" must be the one between domain and address.
  const auto separator = entry.begin() + static_cast<std::ptrdiff_t>(domain.size());
  std::replace(entry.begin(), separator, '=', ':');
  std::replace(separator + 1, entry.end(), '=', ':');
  entries.push_back(std::move(entry));
}

}  // namespace

void ParseRecipients(std::string_view text, StringList& recipients) {
  std::vector<std::string> entries;
  // One more than the number of commas is the most entries possible, so the vector does not
  // reallocate.
  entries.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    AddEntry(text.substr(start, comma == std::string_view::npos ? comma : comma - start), entries);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  recipients.AddAll(std::move(entries));
}

}  // namespace orvamail::request
