// ParseRecipients into the request's sorted list: the list stays sorted, each
// entry has exactly one "=", and adding a whole text at once gives the same
// list as inserting its entries one by one, also into a list already filled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "request/recipients.h"

using orvamail::StringList;
using orvamail::fuzz::FuzzInput;
using orvamail::fuzz::Require;

namespace {

// The entries of `text` in the order ParseRecipients makes them.
StringList EntriesInTextOrder(std::string_view text) {
  StringList entries;
  orvamail::request::ParseRecipients(text, entries);
  return entries;
}

void InsertOneByOne(const StringList& entries, StringList& sorted) {
  for (const std::string& entry : entries) sorted.Add(entry);
}

size_t PiecesWithAt(std::string_view text) {
  size_t pieces = 0;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(start, comma - start);
    if (piece.find('@') != std::string_view::npos) ++pieces;
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string first = input.Text(4096);
  const std::string_view second = input.Rest();

  StringList parsed;
  parsed.SetSorted(true);
  orvamail::request::ParseRecipients(first, parsed);
  orvamail::request::ParseRecipients(second, parsed);

  StringList expected;
  expected.SetSorted(true);
  InsertOneByOne(EntriesInTextOrder(first), expected);
  InsertOneByOne(EntriesInTextOrder(second), expected);

  Require(parsed.size() == PiecesWithAt(first) + PiecesWithAt(second),
          "one entry per piece that holds an at-sign");
  Require(parsed.size() == expected.size(), "as many entries as one-by-one insertion");
  for (size_t i = 0; i < parsed.size(); ++i) {
    const std::string& entry = parsed[i];
    Require(entry == expected[i], "the same order as one-by-one insertion");
    Require(entry.find('=') == entry.rfind('=') && entry.find('=') != std::string::npos,
            "exactly one = per entry");
    Require(i == 0 || orvamail::CompareText(parsed[i - 1], entry) <= 0, "ascending order");
    const std::string_view address = parsed.Value(i);
    Require(address.find('@') != std::string_view::npos &&
                parsed.Name(i) == address.substr(address.find('@') + 1),
            "the name is the address after its first at-sign");
  }
  return 0;
}
