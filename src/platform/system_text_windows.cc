#include <new>

#include "orvamail/olert/api.h"
#include "platform/system_text.h"

namespace orvamail::platform {
namespace {

// Whole texts at once: NUL characters survive, as they do in a BSTR.
int NarrowLength(OleTextView text) {
  return WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                             nullptr, nullptr);
}

int WideLength(std::string_view text) {
  return MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
}

}  // namespace

std::string SystemText(OleTextView text) {
  if (text.empty()) return {};
  std::string result(static_cast<size_t>(NarrowLength(text)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      static_cast<int>(result.size()), nullptr, nullptr);
  return result;
}

OleText OleTextOf(std::string_view text) {
  if (text.empty()) return {};
  OleText result(static_cast<size_t>(WideLength(text)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      static_cast<int>(result.size()));
  return result;
}

std::string SystemTextOf(BSTR text) {
  return text == nullptr ? std::string() : SystemText(OleTextView(text, SysStringLen(text)));
}

BSTR NewBstr(std::string_view text) {
  const OleText wide = OleTextOf(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace orvamail::platform
