// StringList: an ordered list of 8-bit strings, read as name=value entries,
// either in insertion order or kept sorted without regard to letter case.
#ifndef ORVAMAIL_COMMON_STRING_LIST_H_
#define ORVAMAIL_COMMON_STRING_LIST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvamail {

class StringList final {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  StringList() = default;

  // A sorted list keeps its entries in ascending CompareText order of their
  // whole text, duplicates included. Making a list sorted sorts what it holds.
  void SetSorted(bool sorted);
  bool sorted() const { return sorted_; }

  // Appends the entry, or in a sorted list inserts it before the first entry
  // that does not compare lower, so it goes ahead of entries equal to it.
  void Add(std::string entry);

  // Adds the entries in order: the result is exactly that of calling Add for
  // each in turn, at O((n + m) log(n + m)) cost instead of O(n * m).
  void AddAll(std::vector<std::string> entries);

  void Clear() { items_.clear(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::string& operator[](size_t index) const { return items_[index]; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // The text before the entry's first "=", empty when it holds none.
  static std::string_view NameOf(std::string_view entry);
  // The text after the entry's first "=", empty when it holds none.
  static std::string_view ValueOf(std::string_view entry);

  std::string_view Name(size_t index) const { return NameOf(items_[index]); }
  std::string_view Value(size_t index) const { return ValueOf(items_[index]); }

  // The first entry holding an "=" whose name equals `name` without regard
  // to case.
  std::optional<size_t> IndexOfName(std::string_view name) const;
  // The value of that entry, or an empty text when there is none.
  std::string_view Lookup(std::string_view name) const;

 private:
  std::vector<std::string> items_;
  bool sorted_ = false;
};

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_STRING_LIST_H_
