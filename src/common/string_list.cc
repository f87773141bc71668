#include "common/string_list.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace orvamail {
namespace {

bool Lower(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

}  // namespace

void StringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    // Entry-by-entry insertion puts a later entry ahead of equal earlier
    // ones, so equal entries end up in reverse order of arrival.
    std::reverse(items_.begin(), items_.end());
    std::stable_sort(items_.begin(), items_.end(), Lower);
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
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), Lower);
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
