/*
 * Splits a user's address list into checked addresses, and turns addresses or free text back into
 * header values. ParseAddressList scans the text once for separators and hands each stretch to
 * AddEntry, which trims it and passes it through ParseEntry to CheckAddress. Offsets into the
 * whole list travel along with the pieces, so that a ListFault can point at the exact character
 * however deep the check fails. In the other direction HeaderList passes display names to Phrase,
 * which leaves them, quotes them or sends them to EncodeHeaderText. The first fault throws, so a
 * caller gets a complete list or none.
 */
#include "tools/addresses.h"

#include <sysexits.h>

#include <algorithm>

#include "compose/base64_lines.h"
#include "compose/line_list.h"
#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

constexpr std::string_view kBlank = " \t";

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // A non-blank character exists here, so the last search cannot fail: for "  a b " the first is
  // 2, the last is 4 and the length is 3.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// A fault in the list at `offset` (0-based) of the text.
class ListFault final {
 public:
  ListFault(std::string_view text, const std::string& what) : text_(text), what_(what) {}

  CommandError At(size_t offset, const std::string& why) const {
    return Whole(why + " at character " + std::to_string(offset + 1));
  }
  CommandError Whole(const std::string& why) const {
    return CommandError(EX_DATAERR, what_ + ": '" + Shown() + "' " + why);
  }

 private:
  // The text on one line: CR, LF and NUL written as \r, \n and \0.
  std::string Shown() const {
    std::string shown;
    for (const char c : text_) {
      if (c == '\r' || c == '\n' || c == '\0') {
        shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\0";
      } else {
        shown += c;
      }
    }
    return shown;
  }

  // Neither member owns its text, so a ListFault must not outlive the list or the label;
  // ParseAddressList keeps it as a local.
  std::string_view text_;
  const std::string& what_;
};

bool IsDomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// RFC 5322 atext, and the dot between atoms; UTF-8 as RFC 6531 allows.
bool IsLocalCharacter(char c) {
  return IsDomainCharacter(c) ||
         std::string_view("!#$%&'*+/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Checks a bare address that starts at `offset` of the whole list.
void CheckAddress(std::string_view address, size_t offset, const ListFault& fault) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos) throw fault.At(offset, "holds an address without '@'");
  if (at == 0) throw fault.At(offset, "has an address with nothing before '@'");
  if (const size_t second = address.find('@', at + 1); second != std::string_view::npos) {
    throw fault.At(offset + second, "has a second '@'");
  }
  for (size_t i = 0; i < at; ++i) {
    if (!IsLocalCharacter(address[i])) {
      throw fault.At(offset + i, "has a character that no address holds");
    }
  }
  const std::string_view domain = address.substr(at + 1);
  if (domain.empty()) throw fault.At(offset + at, "has an address with nothing after '@'");
  for (size_t i = 0; i < domain.size(); ++i) {
    if (!IsDomainCharacter(domain[i])) {
      throw fault.At(offset + at + 1 + i, "has a character that no domain holds");
    }
  }
  if (domain.find('.') == std::string_view::npos) {
    throw fault.At(offset + at + 1, "has a domain without a dot");
  }
  if (domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    throw fault.At(offset + at + 1, "has a domain with an empty label");
  }
}

// One entry: "addr", "<addr>", "Name <addr>", "\"Name\" <addr>".
MailAddress ParseEntry(std::string_view entry, size_t offset, const ListFault& fault) {
  const size_t open = entry.find('<');
  if (open == std::string_view::npos) {
    CheckAddress(entry, offset, fault);
    return {"", std::string(entry)};
  }
  const size_t close = entry.find('>', open);
  if (close == std::string_view::npos) throw fault.At(offset + open, "has a '<' without '>'");
  if (!Trim(entry.substr(close + 1)).empty()) {
    throw fault.At(offset + close + 1, "has text after '>'");
  }
  const std::string_view address = entry.substr(open + 1, close - open - 1);
  CheckAddress(address, offset + open + 1, fault);
  std::string name(Trim(entry.substr(0, open)));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string unquoted;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      // A backslash gives way to the character after it, so an escaped quote becomes a plain one.
      // The bound keeps the closing quote out: a backslash right before it stays as text.
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      unquoted += name[i];
    }
    name = unquoted;
  }
  return {name, std::string(address)};
}

