// The text form of the registry store: a .reg file parsed into a document that
// keeps every line as it was written, the content those lines mean, and the
// few edits the registry functions make. An edit rewrites only the lines it
// must, so comments, order and spelling of everything else survive.
#ifndef ORVAMAIL_RUNTIME_REG_DOCUMENT_H_
#define ORVAMAIL_RUNTIME_REG_DOCUMENT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvamail/olert/types.h"

namespace olert::reg {

enum class Hive { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };

// A value as the store holds it. The data of REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ is UTF-8 ending in its NUL terminator(s).
struct Value {
  std::string name;  // as spelled; empty for the default value
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::string name;  // as first spelled; empty for a hive
  std::vector<Value> values;
};

// What a document means: the keys that exist and their values. Names compare
// without regard to the case of ASCII letters; the five hives always exist.
// The keys form a tree that holds each name once, so a key costs in
// proportion to the length of its own name, whatever its depth, and a path
// is found in proportion to its length.
class Content final {
 public:
  Content();

  // The key, or null when it does not exist. The pointer is valid until the
  // content changes.
  const Key* Find(Hive hive, std::string_view path) const;
  const Value* FindValue(Hive hive, std::string_view path, std::string_view name) const;
  bool HasSubkeys(Hive hive, std::string_view path) const;
  // The names of the key's direct subkeys as spelled, in folded order.
  std::vector<std::string> Subkeys(Hive hive, std::string_view path) const;
  // The path with each key along it that exists spelled as stored.
  std::string Spelled(Hive hive, std::string_view path) const;

  // Creates the key and any missing parents; existing keys keep their spelling.
  void CreateKey(Hive hive, std::string_view path);
  // Deletes the key and everything below it. The key must not be a hive.
  void DeleteTree(Hive hive, std::string_view path);
  // Sets a value of an existing key; a value already there keeps its spelling.
  void SetValue(Hive hive, std::string_view path, const Value& value);
  void DeleteValue(Hive hive, std::string_view path, std::string_view name);

  // The same keys holding the same values, regardless of spelling and order.
  bool operator==(const Content& other) const;

 private:
  // Orders names as their folded forms compare, without making them.
  struct FoldedLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct Node {
    Key key;
    std::map<std::string, size_t, FoldedLess> subkeys;  // a subkey's name to its node
  };

  const Node* FindNode(Hive hive, std::string_view path) const;
  Node* FindNode(Hive hive, std::string_view path);

  // Every node made, the hives first in the order of their numbers. A node
  // refers to its subkeys by their place here, so that neither a deep tree's
  // destruction nor its comparison nests; a deleted subtree stays unreachable
  // until the content goes.
  std::vector<Node> nodes_;
};

enum class Format { kRegedit4, kVersion5 };

// One entry of the file: a physical line, or a value continued over several.
struct Line {
  enum class Kind {
    kText,         // blank line, comment, or a line that could not be read
    kBadKey,       // a key line that could not be read: the values after it belong to no key
    kKey,          // [HIVE\path]
    kDeleteKey,    // [-HIVE\path]
    kValue,        // "name"=data
    kDeleteValue,  // "name"=-
  };
  Kind kind = Kind::kText;
  std::string text;  // as written, without its line end; continued lines joined by "\n"
  Hive hive = Hive::kLocalMachine;
  std::string path;  // kKey, kDeleteKey
  Value value;       // kValue (kDeleteValue: its name only)
};

class Document final {
 public:
  Format format = Format::kVersion5;
  bool utf8_bom = false;
  std::string line_end = "\n";
  std::vector<Line> lines;  // everything after the header line

  Content Meaning() const;

  // The edits. Each requires what the registry functions check first: for
  // SetValue and CreateKey the parent exists, for DeleteKey the key exists, is
  // no hive and has no subkeys. CreateKey on an existing key changes nothing.
  void CreateKey(Hive hive, std::string_view path);
  void SetValue(Hive hive, std::string_view path, const Value& value);
  void DeleteKey(Hive hive, std::string_view path);
};

struct ParseError {
  size_t line = 0;  // 1-based physical line
  std::string message;
};

struct ParseResult {
  Document document;
  // What could not be read. The document holds the rest, as an import would;
  // only a document read without errors may be written back.
  std::vector<ParseError> errors;
  bool complete() const { return errors.empty(); }
};

// Reads a .reg file: UTF-8 with or without BOM, or UTF-16LE with BOM; LF, CR
// LF or CR line ends. An empty file is an empty Version 5.00 document.
ParseResult Parse(std::string_view bytes);

// The document as UTF-8 text, each line ended by the document's line end.
std::string Write(const Document& document);

// A value's string data brought to the stored form: REG_SZ, REG_EXPAND_SZ
// and REG_MULTI_SZ data made valid UTF-8 and given missing terminators. Other
// types pass unchanged.
std::string NormalizeData(DWORD type, std::string_view data);

// The text of a REG_SZ value without its terminator; empty for a missing
// value or another type.
std::string TextOf(const Value* value);

// Whether the names compare equal without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

}  // namespace olert::reg

#endif  // ORVAMAIL_RUNTIME_REG_DOCUMENT_H_
