/*
 * Runs recipient texts through ParseRecipients and compares the resulting "domain=address" entries
 * with the expected ones. The table gives every text a list of its own, while the last test parses
 * twice into one list to show that entries accumulate. Both use sorted lists, so expectations
 * stand in list order, not text order.
 */
#include "request/recipients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvamail::request {
namespace {

// Sorting is switched on before parsing, the state in which a request holds its own recipient
// list. The entries are copied out because the list ends with the call.
std::vector<std::string> Parsed(std::string_view text) {
  StringList list;
  list.SetSorted(true);
  ParseRecipients(text, list);
  return {list.begin(), list.end()};
}

TEST(ParseRecipientsTest, SplitsTrimsAndKeys) {
  using Entries = std::vector<std::string>;
  const struct {
    const char* name;
    std::string text;
    // Letter case does not count in the order: the three spellings of mail.org fall back on amy,
    // bob, zed, where byte order would put MAIL.org first.
    Entries entries;
  } kCases[] = {
      {"two domains ordered without regard to case",
       "ann@yonder.com, bob@Xample.org",
       {"Xample.org=bob@Xample.org", "yonder.com=ann@yonder.com"}},
      {"empty text", "", {}},
      {"bare local name dropped", "postmaster", {}},
      {"blanks, tabs and line breaks trimmed, inner blanks kept",
       " \t\r\n ann lee@x.org \r\n",
       {"x.org=ann lee@x.org"}},
      {"control bytes trimmed, DEL and 8-bit bytes kept",
       "\x01\x1f\x7f"
       "a@x.org\xC3\xA9 ",
       {"x.org\xC3\xA9=\x7f"
        "a@x.org\xC3\xA9"}},
      {"trailing and doubled commas add nothing",
       "a@x.org,, ,b@y.org,",
       {"x.org=a@x.org", "y.org=b@y.org"}},
      {"semicolon does not separate", "a@x.org; b@y.org", {"x.org; b@y.org=a@x.org; b@y.org"}},
      {"equals sign stored as colon", "a=b@x.org", {"x.org=a:b@x.org"}},
      {"equals sign in the domain too", "a@x=y.org", {"x:y.org=a@x:y.org"}},
      {"display name and angle brackets stay",
       "\"Ann Lee\" <ann@x.org>",
       {"x.org>=\"Ann Lee\" <ann@x.org>"}},
      {"domain from after the first at-sign", "a@b@x.org", {"b@x.org=a@b@x.org"}},
      {"same address twice gives two entries",
       "a@x.org,a@x.org",
       {"x.org=a@x.org", "x.org=a@x.org"}},
      {"domains differing in case sort by the rest",
       "zed@Mail.org,amy@mail.org,bob@MAIL.org",
       {"mail.org=amy@mail.org", "MAIL.org=bob@MAIL.org", "Mail.org=zed@Mail.org"}},
      {"a lone at-sign has an empty domain", "@", {"=@"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parsed(c.text), c.entries);
  }
}

TEST(ParseRecipientsTest, AddsToWhatTheListHolds) {
  StringList list;
  list.SetSorted(true);
  ParseRecipients("b@x.org", list);
  ParseRecipients("a@x.org,c@w.org", list);
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()),
            (std::vector<std::string>{"w.org=c@w.org", "x.org=a@x.org", "x.org=b@x.org"}));
}

}  // namespace
}  // namespace orvamail::request