void AddEntry(std::string_view text, size_t begin, size_t end, const ListFault& fault,
              std::vector<MailAddress>& addresses) {
  const std::string_view raw = text.substr(begin, end - begin);
  const std::string_view entry = Trim(raw);
  // Must come before the subtraction below: for blanks Trim returns a view without data, while a
  // non-empty entry still points into raw and so yields the number of leading blanks.
  if (entry.empty()) return;
  addresses.push_back(ParseEntry(entry, begin + (entry.data() - raw.data()), fault));
}

// One encoded word's base64 text: at most one base64 line of bytes.
std::string Base64(std::string_view bytes) {
  compose::LineList lines;
  compose::EncodeBase64Lines(bytes, lines);
  // Only the first line is returned, so more than one chunk would lose its tail; EncodeHeaderText
  // cuts its pieces to fit.
  return lines.Lines().at(0);
}

// Whether a display name can stand as it is (atoms and spaces) or needs quotes.
bool IsPlainPhrase(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLocalCharacter(c) || c == ' ' || c == '\t'; });
}

std::string Phrase(const std::string& name) {
  // Has to be tested first: IsLocalCharacter accepts bytes from 0x80 up, so IsPlainPhrase would
  // let a non-ASCII name through unencoded.
  if (!IsAscii(name)) return EncodeHeaderText(name);
  if (IsPlainPhrase(name)) return name;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<MailAddress> ParseAddressList(std::string_view text, const std::string& what) {
  const ListFault fault(text, what);
  // The length is given because a view made from the bare literal would end before the NUL and not
  // search for it.
  if (const size_t bad = text.find_first_of(std::string_view("\r\n\0", 3));
      bad != std::string_view::npos) {
    throw fault.At(bad, text[bad] == '\0' ? "holds a NUL byte" : "holds a line break");
  }
  std::vector<MailAddress> addresses;
  bool quoted = false;
  bool angle = false;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
    } else if (!angle && c == ':') {
      // "group name:" opens a group; its name is no address.
      begin = i + 1;
    } else if (!angle && (c == ',' || c == ';')) {
      AddEntry(text, begin, i, fault, addresses);
      begin = i + 1;
    }
  }
  if (quoted) throw fault.At(text.rfind('"'), "has a quote that is not closed");
  AddEntry(text, begin, text.size(), fault, addresses);
  if (addresses.empty()) throw fault.Whole("holds no address");
  return addresses;
}

std::string EnvelopeList(const std::vector<MailAddress>& addresses) {
  std::string list;
  for (const MailAddress& a : addresses) list += (list.empty() ? "" : ", ") + a.address;
  return list;
}

std::string HeaderList(const std::vector<MailAddress>& addresses) {
  std::string list;
  for (const MailAddress& a : addresses) {
    if (!list.empty()) list += ", ";
    list += a.display_name.empty() ? a.address : Phrase(a.display_name) + " <" + a.address + ">";
  }
  return list;
}

std::string EncodeHeaderText(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  // "=?UTF-8?B?" and "?=" take 12 of the 75 characters; 45 bytes make 60.
  constexpr size_t kBytesPerWord = compose::kBase64ChunkBytes;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // With 44 ASCII bytes and then a two-byte character, end starts at 45, in the middle of that
    // character, and moves back to 44; the next word begins with the whole character.
    size_t end = std::min(text.size(), start + kBytesPerWord);
    // Back off to the start of a character.
    while (end < text.size() && end > start &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

}  // namespace orvamail::cli
