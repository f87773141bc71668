// GUID generation, the standard interface identifiers and the GUID text form.
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"
#include "runtime/guid_text.h"

// These identifiers differ in their first field alone; the rest is the common COM tail.
// IID_IDispatch, for instance, reads {00020400-0000-0000-C000-000000000046}.
#define OLERT_STANDARD_IID(name, d1) \
  OLERT_EXTERN_C const IID name = {  \
      d1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}

OLERT_STANDARD_IID(IID_IUnknown, 0x00000000);
OLERT_STANDARD_IID(IID_IClassFactory, 0x00000001);
OLERT_STANDARD_IID(IID_IDispatch, 0x00020400);
OLERT_STANDARD_IID(IID_ITypeInfo, 0x00020401);
OLERT_STANDARD_IID(IID_ITypeLib, 0x00020402);
OLERT_STANDARD_IID(IID_ITypeComp, 0x00020403);
OLERT_EXTERN_C const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
OLERT_EXTERN_C const IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
OLERT_EXTERN_C const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
OLERT_EXTERN_C const IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
OLERT_EXTERN_C const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
OLERT_EXTERN_C const IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
OLERT_EXTERN_C const IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
OLERT_EXTERN_C const IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
OLERT_EXTERN_C const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// Random bytes come from the system a block at a time, so a GUID costs no
// system call of its own. Each thread draws from its own block; the child of
// a fork forgets the block it inherited, so that no two processes hand out
// the same bytes. Where the child could not be told, every GUID asks the
// system.
constexpr size_t kRandomBlock = 256;

// `used` counts the bytes already handed out. It starts at the full size, so a thread's first
// request finds nothing left and fills the block.
struct RandomBlock {
  unsigned char bytes[kRandomBlock];
  size_t used = kRandomBlock;
};

thread_local RandomBlock t_random;

// Runs in the child of a fork, on the thread that called fork. That is the one thread the child
// has, so resetting its own block is enough.
void ForgetRandomBlock() { t_random.used = kRandomBlock; }

// getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until all are there. On false, part of the buffer may have been written.
bool FillFromSystem(unsigned char* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

bool TakeRandomBytes(unsigned char* bytes, size_t size) {
  // Registered once, before the first block is filled, so no fork can copy a filled block without
  // the handler in place.
  static const bool forgotten_on_fork = pthread_atfork(nullptr, nullptr, ForgetRandomBlock) == 0;
  if (!forgotten_on_fork) return FillFromSystem(bytes, size);
  RandomBlock& block = t_random;
  // A remainder too short for the request is dropped, not combined with new bytes. `size` must not
  // exceed the block; at 16 bytes a GUID, one block serves 16 of them.
  if (kRandomBlock - block.used < size) {
    if (!FillFromSystem(block.bytes, kRandomBlock)) return false;
    // Reset only after the whole block was filled: when the system call fails the block still
    // counts as used up, and the next GUID tries again.
    block.used = 0;
  }
  std::memcpy(bytes, block.bytes + block.used, size);
  block.used += size;
  return true;
}

}  // namespace

OLERT_EXTERN_C HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  unsigned char bytes[16];
  if (!TakeRandomBytes(bytes, sizeof bytes)) return E_FAIL;
  // Each byte is widened before the shift, as a byte promoted to int could be shifted into the
  // sign bit by 24.
  guid->Data1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  guid->Data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  // RFC 4122: version 4 in the high nibble of Data3, variant 10 in Data4[0].
  guid->Data3 = static_cast<uint16_t>(((bytes[6] | bytes[7] << 8) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, 0x00 becomes 0x80.
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

namespace {

// 32 hex digits, four hyphens and two braces; the ending NUL is not counted.
constexpr int kGuidTextLength = 38;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `text`; false when one is not a hex digit.
bool ReadHex(const OLECHAR* text, int digits, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

// Fills from the last digit backwards, so short values get leading zeros: 0x1A in four digits is
// "001A". No NUL is written.
void WriteHex(uint32_t value, int digits, OLECHAR* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<OLECHAR>(kHexDigits[value & 0xF]);
    value >>= 4;
  }
}

bool ParseGuid(const OLECHAR* text, GUID* guid) {
  // Looks for an early NUL first, so that the fixed positions read below all lie inside the
  // string.
  for (int i = 0; i < kGuidTextLength; ++i) {
    if (text[i] == 0) return false;
  }
  if (text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' ||
      text[24] != u'-' || text[37] != u'}' || text[kGuidTextLength] != 0) {
    return false;
  }
  uint32_t data1, data2, data3, byte;
  if (!ReadHex(text + 1, 8, &data1) || !ReadHex(text + 10, 4, &data2) ||
      !ReadHex(text + 15, 4, &data3)) {
    return false;
  }
  // Built in a local, so that `guid` is left alone when a later digit turns out to be bad.
  GUID result{data1, static_cast<uint16_t>(data2), static_cast<uint16_t>(data3), {}};
  // Where each Data4 byte starts in the text. The step from 22 to 25 skips the hyphen at 24.
  const int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text + kByteOffsets[i], 2, &byte)) return false;
    result.Data4[i] = static_cast<uint8_t>(byte);
  }
  *guid = result;
  return true;
}

}  // namespace

OLERT_EXTERN_C int StringFromGUID2(REFGUID guid, LPOLESTR out, int max) {
  // The result counts the NUL: 39 on success, 0 when the buffer is missing or holds fewer than 39
  // units.
  if (out == nullptr || max < kGuidTextLength + 1) return 0;
  out[0] = u'{';
  WriteHex(guid.Data1, 8, out + 1);
  out[9] = u'-';
  WriteHex(guid.Data2, 4, out + 10);
  out[14] = u'-';
  WriteHex(guid.Data3, 4, out + 15);
  out[19] = u'-';
  WriteHex(guid.Data4[0], 2, out + 20);
  WriteHex(guid.Data4[1], 2, out + 22);
  out[24] = u'-';
  // The last six bytes follow the hyphen at 24: byte 2 goes to position 25, byte 7 to 35, just
  // before the brace.
  for (int i = 2; i < 8; ++i) WriteHex(guid.Data4[i], 2, out + 25 + 2 * (i - 2));
  out[37] = u'}';
  out[kGuidTextLength] = 0;
  return kGuidTextLength + 1;
}

OLERT_EXTERN_C HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  // A null text is not an error but stands for GUID_NULL. A malformed text also stores GUID_NULL,
  // and there the return code tells the caller.
  if (text == nullptr) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  if (!ParseGuid(text, clsid)) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

namespace olert {

std::string GuidText(REFGUID guid) {
  OLECHAR text[kGuidTextLength + 1];
  // The buffer has exactly the size asked for, so the call cannot return 0; the view then leaves
  // out the NUL.
  StringFromGUID2(guid, text, kGuidTextLength + 1);
  return Utf16ToUtf8(std::u16string_view(text, kGuidTextLength));
}

}  // namespace olert
