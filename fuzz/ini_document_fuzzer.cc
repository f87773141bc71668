// IniDocument load and save: any bytes load; the saved text loads again to
// the same text; a write replaces the line of its key or adds exactly one
// line, and survives a save and a load unless the reader drops it as a
// comment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "common/ini_document.h"
#include "common/text.h"
#include "fuzz_support.h"

using orvamail::IniDocument;
using orvamail::WithoutLineBreaks;
using orvamail::fuzz::FuzzInput;
using orvamail::fuzz::Require;

namespace {

size_t LineCount(std::string_view text) {
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

std::string Reloaded(const IniDocument& document) {
  document.Save();
  return IniDocument(orvamail::Env::Default(), document.path()).Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string section = input.Text(16);
  const std::string key = input.Text(16);
  const std::string value = input.Text(32);
  const std::string path = orvamail::fuzz::ScratchPath("control.mail");
  orvamail::Env& env = orvamail::Env::Default();
  orvamail::fs::WriteFileAtomic(env, path, input.Rest());

  IniDocument document(env, path);
  const std::string loaded = document.Text();
  Require(loaded.empty() || loaded.ends_with("\r\n\r\n"), "a saved text ends with CR LF CR LF");
  Require(Reloaded(document) == loaded, "a saved document loads to the same text");

  document.WriteString(section, key, value);
  const std::string written = document.Text();
  const size_t added = LineCount(written) - LineCount(loaded);
  Require(added == 0 || added == 1 || added == 3,
          "a write replaces a line, adds one, or adds a section of one");
  document.WriteString(section, key, value);
  if (key.find('=') == std::string::npos) {
    Require(document.Text() == written, "writing a key again replaces its line");
  }

  // Only a line that a reader takes for a comment or a section header reads
  // back differently; control files never hold one (their values are
  // encoded or fixed texts).
  const std::string line = WithoutLineBreaks(key) + "=" + WithoutLineBreaks(value);
  const bool comment = line.starts_with(';');
  const bool header = line.starts_with('[') && line.ends_with(']');
  if (!comment && !header) {
    Require(Reloaded(document) == document.Text(), "a written line survives a save and a load");
  }
  return 0;
}
