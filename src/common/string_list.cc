#include "common/string_list.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "common/text.h"

namespace orvamail {
namespace {

bool Lower(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

// Sorting a million entries is bound by memory latency, not by comparisons:
// comparing two strings reads two heap blocks at random places. A record
// carries the next bytes of its entry, folded to upper case, so that nearly
// every comparison stays within the record array; only records that tie on
// all of them read their entries again, for the bytes that follow.
constexpr size_t kKeyWords = 4;
constexpr size_t kKeyBytes = kKeyWords * 8;
constexpr size_t kPrefetchAhead = 8;

struct SortRecord {
  // Folded bytes from the current depth on, big-endian, padded with zeros.
  uint64_t key[kKeyWords];
  const char* text;
  size_t size;
  uint32_t index;  // arrival order
  // Bytes from the current depth on, capped at kKeyBytes + 1 (more follow),
  // which tells a shorter entry from one continuing with NUL bytes.
  uint32_t rest;
};

void LoadKey(SortRecord& record, size_t depth) {
  const size_t rest = record.size > depth ? record.size - depth : 0;
  record.rest = static_cast<uint32_t>(std::min(rest, kKeyBytes + 1));
  unsigned char bytes[kKeyBytes] = {};
  for (size_t i = 0; i < std::min(rest, kKeyBytes); ++i) {
    bytes[i] = AsciiUpper(static_cast<unsigned char>(record.text[depth + i]));
  }
  for (size_t word = 0; word < kKeyWords; ++word) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes[word * 8 + i];
    record.key[word] = value;
  }
}

bool SameKey(const SortRecord& a, const SortRecord& b) {
  return std::equal(a.key, a.key + kKeyWords, b.key) && a.rest == b.rest;
}

// CompareText order of the bytes from the current depth on; among equal
// entries the later arrival goes first, as one-by-one insertion puts it.
bool RecordLower(const SortRecord& a, const SortRecord& b) {
  for (size_t word = 0; word < kKeyWords; ++word) {
    if (a.key[word] != b.key[word]) return a.key[word] < b.key[word];
  }
  if (a.rest != b.rest) return a.rest < b.rest;
  return a.index > b.index;
}

// Puts `entries` in the order that adding them one by one to an empty sorted
// list gives.
void SortAsAddedOneByOne(std::vector<std::string>& entries) {
  std::vector<SortRecord> records(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    records[i].text = entries[i].data();
    records[i].size = entries[i].size();
    records[i].index = static_cast<uint32_t>(i);
    LoadKey(records[i], 0);
  }
  struct Range {
    size_t begin, end, depth;
  };
  std::vector<Range> pending{{0, records.size(), 0}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    const std::span<SortRecord> part(records.data() + range.begin, range.end - range.begin);
    std::sort(part.begin(), part.end(),
              [](const SortRecord& a, const SortRecord& b) { return RecordLower(a, b); });
    for (size_t run = 0, end; run < part.size(); run = end) {
      for (end = run + 1; end < part.size() && SameKey(part[run], part[end]);) ++end;
      if (end - run < 2 || part[run].rest <= kKeyBytes) continue;
      const size_t depth = range.depth + kKeyBytes;
      for (size_t i = run; i < end; ++i) {
        // The texts lie scattered in memory: ask for them well ahead.
        if (i + kPrefetchAhead < end) __builtin_prefetch(part[i + kPrefetchAhead].text + depth);
        LoadKey(part[i], depth);
      }
      pending.push_back({range.begin + run, range.begin + end, depth});
    }
  }
  std::vector<std::string> sorted;
  sorted.reserve(entries.size());
  for (const SortRecord& record : records) sorted.push_back(std::move(entries[record.index]));
  entries = std::move(sorted);
}

}  // namespace

void StringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    SortAsAddedOneByOne(items_);
  }
  sorted_ = sorted;
}

void StringList::Add(std::string entry) {
  if (!sorted_) {
    items_.push_back(std::move(entry));
    return;
  }
  auto place = std::lower_bound(items_.begin(), items_.end(), entry, Lower);
  items_.insert(place, std::move(entry));
}

void StringList::AddAll(std::vector<std::string> entries) {
  if (!sorted_) {
    items_.insert(items_.end(), std::make_move_iterator(entries.begin()),
                  std::make_move_iterator(entries.end()));
    return;
  }
  // Inserted one by one, each new entry lands ahead of everything equal to
  // it, earlier arrivals included: sort the newcomers with later ones first
  // among equals, then merge them in ahead of equal entries already present.
  SortAsAddedOneByOne(entries);
  if (items_.empty()) {
    items_ = std::move(entries);
    return;
  }
  std::vector<std::string> merged;
  merged.reserve(items_.size() + entries.size());
  std::merge(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
             std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()),
             std::back_inserter(merged), Lower);
  items_ = std::move(merged);
}

std::string_view StringList::NameOf(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
}

std::string_view StringList::ValueOf(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

std::optional<size_t> StringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string_view entry = items_[i];
    const size_t eq = entry.find('=');
    if (eq != std::string_view::npos && SameText(entry.substr(0, eq), name)) return i;
  }
  return std::nullopt;
}

std::string_view StringList::Lookup(std::string_view name) const {
  const std::optional<size_t> index = IndexOfName(name);
  return index ? Value(*index) : std::string_view();
}

}  // namespace orvamail
