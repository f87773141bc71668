/*
 * Checks a list of strings that keeps either call order or an order blind to ASCII case, and that
 * reads its entries as "name=value" pairs. In a sorted list a new entry goes before those it
 * compares equal to, so the result depends on the order of the calls. Adding entries singly is the
 * reference: adding a batch, or sorting a filled list, must end in the same order.
 */
#include "common/string_list.h"

#include <gtest/gtest.h>

#include <random>

namespace orvamail {
namespace {

std::vector<std::string> Entries(const StringList& list) { return {list.begin(), list.end()}; }

TEST(StringListTest, UnsortedKeepsCallOrder) {
  StringList list;
  for (const char* s : {"b", "a", "B", "a"}) list.Add(s);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"b", "a", "B", "a"}));
}

TEST(StringListTest, SortedInsertGoesBeforeEqual) {
  StringList list;
  list.SetSorted(true);
  for (const char* s : {"b=1", "a=1", "B=1", "c", "A=1"}) list.Add(s);
  // "B=1" arrives after "b=1" and compares equal to it, so it goes first.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A=1", "a=1", "B=1", "b=1", "c"}));
}

// "AB" comes after "ab" in the calls and goes before it. The bytes C3 A9 end up last, so bytes
// compare as unsigned values; as signed ones they would come first.
TEST(StringListTest, SortIgnoresAsciiCaseOnly) {
  StringList list;
  list.SetSorted(true);
  // Letters fold to upper case, so "_" (0x5F) sorts after every letter.
  for (const char* s : {"_x", "Zz", "ab", "\xC3\xA9", "AB"}) list.Add(s);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"AB", "ab", "Zz", "_x", "\xC3\xA9"}));
}

// Later batches are merged into a list that already holds entries, so ties arise within a batch
// and against older entries. A batch may also be empty, as its count runs from 0 to 39.
TEST(StringListTest, AddAllMatchesEntryByEntryInsertion) {
  std::mt19937 random(7);
  const char* kPieces[] = {"a", "A", "b", "B", "=", "@", "x.org", "X.ORG", ""};
  for (int round = 0; round < 50; ++round) {
    StringList one_by_one;
    StringList batched;
    one_by_one.SetSorted(true);
    batched.SetSorted(true);
    for (int batch = 0; batch < 3; ++batch) {
      std::vector<std::string> entries;
      const int count = static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) {
        std::string entry;
        // An entry joins one to four pieces; as one piece is empty, the entry itself can be empty.
        for (int k = static_cast<int>(random() % 4); k >= 0; --k) entry += kPieces[random() % 9];
        entries.push_back(entry);
        one_by_one.Add(entry);
      }
      batched.AddAll(entries);
      ASSERT_EQ(Entries(one_by_one), Entries(batched)) << "round " << round;
    }
  }
}

// Entries that agree on their first 32 or 64 bytes, differ only in case, or
// continue with NUL bytes where another one ends.
TEST(StringListTest, AddAllMatchesInsertionForLongSharedPrefixes) {
  std::mt19937 random(11);
  // The first three stems fold to the same letters and differ in length by one byte around 32, so
  // a comparison that stops at 32 bytes would see ties where there are none.
  const std::string kStems[] = {std::string(31, 'd'), std::string(32, 'd'), std::string(33, 'D'),
                                std::string(64, 'x') + "=", std::string(70, 'X') + "="};
  // The NUL tail is built by count, because a string made from the literal "\0" would be empty.
  const std::string kTails[] = {"", "a", "A", "b", std::string(1, '\0'), "\x80", "_"};
  for (int round = 0; round < 20; ++round) {
    StringList one_by_one;
    StringList batched;
    one_by_one.SetSorted(true);
    batched.SetSorted(true);
    std::vector<std::string> entries;
    for (int i = 0; i < 200; ++i) {
      std::string entry = kStems[random() % 5];
      for (int k = static_cast<int>(random() % 3); k >= 0; --k) entry += kTails[random() % 7];
      entries.push_back(entry);
      one_by_one.Add(entry);
    }
    batched.AddAll(entries);
    ASSERT_EQ(Entries(one_by_one), Entries(batched)) << "round " << round;
  }
}

// Both lists come out as A, a, B, b. A stable sort of b, a, B, A would give a, A, b, B and fail
// here.
TEST(StringListTest, SetSortedOrdersWhatIsThere) {
  StringList list;
  for (const char* s : {"b", "a", "B", "A"}) list.Add(s);
  list.SetSorted(true);
  StringList expected;
  expected.SetSorted(true);
  for (const char* s : {"b", "a", "B", "A"}) expected.Add(s);
  EXPECT_EQ(Entries(list), Entries(expected));
}

// Without "=" both halves are empty, so "plain" and "" give the same result as "=".
TEST(StringListTest, NamesAndValuesSplitAtFirstEquals) {
  const struct {
    const char* entry;
    const char* name;
    const char* value;
  } kCases[] = {
      {"a=b=c", "a", "b=c"}, {"=x", "", "x"}, {"plain", "", ""}, {"k=", "k", ""}, {"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(StringList::NameOf(c.entry), c.name);
    EXPECT_EQ(StringList::ValueOf(c.entry), c.value);
  }
}

// Lookup returns an empty string for a missing name, and IndexOfName tells that apart from an
// empty value. Entries without "=" still count in the index: "Name=1" is at 1.
TEST(StringListTest, LookupIsCaseInsensitiveAndTakesFirstMatch) {
  StringList list;
  for (const char* s : {"plain", "Name=1", "NAME=2", "other=3"}) list.Add(s);
  EXPECT_EQ(list.IndexOfName("name"), 1u);
  EXPECT_EQ(list.Lookup("nAmE"), "1");
  EXPECT_EQ(list.Lookup("missing"), "");
  // An entry without "=" has no name to match, not even the empty one.
  EXPECT_FALSE(list.IndexOfName("").has_value());
  EXPECT_FALSE(list.IndexOfName("plain").has_value());
}

}  // namespace
}  // namespace orvamail
