#include "common/ini_document.h"

#include "common/file_system.h"
#include "common/string_list.h"
#include "common/text.h"

namespace orvamail {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsSectionHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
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

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  const auto found = section_index_.find(name);
  return found == section_index_.end() ? nullptr : &sections_[found->second];
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return {};
  const auto line = found->keys.find(key);
  if (line == found->keys.end()) return {};
  return std::string(StringList::ValueOf(found->lines[line->second]));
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
    size_t end = text.find_first_of(kLineEnd, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;

    if (line.empty() || line.front() == ';') continue;
    if (IsSectionHeader(line)) {
      // A recurring header still opens a section of its own; lookups find
      // the first one.
      std::string name(line.substr(1, line.size() - 2));
      section_index_.try_emplace(name, sections_.size());
      sections_.push_back(Section{std::move(name), {}, {}});
    } else if (!sections_.empty()) {
      AddLine(sections_.back(), std::string(line));
    }
  }
}

void IniDocument::AddLine(Section& section, std::string line) {
  if (line.find('=') != std::string::npos) {
    section.keys.try_emplace(std::string(StringList::NameOf(line)), section.lines.size());
  }
  section.lines.push_back(std::move(line));
}

IniDocument::Section& IniDocument::FindOrAddSection(std::string_view name) {
  if (const auto found = section_index_.find(name); found != section_index_.end()) {
    return sections_[found->second];
  }
  section_index_.emplace(std::string(name), sections_.size());
  return sections_.emplace_back(Section{std::string(name), {}, {}});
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
  if (const auto found = target.keys.find(clean_key); found != target.keys.end()) {
    target.lines[found->second] = std::move(line);
    return;
  }
  target.keys.emplace(std::string(clean_key), target.lines.size());
  target.lines.push_back(std::move(line));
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
