#include "queue/control_file_text.h"

#include <cassert>
#include <vector>

#include "common/text.h"
#include "queue/queue_names.h"

namespace orvamail::queue {
namespace {

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool SameBytes(std::string_view a, std::string_view b, bool case_sensitive) {
  return case_sensitive ? a == b : SameText(a, b);
}

bool EndsWith(std::string_view text, std::string_view tail, bool case_sensitive) {
  return text.size() >= tail.size() &&
         SameBytes(text.substr(text.size() - tail.size()), tail, case_sensitive);
}

[[maybe_unused]] bool Contains(std::string_view text, std::string_view part, bool case_sensitive) {
  if (case_sensitive) return text.find(part) != std::string_view::npos;
  return UpperCaseAscii(text).find(UpperCaseAscii(part)) != std::string::npos;
}

// ReplaceAll for a one-byte search text. A replacement holding no such byte
// cannot form a new occurrence with its neighbours, so one pass gives what
// searching again from the start would.
std::string ReplaceEachByte(std::string_view text, unsigned char search,
                            std::string_view replacement, bool case_sensitive) {
  const auto fold = [case_sensitive](unsigned char c) {
    return case_sensitive ? c : AsciiUpper(c);
  };
  const unsigned char wanted = fold(search);
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (fold(static_cast<unsigned char>(c)) == wanted) {
      result.append(replacement);
    } else {
      result.push_back(c);
    }
  }
  return result;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      encoded.push_back('+');
    } else if (IsAsciiAlphanumeric(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded += ByteToHex(byte);
    }
  }
  return encoded;
}

bool IsMailAddress(std::string_view text) {
  return text.find('@') != std::string_view::npos && text.find('.') != std::string_view::npos;
}

std::string StripAngleBrackets(std::string_view text) {
  return ReplaceAll(ReplaceAll(text, "<", "", false), ">", "", false);
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       bool case_sensitive) {
  if (search.empty()) return std::string(text);
  assert(!Contains(replacement, search, case_sensitive));
  if (search.size() == 1) {
    return ReplaceEachByte(text, static_cast<unsigned char>(search[0]), replacement,
                           case_sensitive);
  }
  // Searching again from the start after each replacement finds nothing
  // before the spot just replaced: the text up to there held no occurrence.
  // So one pass does it: `done` grows byte by byte and never holds an
  // occurrence, and each replacement is fed back in ahead of the rest, where
  // it may complete a new occurrence with the bytes before it.
  std::string done;
  done.reserve(text.size());
  std::vector<std::string_view> pending = {text};  // read from the back
  while (!pending.empty()) {
    std::string_view& next = pending.back();
    if (next.empty()) {
      pending.pop_back();
      continue;
    }
    done.push_back(next.front());
    next.remove_prefix(1);
    if (EndsWith(done, search, case_sensitive)) {
      done.resize(done.size() - search.size());
      pending.push_back(replacement);
    }
  }
  return done;
}

}  // namespace orvamail::queue
