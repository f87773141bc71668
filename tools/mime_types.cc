/*
 * Takes the last extension of a file name and scans the candidate mime.types files line by line
 * until one lists it; the files are read anew on each call.
 */
#include "tools/mime_types.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace orvamail::cli {
namespace {

// The type for `extension` in one mime.types file: "type ext ext ..." lines,
// "#" starting a comment.
std::string LookUp(const std::string& file, const std::string& extension) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string type;
    if (!(words >> type)) continue;
    for (std::string word; words >> word;) {
      if (SameText(word, extension)) return type;
    }
  }
  return {};
}

}  // namespace

std::string GuessContentType(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // ".profile" and "notes." have no usable extension and give an empty result, while "a.tar.gz" is
  // looked up as "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  const std::string extension = name.substr(dot + 1);
  const char* home = std::getenv("HOME");
  for (const std::string& file : {std::string(home != nullptr ? home : "") + "/.mime.types",
                                  std::string("/etc/mime.types")}) {
    // Skips a relative HOME, whose file would depend on the working directory.
    if (file.front() != '/') continue;
    if (std::string type = LookUp(file, extension); !type.empty()) return type;
  }
  return {};
}

}  // namespace orvamail::cli
