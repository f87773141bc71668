// A small JSON value for the command's --json output: objects keep the order
// in which their members were added, and text is written as valid UTF-8.
#ifndef ORVAMAIL_TOOLS_JSON_H_
#define ORVAMAIL_TOOLS_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvamail::cli {

class Json final {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() : value_(nullptr) {}
  Json(bool value) : value_(value) {}
  Json(int value) : value_(static_cast<int64_t>(value)) {}
  Json(int64_t value) : value_(value) {}
  Json(uint64_t value) : value_(static_cast<int64_t>(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(Array value) : value_(std::move(value)) {}
  Json(Object value) : value_(std::move(value)) {}

  // Appends a member to an object value.
  Json& Add(std::string name, Json value);
  // Appends an element to an array value.
  Json& Push(Json value);

  // The text on one line. Bytes that are not valid UTF-8 become U+FFFD, so
  // the output is always valid JSON.
  std::string Dump() const;

 private:
  void DumpTo(std::string& out) const;

  std::variant<std::nullptr_t, bool, int64_t, std::string, Array, Object> value_;
};

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_JSON_H_
