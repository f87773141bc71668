// IniDocument: an INI text held in memory as sections of lines, through which
// queue control files are built and rewritten, and saved in one atomic write.
#ifndef ORVAMAIL_COMMON_INI_DOCUMENT_H_
#define ORVAMAIL_COMMON_INI_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/env.h"
#include "common/file_system.h"

namespace orvamail {

class IniDocument final {
 public:
  // Opens a document on `path`, read and saved through `env`. When the path names a regular file,
  // the file is loaded: its lines are split at CR LF, lone CR and lone LF; empty lines, lines
  // starting with ";" and lines before the first "[name]" header are dropped; every header starts a
  // new section, also when its name recurs; other lines are kept exactly as read. Throws Error when
  // the file cannot be read.
  IniDocument(Env& env, std::string path);
  // A document read from `text` as a file is loaded, with no path: for
  // readers of files that were read already.
  static IniDocument FromText(std::string_view text);
  // An empty document on `path`, whatever is there now: for a file the
  // caller is about to create (whose save then fails when one is in the way).
  static IniDocument ForNewFile(Env& env, std::string path);

  // The value of `key` in `section`, found as WriteString finds them; empty
  // when either is missing.
  std::string ReadString(std::string_view section, std::string_view key) const;
  // The key and value of each line of `section` that holds "=", in order;
  // empty when the section is missing.
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  bool HasSection(std::string_view section) const;

  // Sets `key` = `value` in `section`. Sections and keys are found without
  // regard to letter case, the first match winning; a line without "=" never
  // matches. A found line is replaced in its place, with the key spelled as
  // given here; otherwise the line goes at the end of the section, and a
  // missing section is appended to the document. CR and LF bytes are removed
  // from section, key and value, so a write never adds more than one line.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // The same with the decimal text of `value`.
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // The document as Save writes it: each section as its "[name]" line, its
  // lines and one empty line, every line ending in CR LF. No sections give an
  // empty text.
  std::string Text() const;
  // Whether the document loaded from Text() equals this one: false when a
  // line would be dropped or read as a section header (one that starts with
  // ";", or starts with "[" and ends with "]").
  bool ReadsBackUnchanged() const;

  // Replaces the file at path() with Text(), atomically: the file appears
  // whole and flushed or not at all. Throws Error with the file layer's text
  // ("Cannot create file <path>", "Stream write error", a failed rename).
  // With fs::Publish::kNoReplace the save fails when a file of that name
  // exists; `readers` decides who may read the file.
  void Save(fs::Publish publish = fs::Publish::kReplace,
            Env::Readers readers = Env::Readers::kEveryone) const;

  const std::string& path() const { return path_; }

 private:
  // Compares and hashes names with ASCII letters folded, as CompareText does;
  // transparent, so lookups take views without building a key.
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Maps a name to the index of its first holder.
  using NameIndex = std::unordered_map<std::string, size_t, FoldedHash, FoldedEqual>;

  struct Section {
    std::string name;
    std::vector<std::string> lines;
    NameIndex keys;  // the text before each line's first "=", once the lines are many
  };

  IniDocument() : env_(Env::Default()) {}
  explicit IniDocument(Env& env) : env_(env) {}
  template <typename NameAt>
  static void IndexLast(NameIndex& index, size_t count, NameAt name_at);
  // The first section named `name`, the first line of `section` whose key is
  // `key`: their index, or npos.
  size_t SectionIndex(std::string_view name) const;
  static size_t KeyLine(const Section& section, std::string_view key);
  const Section* FindSection(std::string_view name) const;
  void Load(std::string_view text);
  void AddLine(Section& section, std::string line);
  Section& AddSection(std::string_view name);
  Section& FindOrAddSection(std::string_view name);

  Env& env_;
  std::string path_;
  std::vector<Section> sections_;
  NameIndex section_index_;  // once the sections are many
};

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_INI_DOCUMENT_H_
