/*
 * Builds a tree of JSON values and writes it as compact text. Add and Push grow a container in
 * place, and Dump walks the tree recursively through DumpTo, appending everything to one string.
 * Member names and text values both pass through DumpString, so they get the same escaping.
 */
#include "tools/json.h"

#include <cstdio>

#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

void DumpString(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : ValidUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

// The value must already hold an Object: a default Json is null, and std::get then throws
// std::bad_variant_access. Names are not checked for duplicates. Returning *this allows chained
// calls.
Json& Json::Add(std::string name, Json value) {
  std::get<Object>(value_).emplace_back(std::move(name), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

void Json::DumpTo(std::string& out) const {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* flag = std::get_if<bool>(&value_)) {
    out += *flag ? "true" : "false";
  } else if (const int64_t* number = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*number);
  } else if (const std::string* text = std::get_if<std::string>(&value_)) {
    DumpString(*text, out);
  } else if (const Array* array = std::get_if<Array>(&value_)) {
    out += '[';
    for (size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ',';
      (*array)[i].DumpTo(out);
    }
    out += ']';
  } else {
    // Object is the one alternative left; a new type in the variant needs its own branch before
    // this one.
    const Object& object = std::get<Object>(value_);
    out += '{';
    for (size_t i = 0; i < object.size(); ++i) {
      if (i > 0) out += ',';
      DumpString(object[i].first, out);
      out += ':';
      object[i].second.DumpTo(out);
    }
    out += '}';
  }
}

}  // namespace orvamail::cli
