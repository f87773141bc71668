/*
 * Reads registry script text into a list of lines, edits that list and writes it back, keeping the
 * text of lines it did not edit. Parse decodes the bytes, splits them into physical lines and
 * turns each entry, with its continuations, into one Line. MeaningOf replays the lines in order
 * into a Content, a tree of keys and values. Setting a value or deleting a key first works out the
 * Content wanted, then tries a small edit and accepts it when the replay gives that Content;
 * otherwise the old lines come back and a section is appended at the end.
 */
#include "runtime/reg_document.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "orvamail/olert/utf.h"

namespace olert::reg {
namespace {

constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4Header = "REGEDIT4";
// Hex lists are wrapped as the registry editor exports them: lines of at most
// 80 columns, continued with "\" and indented by two blanks.
constexpr size_t kHexLineWidth = 80;
constexpr std::string_view kHexIndent = "  ";

struct HiveName {
  Hive hive;
  std::string_view name;
  std::string_view short_name;
};

// Content uses the number of a Hive as the index of its root node and makes one root for each row
// here, so the enumerators must run from 0 without gaps. Both spellings are read; KeyLine writes
// the long one.
constexpr HiveName kHives[] = {
    {Hive::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {Hive::kCurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {Hive::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {Hive::kUsers, "HKEY_USERS", "HKU"},
    {Hive::kCurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
};

std::string_view NameOf(Hive hive) {
  for (const HiveName& h : kHives) {
    if (h.hive == hive) return h.name;
  }
  return {};
}

std::optional<Hive> HiveNamed(std::string_view name) {
  for (const HiveName& h : kHives) {
    if (SameName(name, h.name) || SameName(name, h.short_name)) return h.hive;
  }
  return std::nullopt;
}

// Folds ASCII letters only. The bytes of other UTF-8 characters pass unchanged, so names that
// differ in the case of an accented letter are different names.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// "A\B" gives "A"; a path of one name gives "", which stands for the hive's root.
std::string ParentPath(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Whether `path` is `ancestor` or lies below it.
bool IsWithin(Hive hive, std::string_view path, Hive ancestor_hive, std::string_view ancestor) {
  if (hive != ancestor_hive) return false;
  // An empty ancestor is the root of the hive, and so holds each path in it.
  if (ancestor.empty()) return true;
  if (path.size() == ancestor.size()) return SameName(path, ancestor);
  // The separator must follow the ancestor's name directly: "Foo\Bar" lies within "Foo", "Foobar"
  // does not.
  return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
         SameName(path.substr(0, ancestor.size()), ancestor);
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Adds the NUL that ends a string, and for a multi-string the NUL that ends
// the list, when the data lacks them. A lone NUL is an empty multi-string.
std::string WithTerminators(DWORD type, std::string data) {
  if (!IsStringType(type)) return data;
  // For a multi-string, "a" becomes "a\0" here and "a\0\0" on the next line. Empty data becomes
  // one NUL, and the size test then leaves it at that. Data that already ends properly is not
  // changed.
  if (data.empty() || data.back() != '\0') data += '\0';
  if (type == REG_MULTI_SZ && data.size() >= 2 && data[data.size() - 2] != '\0') data += '\0';
  return data;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  // An odd last byte would be dropped here without notice, so both callers check for an even
  // length first.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // The casts keep a byte of 0x80 or more from being sign-extended and setting the upper bits of
    // the unit.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return Utf16ToUtf8(units);
}

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string bytes;
  for (char16_t unit : Utf8ToUtf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// ---- Reading ----

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

// Whether only blanks and perhaps a ";" comment are left.
bool AtEndOfEntry(std::string_view s) {
  SkipBlanks(s);
  return s.empty() || s.front() == ';';
}

// On a mismatch `s` is left as it was, so the caller can try one prefix after another.
bool ConsumeFolded(std::string_view& s, std::string_view prefix) {
  if (s.size() < prefix.size() || !SameName(s.substr(0, prefix.size()), prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to `max_digits` hex digits.
std::optional<uint32_t> ConsumeHex(std::string_view& s, size_t max_digits) {
  uint32_t value = 0;
  size_t digits = 0;
  while (digits < s.size() && HexDigit(s[digits]) >= 0) {
    // One digit too many is an error, not the start of a next item. Callers pass at most 8, so the
    // value fits in 32 bits.
    if (++digits > max_digits) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(HexDigit(s[digits - 1]));
  }
  if (digits == 0) return std::nullopt;
  s.remove_prefix(digits);
  return value;
}

// Reads a quoted text starting at its opening quote. "\\" and "\"" are the
// escapes; any other backslash stands for itself.
bool ConsumeQuoted(std::string_view& s, std::string* out) {
  // Drops the opening quote without looking at it; the caller has to have seen it there.
  s.remove_prefix(1);
  out->clear();
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    // Both "C:\\Temp" and "C:\Temp" therefore read as C:\Temp. A backslash right before a quote
    // makes the quote part of the text, so it does not end there.
    if (c == '\\' && !s.empty() && (s.front() == '\\' || s.front() == '"')) {
      *out += s.front();
      s.remove_prefix(1);
    } else {
      *out += c;
    }
  }
  return false;
}

bool IsValidPath(std::string_view path) {
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('\\', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    // An empty name comes from a leading, doubled or trailing backslash. The empty path was
    // accepted above, since it means the root.
    if (end == start) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// A [HIVE\path] or [-HIVE\path] line; returns the error, or "" when read.
std::string ParseKeyLine(std::string_view t, Line* line) {
  const size_t close = t.rfind(']');
  if (close == std::string_view::npos) return "key line without \"]\"";
  if (!AtEndOfEntry(t.substr(close + 1))) return "text after the \"]\" of a key line";
  std::string_view inner = t.substr(1, close - 1);
  const bool deletion = !inner.empty() && inner.front() == '-';
  if (deletion) inner.remove_prefix(1);
  if (inner.empty() || IsBlankChar(inner.front())) return "key line without a key name";
  const size_t slash = inner.find('\\');
  const std::string_view hive_name = inner.substr(0, slash);
  const std::optional<Hive> hive = HiveNamed(hive_name);
  if (!hive) return "unknown root key \"" + std::string(hive_name) + "\"";
  std::string_view path = slash == std::string_view::npos ? "" : inner.substr(slash + 1);
  // One backslash at the end is tolerated and dropped. A second one remains and fails the check
  // for empty names.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (!IsValidPath(path)) return "empty key name in \"" + std::string(inner) + "\"";
  if (deletion && path.empty()) return "a root key cannot be deleted";
  // The line is filled in only after the last check, so a key line that fails keeps the kBadKey
  // that ParseEntry gave it.
  line->kind = deletion ? Line::Kind::kDeleteKey : Line::Kind::kKey;
  line->hive = *hive;
  line->path = std::string(path);
  return "";
}

// The bytes of a hex list, with its continuation lines taken from `physical`
// (advancing `index` past them). Returns the error, or "" when read.
std::string ConsumeHexList(std::string_view rest, const std::vector<std::string_view>& physical,
                           size_t& index, std::string* bytes) {
  std::string list;
  while (true) {
    std::string_view part = rest.substr(0, rest.find(';'));
    part = TrimRight(part);
    if (part.empty() || part.back() != '\\') {
      list += part;
      break;
    }
    part.remove_suffix(1);
    // The pieces are joined before any byte is read, so a byte may be split between lines: "02,0\"
    // followed by "  3" reads as 02,03.
    list += part;
    if (index + 1 >= physical.size()) return "hex list continued past the end of the file";
    rest = physical[++index];
    // ParseEntry looked for NUL bytes in the entry's first line only, so each continuation line is
    // checked as it is taken.
    if (rest.find('\0') != std::string_view::npos) return "NUL byte in a line";
    SkipBlanks(rest);
  }
  std::string_view items = list;
  bytes->clear();
  while (true) {
    SkipBlanks(items);
    if (items.empty()) {
      // Nothing at all, or nothing after a final comma.
      return "";
    }
    const std::optional<uint32_t> byte = ConsumeHex(items, 2);
    if (!byte) return "bad byte in a hex list";
    *bytes += static_cast<char>(*byte);
    SkipBlanks(items);
    if (items.empty()) return "";
    if (items.front() != ',') return "bad byte in a hex list";
    items.remove_prefix(1);
    SkipBlanks(items);
    // A comma may end the list, as in "01,02,", but two in a row are refused. A comma at the very
    // start fails earlier, as a bad byte.
    if (!items.empty() && items.front() == ',') return "empty byte in a hex list";
  }
}

// The data after "hex" of hex:, hex(N):; sets type and data.
std::string ParseHexData(std::string_view rest, const std::vector<std::string_view>& physical,
                         size_t& index, Format format, Value* value) {
  value->type = REG_BINARY;
  if (!rest.empty() && rest.front() == '(') {
    rest.remove_prefix(1);
    // The type is written in hexadecimal, so hex(7): is a multi-string and hex(10): is type 16.
    // Plain "hex:" keeps REG_BINARY.
    const std::optional<uint32_t> type = ConsumeHex(rest, 8);
    if (!type || rest.empty() || rest.front() != ')') return "bad type in hex(N)";
    rest.remove_prefix(1);
    value->type = *type;
  }
  if (rest.empty() || rest.front() != ':') return "missing \":\" after hex";
  rest.remove_prefix(1);
  std::string bytes;
  if (std::string message = ConsumeHexList(rest, physical, index, &bytes); !message.empty()) {
    return message;
  }
  // Version 5 files hold string types as UTF-16LE bytes, while Value keeps them as UTF-8:
  // 41,00,00,00 becomes "A" and a NUL. In a REGEDIT4 file the bytes are taken as they stand.
  if (IsStringType(value->type) && format == Format::kVersion5) {
    if (bytes.size() % 2 != 0) return "odd number of bytes in UTF-16 text";
    bytes = Utf16LeToUtf8(bytes);
  }
  value->data = WithTerminators(value->type, std::move(bytes));
  return "";
}

// A "name"=data or @=data entry starting at physical[index]; may consume
// continuation lines. Returns the error, or "" when read.
std::string ParseValue(const std::vector<std::string_view>& physical, size_t& index, Format format,
                       Line* line) {
  std::string_view t = physical[index];
  SkipBlanks(t);
  Value& value = line->value;
  // ParseEntry has made sure that the line starts with a quote or "@". For "@" the name stays
  // empty, which is how the key's default value is stored.
  if (t.front() == '@') {
    t.remove_prefix(1);
  } else if (!ConsumeQuoted(t, &value.name)) {
    return "value name without a closing quote";
  }
  SkipBlanks(t);
  if (t.empty() || t.front() != '=') return "value without \"=\"";
  t.remove_prefix(1);
  SkipBlanks(t);
  // "name"=- deletes the value. The name has been read into line->value already, and MeaningOf
  // takes it from there.
  if (!t.empty() && t.front() == '-') {
    t.remove_prefix(1);
    if (!AtEndOfEntry(t)) return "text after the \"-\" of a value deletion";
    line->kind = Line::Kind::kDeleteValue;
    return "";
  }
  if (!t.empty() && t.front() == '"') {
    std::string text;
    if (!ConsumeQuoted(t, &text)) return "text value without a closing quote";
    if (!AtEndOfEntry(t)) return "text after the closing quote of a value";
    value.type = REG_SZ;
    // The data carries its ending NUL, as registry strings do; FormatValue counts on it and strips
    // it again.
    value.data = text + '\0';
  } else if (ConsumeFolded(t, "dword:")) {
    const std::optional<uint32_t> number = ConsumeHex(t, 8);
    if (!number || !AtEndOfEntry(t)) return "dword value without 1 to 8 hex digits";
    value.type = REG_DWORD;
    value.data.clear();
    // Stored with the lowest byte first: dword:0000012c becomes the bytes 2c 01 00 00. FormatValue
    // reads them back in the same order.
    for (int shift = 0; shift < 32; shift += 8) value.data += static_cast<char>(*number >> shift);
  } else if (ConsumeFolded(t, "hex")) {
    if (std::string message = ParseHexData(t, physical, index, format, &value); !message.empty()) {
      return message;
    }
  } else {
    return "unknown value type";
  }
  line->kind = Line::Kind::kValue;
  return "";
}

// One entry starting at physical[index]; returns the error, or "" when read.
std::string ParseEntry(const std::vector<std::string_view>& physical, size_t& index, Format format,
                       Line* line) {
  std::string_view t = physical[index];
  SkipBlanks(t);
  // Blank lines and comments return without a kind being set, so the Line keeps its default and
  // just carries its text.
  if (t.empty() || t.front() == ';' || t.front() == '#') return "";
  // Marked bad until ParseKeyLine succeeds. A broken header must still end the section before it,
  // or the values below it would go to the wrong key.
  if (t.front() == '[') line->kind = Line::Kind::kBadKey;
  if (t.find('\0') != std::string_view::npos) return "NUL byte in a line";
  if (t.front() == '[') return ParseKeyLine(t, line);
  if (t.front() == '"' || t.front() == '@') return ParseValue(physical, index, format, line);
  return "line is neither a key, a value nor a comment";
}

// The file's text as UTF-8; returns the error, or "" when decoded.
std::string DecodeText(std::string_view bytes, std::string* text, bool* utf8_bom) {
  *utf8_bom = false;
  // The byte order mark decides the encoding, and text without one is taken as UTF-8. The result
  // has no mark; only the UTF-8 one is recorded, for Write to restore.
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) return "UTF-16 file with an odd number of bytes";
    *text = Utf16LeToUtf8(bytes);
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    *utf8_bom = true;
    *text = bytes.substr(3);
  } else {
    *text = bytes;
  }
  return "";
}

// The lines are views into `text`, which must outlive them. `line_end` gets the first line end
// found, and keeps the caller's value when there is none.
std::vector<std::string_view> SplitLines(std::string_view text, std::string* line_end) {
  std::vector<std::string_view> lines;
  bool seen_line_end = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    // CR LF, a lone CR and a lone LF each end one line. The index later moves past both characters
    // of a pair, so that no empty line appears between them.
    const size_t length = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    if (!seen_line_end) {
      *line_end = std::string(text.substr(i, length));
      seen_line_end = true;
    }
    lines.push_back(text.substr(start, i - start));
    i += length - 1;
    start = i + 1;
  }
  // Text after the last line end is a line too, but a file that ends in a line end gets no extra
  // empty one.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Continuation lines are joined with "\n" whatever the file uses; Write turns it back into the
// document's line end.
std::string Join(const std::vector<std::string_view>& physical, size_t first, size_t last) {
  std::string text(physical[first]);
  for (size_t i = first + 1; i <= last; ++i) {
    text += '\n';
    text += physical[i];
  }
  return text;
}

// ---- Writing ----

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string HexByte(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

// Whether REG_SZ data can be written as a quoted text on one line.
bool IsQuotable(std::string_view data) {
  // Data without its ending NUL cannot be quoted, since reading a quoted text adds one and the
  // value would change. FormatValue then writes it as hex(1):.
  if (data.empty() || data.back() != '\0') return false;
  data.remove_suffix(1);
  // The length is given because the set itself starts with a NUL, where a plain literal would end.
  // A NUL inside the data would not survive in quotes, and a line break would split the entry.
  return data.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The hex list after `head` (the text of the line so far).
std::string HexList(std::string head, std::string_view bytes) {
  size_t column = head.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string item = HexByte(static_cast<unsigned char>(bytes[i]));
    if (i + 1 < bytes.size()) item += ',';
    // Room for the item and, should more follow, the continuation mark.
    if (column + item.size() + 1 > kHexLineWidth && column > kHexIndent.size()) {
      head += "\\\n";
      head += kHexIndent;
      column = kHexIndent.size();
    }
    head += item;
    column += item.size();
  }
  return head;
}

std::string FormatValue(const Value& value, Format format) {
  std::string text = value.name.empty() ? "@" : Quote(value.name);
  text += '=';
  if (value.type == REG_SZ && IsQuotable(value.data)) {
    return text + Quote(std::string_view(value.data).substr(0, value.data.size() - 1));
  }
  // A REG_DWORD of any other size has no dword: form and falls through to hex(4):, which keeps its
  // bytes.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", number);
    return text + "dword:" + digits;
  }
  if (value.type == REG_BINARY) {
    text += "hex:";
  } else {
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", value.type);
    text += type;
  }
  // The counterpart of ParseHexData: string types go out as UTF-16LE in version 5, other data byte
  // for byte.
  const bool utf16 = IsStringType(value.type) && format == Format::kVersion5;
  return HexList(std::move(text), utf16 ? Utf8ToUtf16Le(value.data) : value.data);
}

// ---- Editing ----

bool IsBlankLine(const Line& line) {
  return line.kind == Line::Kind::kText && TrimRight(line.text).empty();
}

bool IsKeyLine(const Line& line) {
  return line.kind == Line::Kind::kKey || line.kind == Line::Kind::kDeleteKey ||
         line.kind == Line::Kind::kBadKey;
}

bool IsValueLine(const Line& line) {
  return line.kind == Line::Kind::kValue || line.kind == Line::Kind::kDeleteValue;
}

// Fills the fields and the text together. The replay reads the fields while Write uses the text
// alone, so the two must say the same.
Line KeyLine(Line::Kind kind, Hive hive, std::string_view path) {
  Line line;
  line.kind = kind;
  line.hive = hive;
  line.path = std::string(path);
  line.text = kind == Line::Kind::kDeleteKey ? "[-" : "[";
  line.text += NameOf(hive);
  if (!path.empty()) line.text += "\\" + line.path;
  line.text += ']';
  return line;
}

Line ValueLine(const Value& value, Format format) {
  Line line;
  line.kind = Line::Kind::kValue;
  line.value = value;
  line.text = FormatValue(value, format);
  return line;
}

// Applies the lines from top to bottom, as an import would, so a later line overrides an earlier
// one. `key` points into `lines`, which does not change meanwhile.
Content MeaningOf(const std::vector<Line>& lines) {
  Content content;
  const Line* key = nullptr;  // the header the values belong to
  for (const Line& line : lines) {
    switch (line.kind) {
      case Line::Kind::kText:
        break;
      case Line::Kind::kBadKey:
        // Values under a header that could not be read belong to no known key and are left out.
        key = nullptr;
        break;
      case Line::Kind::kKey:
        content.CreateKey(line.hive, line.path);
        key = &line;
        break;
      case Line::Kind::kDeleteKey:
        content.DeleteTree(line.hive, line.path);
        // A deletion line opens no section: values written below it have no effect until the next
        // readable key header.
        key = nullptr;
        break;
      case Line::Kind::kValue:
        if (key != nullptr) content.SetValue(key->hive, key->path, line.value);
        break;
      case Line::Kind::kDeleteValue:
        if (key != nullptr) content.DeleteValue(key->hive, key->path, line.value.name);
        break;
    }
  }
  return content;
}

// The index after the last line that deletes the key or one of its parents:
// only headers from there on still give the key its values.
size_t LiveFrom(const std::vector<Line>& lines, Hive hive, std::string_view path) {
  size_t from = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == Line::Kind::kDeleteKey && IsWithin(hive, path, line.hive, line.path)) {
      from = i + 1;
    }
  }
  return from;
}

// Stops at the next header of whatever kind, a deletion or unreadable one included, or at the end
// of the lines.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t end = header + 1;
  while (end < lines.size() && !IsKeyLine(lines[end])) ++end;
  return end;
}

// The index after a section's last value line: comments and blank lines after
// it introduce the next section rather than belong to this one.
size_t SectionBodyEnd(const std::vector<Line>& lines, size_t header) {
  size_t body_end = header + 1;
  for (size_t i = header + 1; i < SectionEnd(lines, header); ++i) {
    if (IsValueLine(lines[i])) body_end = i + 1;
  }
  return body_end;
}

void AppendSection(std::vector<Line>& lines, Line header) {
  // Keeps one blank line between sections. In an empty document the new Line is the blank one
  // below the file's header.
  if (lines.empty() || !IsBlankLine(lines.back())) lines.emplace_back();
  lines.push_back(std::move(header));
}

// Removes a section and the blank line that separated it from the previous one.
void RemoveSection(std::vector<Line>& lines, size_t header) {
  lines.erase(lines.begin() + header, lines.begin() + SectionBodyEnd(lines, header));
  // The blank line before the section goes only when another follows, or when nothing does. The
  // neighbours thus stay apart, and comments left in place keep their distance.
  if (header > 0 && IsBlankLine(lines[header - 1]) &&
      (header == lines.size() || IsBlankLine(lines[header]))) {
    lines.erase(lines.begin() + header - 1);
  }
}

// Swaps the header and drops the old values, but leaves comments after the last value and the
// blank line before the section alone.
void ReplaceSection(std::vector<Line>& lines, size_t header, Line replacement) {
  lines.erase(lines.begin() + header + 1, lines.begin() + SectionBodyEnd(lines, header));
  lines[header] = std::move(replacement);
}

// Sets the value in the key's last live section, replacing the line that
// sets it last there, or appends a section for it.
void PlaceValue(std::vector<Line>& lines, Format format, Hive hive, std::string_view path,
                const Value& value) {
  std::optional<size_t> header;
  // Sections above the last deletion are passed over, as a value added there would be wiped by it.
  // After [HKCR\A] and then [-HKCR\A], a value for A needs a new section.
  for (size_t i = LiveFrom(lines, hive, path); i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == Line::Kind::kKey && line.hive == hive && SameName(line.path, path)) {
      header = i;
    }
  }
  if (!header) {
    AppendSection(lines, KeyLine(Line::Kind::kKey, hive, path));
    lines.push_back(ValueLine(value, format));
    return;
  }
  // Searches backwards because the last line for a name is the one that counts. It may be a
  // deletion, which is then replaced by the value.
  for (size_t i = SectionEnd(lines, *header); i-- > *header + 1;) {
    if (IsValueLine(lines[i]) && SameName(lines[i].value.name, value.name)) {
      Value respelled = value;
      // Names compare without case, so the spelling already in the file is kept and only type and
      // data change.
      respelled.name = lines[i].value.name;
      lines[i] = ValueLine(respelled, format);
      return;
    }
  }
  // Goes right after the last value, ahead of comments that introduce the next section.
  lines.insert(lines.begin() + SectionBodyEnd(lines, *header), ValueLine(value, format));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string TextOf(const Value* value) {
  // Anything but REG_SZ gives an empty text, as does a missing value, so callers cannot tell these
  // cases apart here.
  if (value == nullptr || value->type != REG_SZ) return {};
  std::string text = value->data;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string NormalizeData(DWORD type, std::string_view data) {
  if (!IsStringType(type)) return std::string(data);
  // The round trip through UTF-16 turns invalid bytes into U+FFFD, as writing a version 5 hex list
  // and reading it back would. Data normalised this way can be compared with data from a file.
  return WithTerminators(type, Utf16ToUtf8(Utf8ToUtf16(data)));
}

// ---- Content ----

namespace {

// The names of a path one by one: the name before the first "\\", which
// `rest` then loses with its "\\".
std::string_view NextName(std::string_view& rest) {
  const size_t slash = rest.find('\\');
  const std::string_view name = rest.substr(0, slash);
  // From "A\B\C" this returns "A" and leaves "B\C"; at the last name `rest` becomes empty, which
  // ends the callers' loops.
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return name;
}

// The order of the values does not matter. Equal counts and a match for each value in `a` are
// enough because SetValue keeps one value per name.
bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (const Value& value : a) {
    const auto match = std::find_if(b.begin(), b.end(),
                                    [&](const Value& v) { return SameName(v.name, value.name); });
    if (match == b.end() || match->type != value.type || match->data != value.data) return false;
  }
  return true;
}

}  // namespace

bool Content::FoldedLess::operator()(std::string_view a, std::string_view b) const {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = FoldCase(a[i]);
    const char y = FoldCase(b[i]);
    // Compared as unsigned, so that bytes of 0x80 and more sort after ASCII on each platform. Two
    // names are equivalent in this order exactly when SameName holds.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// The first nodes are the hives' roots, so a root is there even when no line mentions its hive.
Content::Content() : nodes_(std::size(kHives)) {}

const Content::Node* Content::FindNode(Hive hive, std::string_view path) const {
  const Node* node = &nodes_[static_cast<size_t>(hive)];
  while (!path.empty()) {
    const auto it = node->subkeys.find(NextName(path));
    if (it == node->subkeys.end()) return nullptr;
    node = &nodes_[it->second];
  }
  return node;
}

Content::Node* Content::FindNode(Hive hive, std::string_view path) {
  // Removing const is allowed because this overload is called on a Content that is not const
  // itself.
  return const_cast<Node*>(std::as_const(*this).FindNode(hive, path));
}

const Key* Content::Find(Hive hive, std::string_view path) const {
  const Node* node = FindNode(hive, path);
  return node == nullptr ? nullptr : &node->key;
}

const Value* Content::FindValue(Hive hive, std::string_view path, std::string_view name) const {
  const Key* key = Find(hive, path);
  if (key == nullptr) return nullptr;
  for (const Value& value : key->values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

bool Content::HasSubkeys(Hive hive, std::string_view path) const {
  const Node* node = FindNode(hive, path);
  return node != nullptr && !node->subkeys.empty();
}

std::vector<std::string> Content::Subkeys(Hive hive, std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* node = FindNode(hive, path); node != nullptr) {
    for (const auto& [name, place] : node->subkeys) names.push_back(nodes_[place].key.name);
  }
  return names;
}

std::string Content::Spelled(Hive hive, std::string_view path) const {
  std::string spelled;
  const Node* node = &nodes_[static_cast<size_t>(hive)];
  while (!path.empty()) {
    const std::string_view rest = path;
    const auto it = node->subkeys.find(NextName(path));
    if (!spelled.empty()) spelled += '\\';
    // From the first name that does not exist, the remaining path is returned as the caller
    // spelled it.
    if (it == node->subkeys.end()) return spelled + std::string(rest);
    node = &nodes_[it->second];
    spelled += node->key.name;
  }
  return spelled;
}

void Content::CreateKey(Hive hive, std::string_view path) {
  size_t place = static_cast<size_t>(hive);
  while (!path.empty()) {
    const std::string_view name = NextName(path);
    auto it = nodes_[place].subkeys.find(name);
    if (it == nodes_[place].subkeys.end()) {
      // Subkeys refer to nodes by index, not by pointer, so the links stay right as nodes_ grows.
      // The size before the push is the index the new node gets.
      it = nodes_[place].subkeys.emplace(std::string(name), nodes_.size()).first;
      nodes_.push_back(Node{Key{std::string(name), {}}, {}});
    }
    place = it->second;
  }
}

void Content::DeleteTree(Hive hive, std::string_view path) {
  const size_t slash = path.rfind('\\');
  const bool top = slash == std::string_view::npos;
  Node* parent = FindNode(hive, top ? "" : path.substr(0, slash));
  // An empty path is refused here, so a root cannot be deleted; a missing parent means there is
  // nothing to delete.
  if (parent == nullptr || path.empty()) return;
  if (const auto it = parent->subkeys.find(path.substr(top ? 0 : slash + 1));
      it != parent->subkeys.end()) {
    // Only the link from the parent is cut. The nodes stay in nodes_, out of reach, so no other
    // index shifts, and creating the key again starts with a fresh, empty node.
    parent->subkeys.erase(it);
  }
}

void Content::SetValue(Hive hive, std::string_view path, const Value& value) {
  Node* node = FindNode(hive, path);
  // A value does not create its key. MeaningOf therefore calls CreateKey at the header, before the
  // values below it.
  if (node == nullptr) return;
  for (Value& existing : node->key.values) {
    if (SameName(existing.name, value.name)) {
      // The name that was there first keeps its spelling.
      existing.type = value.type;
      existing.data = value.data;
      return;
    }
  }
  node->key.values.push_back(value);
}

void Content::DeleteValue(Hive hive, std::string_view path, std::string_view name) {
  Node* node = FindNode(hive, path);
  if (node == nullptr) return;
  std::erase_if(node->key.values, [&](const Value& value) { return SameName(value.name, name); });
}

bool Content::operator==(const Content& other) const {
  // Pairs of nodes still to compare, walked without nesting calls.
  std::vector<std::pair<size_t, size_t>> pending;
  for (size_t hive = 0; hive < std::size(kHives); ++hive) pending.emplace_back(hive, hive);
  while (!pending.empty()) {
    const auto [a_place, b_place] = pending.back();
    pending.pop_back();
    const Node& a = nodes_[a_place];
    const Node& b = other.nodes_[b_place];
    if (a.subkeys.size() != b.subkeys.size() || !SameValues(a.key.values, b.key.values)) {
      return false;
    }
    // Both lists have the same length, so one end test serves the two iterators. Subkeys are
    // paired by position and names compared without case, so spelling alone does not make contents
    // differ.
    for (auto x = a.subkeys.begin(), y = b.subkeys.begin(); x != a.subkeys.end(); ++x, ++y) {
      if (!SameName(x->first, y->first)) return false;
      pending.emplace_back(x->second, y->second);
    }
  }
  return true;
}

// ---- Document ----

Content Document::Meaning() const { return MeaningOf(lines); }

void Document::CreateKey(Hive hive, std::string_view path) {
  // A key also exists when only a deeper one is named: with [HKCR\A\B] in the file, A needs no
  // header of its own.
  if (Meaning().Find(hive, path) != nullptr) return;
  AppendSection(lines, KeyLine(Line::Kind::kKey, hive, path));
}

void Document::SetValue(Hive hive, std::string_view path, const Value& value) {
  Content expected = Meaning();
  expected.SetValue(hive, path, value);
  const std::vector<Line> original = lines;
  PlaceValue(lines, format, hive, path, value);
  // Compares what the whole file now means with what was wanted, so that a misplaced line is
  // noticed whatever the cause.
  if (MeaningOf(lines) == expected) return;
  // The tidy placement met a file it does not understand: a fresh section at
  // the end has the last word whatever comes before it.
  lines = original;
  AppendSection(lines, KeyLine(Line::Kind::kKey, hive, path));
  lines.push_back(ValueLine(value, format));
}

void Document::DeleteKey(Hive hive, std::string_view path) {
  Content expected = Meaning();
  expected.DeleteTree(hive, path);
  // The key's sections and those of subkeys deleted since are removed. When
  // they were all that made the parent exist, a header for the parent takes
  // the place of the first one, as deleting a key never deletes its parent.
  std::vector<size_t> sections;
  // Starts below the last deletion that covers the key, as sections above it no longer have any
  // effect.
  for (size_t i = LiveFrom(lines, hive, path); i < lines.size(); ++i) {
    if (lines[i].kind == Line::Kind::kKey && IsWithin(lines[i].hive, lines[i].path, hive, path)) {
      sections.push_back(i);
    }
  }
  const std::string parent_path = ParentPath(path);
  const std::vector<Line> original = lines;
  // Plain removal is tried first. If the file holds only [HKCR\A\B], removing it to delete A\B
  // would lose A too, so the second round puts [HKEY_CLASSES_ROOT\A] in its place.
  for (const bool keep_parent : {false, true}) {
    if (sections.empty()) break;
    lines = original;
    // Works from the last section to the first, so that the indexes still to be used are not
    // shifted by the lines already removed.
    for (size_t i = sections.size(); i-- > 0;) {
      if (keep_parent && i == 0) {
        ReplaceSection(lines, sections[0],
                       KeyLine(Line::Kind::kKey, hive, expected.Spelled(hive, parent_path)));
      } else {
        RemoveSection(lines, sections[i]);
      }
    }
    if (MeaningOf(lines) == expected) return;
  }
  lines = original;
  // Reached when neither round gave the wanted content, or when there was no section to remove.
  // The deletion line goes last and so overrides what stands above it.
  AppendSection(lines, KeyLine(Line::Kind::kDeleteKey, hive, path));
}

// ---- Parsing and writing ----

ParseResult Parse(std::string_view bytes) {
  ParseResult result;
  Document& document = result.document;
  std::string text;
  if (std::string message = DecodeText(bytes, &text, &document.utf8_bom); !message.empty()) {
    result.errors.push_back({1, message});
    return result;
  }
  const std::vector<std::string_view> physical = SplitLines(text, &document.line_end);
  bool blank = true;
  for (std::string_view line : physical) blank = blank && TrimRight(line).empty();
  // A file with nothing but blanks counts as an empty document, without errors. Past this point
  // there is a first physical line to look at.
  if (blank) return result;

  const std::string_view header = TrimRight(physical[0]);
  if (header == kVersion5Header) {
    document.format = Format::kVersion5;
  } else if (header == kRegedit4Header) {
    document.format = Format::kRegedit4;
  } else {
    result.errors.push_back({1, "not a registry file: the first line is neither \"" +
                                    std::string(kVersion5Header) + "\" nor \"" +
                                    std::string(kRegedit4Header) + "\""});
    return result;
  }

  bool seen_key = false;
  // ParseEntry moves `index` to the last line it took, so `first` is kept for the error's line
  // number, which counts from 1: the line below the header is 2.
  for (size_t index = 1; index < physical.size(); ++index) {
    const size_t first = index;
    Line line;
    std::string message = ParseEntry(physical, index, document.format, &line);
    if (message.empty() && line.kind == Line::Kind::kValue && !seen_key) {
      message = "value before the first key";
    }
    if (!message.empty()) {
      result.errors.push_back({first + 1, message});
      // An entry with an error stays in the document as plain text, so that Write gives it back. A
      // bad key line keeps its kind, to cut off the values below it.
      if (line.kind != Line::Kind::kBadKey) line.kind = Line::Kind::kText;
    }
    // A bad header counts as well, so the values below it are not each reported as standing before
    // the first key.
    seen_key = seen_key || IsKeyLine(line);
    line.text = Join(physical, first, index);
    document.lines.push_back(std::move(line));
  }
  // Every line the registry editor, or any editor, writes ends in a line end:
  // a last line without one is where a file was cut off, and may have lost
  // the rest of a value that still reads ("02,0" of "02,03").
  if (text.back() != '\n' && text.back() != '\r') {
    result.errors.push_back({physical.size(), "the file ends in the middle of a line"});
  }
  return result;
}

std::string Write(const Document& document) {
  std::string out = document.utf8_bom ? "\xEF\xBB\xBF" : "";
  out += document.format == Format::kVersion5 ? kVersion5Header : kRegedit4Header;
  out += document.line_end;
  for (const Line& line : document.lines) {
    for (char c : line.text) {
      // A Line may hold several physical lines joined by "\n". Each gets the document's one line
      // end, so a file with mixed line ends comes out uniform.
      if (c == '\n') {
        out += document.line_end;
      } else {
        out += c;
      }
    }
    out += document.line_end;
  }
  return out;
}

}  // namespace olert::reg
