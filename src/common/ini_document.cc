#include "common/ini_document.h"

#include <optional>

#include "common/file_system.h"
#include "common/string_list.h"
#include "common/text.h"

namespace orvamail {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kNone = std::string_view::npos;

// Sections, and the keys of a section, are looked for one by one while they
// are few, as in a control file; an index is built once they are more than
// this, as the recipients of one domain may be.
constexpr size_t kUnindexed = 8;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

bool IsSectionHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The key of a line: the text before its first "=", none when it has none.
std::optional<std::string_view> KeyOf(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == kNone) return std::nullopt;
  return line.substr(0, eq);
}

// `text` without CR and LF bytes; held in `cleaned` only when it had some.
std::string_view WithoutLineBreaks(std::string_view text, std::string& cleaned) {
  if (!HoldsLineBreak(text)) return text;
  cleaned = orvamail::WithoutLineBreaks(text);
  return cleaned;
}

}  // namespace

size_t IniDocument::FoldedHash::operator()(std::string_view text) const {
  // FNV-1a over the folded bytes, so names equal to SameText hash alike.
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= AsciiUpper(static_cast<unsigned char>(c));
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool IniDocument::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return SameText(a, b);
}

IniDocument::IniDocument(Env& env, std::string path) : env_(env), path_(std::move(path)) {
  if (fs::IsRegularFile(env_, path_)) Load(fs::ReadFile(env_, path_));
}

IniDocument IniDocument::ForNewFile(Env& env, std::string path) {
  IniDocument document(env);
  document.path_ = std::move(path);
  return document;
}

IniDocument IniDocument::FromText(std::string_view text) {
  IniDocument document;
  document.Load(text);
  return document;
}

// Keeps `index` the first holder of each name among `count` entries once
// they are more than kUnindexed, the last of them just added: built from all
// of them as their number passes that, added to afterwards.
template <typename NameAt>
void IniDocument::IndexLast(NameIndex& index, size_t count, NameAt name_at) {
  if (count <= kUnindexed) return;
  for (size_t i = count == kUnindexed + 1 ? 0 : count - 1; i < count; ++i) {
    if (const std::optional<std::string_view> name = name_at(i)) {
      index.try_emplace(std::string(*name), i);
    }
  }
}

size_t IniDocument::SectionIndex(std::string_view name) const {
  if (sections_.size() > kUnindexed) {
    const auto found = section_index_.find(name);
    return found == section_index_.end() ? kNone : found->second;
  }
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameText(sections_[i].name, name)) return i;
  }
  return kNone;
}

size_t IniDocument::KeyLine(const Section& section, std::string_view key) {
  if (section.lines.size() > kUnindexed) {
    const auto found = section.keys.find(key);
    return found == section.keys.end() ? kNone : found->second;
  }
  for (size_t i = 0; i < section.lines.size(); ++i) {
    const std::optional<std::string_view> line_key = KeyOf(section.lines[i]);
    if (line_key && SameText(*line_key, key)) return i;
  }
  return kNone;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  const size_t found = SectionIndex(name);
  return found == kNone ? nullptr : &sections_[found];
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return {};
  const size_t line = KeyLine(*found, key);
  if (line == kNone) return {};
  return std::string(StringList::ValueOf(found->lines[line]));
}

std::vector<std::pair<std::string, std::string>> IniDocument::ReadSection(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (const Section* found = FindSection(section)) {
    for (const std::string& line : found->lines) {
      if (line.find('=') == std::string::npos) continue;
      entries.emplace_back(StringList::NameOf(line), StringList::ValueOf(line));
    }
  }
  return entries;
}

void IniDocument::Load(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;

    if (line.empty() || line.front() == ';') continue;
    if (IsSectionHeader(line)) {
      // A recurring header still opens a section of its own; lookups find
      // the first one.
      AddSection(line.substr(1, line.size() - 2));
    } else if (!sections_.empty()) {
      AddLine(sections_.back(), std::string(line));
    }
  }
}

void IniDocument::AddLine(Section& section, std::string line) {
  section.lines.push_back(std::move(line));
  IndexLast(section.keys, section.lines.size(), [&](size_t i) { return KeyOf(section.lines[i]); });
}

IniDocument::Section& IniDocument::AddSection(std::string_view name) {
  sections_.push_back(Section{std::string(name), {}, {}});
  IndexLast(section_index_, sections_.size(),
            [&](size_t i) { return std::optional<std::string_view>(sections_[i].name); });
  return sections_.back();
}

IniDocument::Section& IniDocument::FindOrAddSection(std::string_view name) {
  const size_t found = SectionIndex(name);
  return found == kNone ? AddSection(name) : sections_[found];
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  // Names and values come from the request (addresses, host names, token
  // names); a line break inside one would smuggle keys or whole sections,
  // extra recipients among them, into a file the mail server trusts.
  std::string cleaned_section;
  std::string cleaned_key;
  std::string cleaned_value;
  const std::string_view clean_key = WithoutLineBreaks(key, cleaned_key);
  const std::string_view clean_value = WithoutLineBreaks(value, cleaned_value);
  std::string line;
  line.reserve(clean_key.size() + 1 + clean_value.size());
  line.append(clean_key).append(1, '=').append(clean_value);

  Section& target = FindOrAddSection(WithoutLineBreaks(section, cleaned_section));
  if (clean_key.find('=') != std::string_view::npos) {
    // A line's key ends at its first "=", so no line has this one.
    AddLine(target, std::move(line));
    return;
  }
  if (const size_t found = KeyLine(target, clean_key); found != kNone) {
    target.lines[found] = std::move(line);
    return;
  }
  AddLine(target, std::move(line));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool IniDocument::ReadsBackUnchanged() const {
  for (const Section& section : sections_) {
    for (const std::string& line : section.lines) {
      if (line.empty() || line.front() == ';' || IsSectionHeader(line)) return false;
    }
  }
  return true;
}

std::string IniDocument::Text() const {
  size_t size = 0;
  for (const Section& section : sections_) {
    size += section.name.size() + 2 + 2 * kLineEnd.size();
    for (const std::string& line : section.lines) size += line.size() + kLineEnd.size();
  }
  std::string text;
  text.reserve(size);
  for (const Section& section : sections_) {
    text.append("[").append(section.name).append("]").append(kLineEnd);
    for (const std::string& line : section.lines) text.append(line).append(kLineEnd);
    text.append(kLineEnd);
  }
  return text;
}

void IniDocument::Save(fs::Publish publish, Env::Readers readers) const {
  fs::WriteFileAtomic(env_, path_, Text(), publish, readers);
}

}  // namespace orvamail
