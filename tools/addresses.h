// Mail addresses as users write them on the command line and in message
// headers ("ann@example.org", "Ann Lee <ann@example.org>", "\"Lee, Ann\"
// <ann@example.org>", groups such as "friends: a@x.org, b@y.org;"), checked
// before anything is queued, and the header lines the command builds from
// them, with non-ASCII text as RFC 2047 encoded words.
#ifndef ORVAMAIL_TOOLS_ADDRESSES_H_
#define ORVAMAIL_TOOLS_ADDRESSES_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvamail::cli {

struct MailAddress {
  std::string display_name;  // empty when none was given; unquoted
  std::string address;       // the bare address: local part "@" domain
};

// The addresses of a comma-separated list. Throws a CommandError
// (EX_DATAERR) that names `what` and the 1-based character at which the list
// goes wrong: a line break or NUL anywhere, an address without "@", with a
// second "@", with an empty local part or domain, a domain without a dot or
// with a character no domain holds, an unclosed "<" or quote. Empty entries
// between commas are skipped; a list without any address is refused.
std::vector<MailAddress> ParseAddressList(std::string_view text, const std::string& what);

// The bare addresses joined by ", ", the form AddRecipients takes.
std::string EnvelopeList(const std::vector<MailAddress>& addresses);

// The addresses as a header value: "Ann Lee <ann@example.org>, b@x.org",
// display names quoted where they need it, or encoded when not ASCII.
std::string HeaderList(const std::vector<MailAddress>& addresses);

// An unstructured header value (a Subject): unchanged when it is ASCII,
// else RFC 2047 "B" encoded words of UTF-8, none longer than 75 characters,
// separated by spaces, never splitting a character.
std::string EncodeHeaderText(std::string_view text);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_ADDRESSES_H_
