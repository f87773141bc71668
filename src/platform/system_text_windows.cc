/*
 * Converts between wide text and the process's ANSI code page, and names that code page for mail.
 * Each direction calls the Windows converter twice, first for the length and then to fill a string
 * of that size. The BSTR functions build on the two view-based ones, so the empty-text rule lives
 * there.
 */
#include <new>
#include <string>

#include "orvamail/olert/api.h"
#include "platform/system_text.h"

namespace orvamail::platform {
namespace {

// Whole texts at once: NUL characters survive, as they do in a BSTR.
int NarrowLength(OleTextView text) {
  return WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                             nullptr, nullptr);
}

// The length has to be asked for, since it can differ from the byte count: in code page 932 two
// bytes may form one character.
int WideLength(std::string_view text) {
  return MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
}

struct CodePageName {
  UINT code_page;
  const char* name;
};

// The names mail readers know the ANSI code pages by (IANA's registry).
constexpr CodePageName kCodePageNames[] = {
    {874, "windows-874"},   {932, "shift_jis"},     {936, "gbk"},           {949, "euc-kr"},
    {950, "big5"},          {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"}, {20127, "us-ascii"},    {20866, "koi8-r"},
    {21866, "koi8-u"},      {28591, "iso-8859-1"},  {28592, "iso-8859-2"},  {28595, "iso-8859-5"},
    {28597, "iso-8859-7"},  {28605, "iso-8859-15"}, {51932, "euc-jp"},      {54936, "gb18030"},
    {65001, "utf-8"},
};

}  // namespace

// Code page 932 gives "shift_jis" from the table; one that is not listed, such as 1361, gives
// "windows-1361".
std::string SystemCharset() {
  const UINT code_page = GetACP();
  for (const CodePageName& known : kCodePageNames) {
    if (known.code_page == code_page) return known.name;
  }
  // Readers that know a code page by number know it by this name.
  return "windows-" + std::to_string(code_page);
}

std::string SystemText(OleTextView text) {
  // The Windows converter treats a length of zero as an error, so empty text returns before either
  // call.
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
  // SysStringLen reads the stored length, so text after an embedded NUL is kept.
  return text == nullptr ? std::string() : SystemText(OleTextView(text, SysStringLen(text)));
}

BSTR NewBstr(std::string_view text) {
  const OleText wide = OleTextOf(text);
  // Empty text still yields a BSTR of length zero, because data() is not null even then.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace orvamail::platform
