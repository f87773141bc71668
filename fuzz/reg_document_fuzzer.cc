// The registry store's text form: no bytes crash the parser; a document read
// completely, written and read again, is complete and means the same; and so
// it stays after the edits the registry functions make, checked the way they
// check them, against the content those edits should give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "runtime/reg_document.h"

using orvamail::fuzz::FuzzInput;
using orvamail::fuzz::Require;
namespace reg = olert::reg;

namespace {

constexpr reg::Hive kHives[] = {reg::Hive::kClassesRoot, reg::Hive::kCurrentUser,
                                reg::Hive::kLocalMachine, reg::Hive::kUsers,
                                reg::Hive::kCurrentConfig};
constexpr DWORD kTypes[] = {REG_SZ,     REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
                            REG_BINARY, REG_QWORD,     REG_NONE};

struct KeyName {
  reg::Hive hive;
  std::string path;
};

void CollectKeys(const reg::Content& content, reg::Hive hive, const std::string& path,
                 std::vector<KeyName>& keys) {
  keys.push_back({hive, path});
  for (const std::string& name : content.Subkeys(hive, path)) {
    CollectKeys(content, hive, path.empty() ? name : path + "\\" + name, keys);
  }
}

std::vector<KeyName> AllKeys(const reg::Content& content) {
  std::vector<KeyName> keys;
  for (reg::Hive hive : kHives) CollectKeys(content, hive, "", keys);
  return keys;
}

// Bytes no name can hold: the registry functions refuse line breaks, which no
// .reg line could hold, and take names as C strings, which end at a NUL.
constexpr std::string_view kNeverInNames("\r\n\0", 3);

// What the registry functions accept as a path below a key: no empty names.
bool IsAcceptedSubkey(std::string_view sub) {
  if (sub.empty() || sub.find_first_of(kNeverInNames) != std::string_view::npos) return false;
  return sub.front() != '\\' && sub.back() != '\\' && sub.find("\\\\") == std::string_view::npos;
}

void CreateKey(FuzzInput& input, const KeyName& parent, reg::Document& document,
               reg::Content& expected) {
  const std::string sub = input.Text(32);
  if (!IsAcceptedSubkey(sub)) return;
  const std::string wanted = parent.path.empty() ? sub : parent.path + "\\" + sub;
  if (expected.Find(parent.hive, wanted) != nullptr) return;
  const std::string spelled = expected.Spelled(parent.hive, wanted);
  expected.CreateKey(parent.hive, spelled);
  document.CreateKey(parent.hive, spelled);
}

void SetValue(FuzzInput& input, const KeyName& key, reg::Document& document,
              reg::Content& expected) {
  reg::Value value;
  value.name = input.Text(16);
  value.type = kTypes[input.Byte() % std::size(kTypes)];
  value.data = reg::NormalizeData(value.type, input.Text(64));
  if (value.name.find_first_of(kNeverInNames) != std::string::npos) return;
  expected.SetValue(key.hive, key.path, value);
  document.SetValue(key.hive, key.path, value);
}

void DeleteKey(const KeyName& key, reg::Document& document, reg::Content& expected) {
  if (key.path.empty() || expected.HasSubkeys(key.hive, key.path)) return;
  expected.DeleteTree(key.hive, key.path);
  document.DeleteKey(key.hive, key.path);
}

void RequireWrittenBack(const reg::Document& document, const reg::Content& expected) {
  const reg::ParseResult again = reg::Parse(reg::Write(document));
  Require(again.complete(), "a written document reads back completely");
  Require(again.document.Meaning() == expected, "a written document means what it meant");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int edits = input.Byte() % 6;
  std::string edit_text(input.Text(512));
  FuzzInput edit_input(reinterpret_cast<const uint8_t*>(edit_text.data()), edit_text.size());

  reg::ParseResult parsed = reg::Parse(input.Rest());
  reg::Content expected = parsed.document.Meaning();
  if (!parsed.complete()) return 0;
  RequireWrittenBack(parsed.document, expected);

  for (int i = 0; i < edits; ++i) {
    const std::vector<KeyName> keys = AllKeys(expected);
    const uint8_t kind = edit_input.Byte();
    const KeyName& key = keys[edit_input.Byte() % keys.size()];
    switch (kind % 3) {
      case 0:
        CreateKey(edit_input, key, parsed.document, expected);
        break;
      case 1:
        SetValue(edit_input, key, parsed.document, expected);
        break;
      default:
        DeleteKey(key, parsed.document, expected);
        break;
    }
  }
  RequireWrittenBack(parsed.document, expected);
  return 0;
}
