// BSTR allocation. The byte count sits in the four bytes before the text and
// a NUL unit follows it; the text starts 8 bytes into a malloc block, so it is
// aligned for any value a caller stores in it and SysFreeString finds the block.
#include <cstdlib>
#include <cstring>

#include "orvamail/olert/api.h"

namespace {

constexpr size_t kPrefix = 8;
constexpr size_t kTerminator = sizeof(OLECHAR);
// The count must fit the uint32 prefix together with the room around it.
constexpr uint64_t kMaxBytes = UINT32_MAX - kPrefix - kTerminator;

char* TextOf(void* block) { return static_cast<char*>(block) + kPrefix; }
void* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }

uint32_t ByteCount(BSTR text) {
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
  return bytes;
}

// A BSTR of `bytes` bytes copied from `source`, or zero-filled when it is
// null: by calloc, which need not touch the fresh pages of a large block, so
// a caller that fills the text itself writes it only once.
BSTR Allocate(const void* source, uint64_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  const size_t size = kPrefix + bytes + kTerminator;
  void* block = source != nullptr ? std::malloc(size) : std::calloc(1, size);
  if (block == nullptr) return nullptr;
  char* text = TextOf(block);
  const uint32_t count = static_cast<uint32_t>(bytes);
  std::memcpy(text - sizeof count, &count, sizeof count);
  if (source != nullptr) {
    std::memcpy(text, source, bytes);
    std::memset(text + bytes, 0, kTerminator);
  }
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

OLERT_EXTERN_C BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  uint64_t length = 0;
  while (text[length] != 0) ++length;
  return Allocate(text, length * sizeof(OLECHAR));
}

OLERT_EXTERN_C BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return Allocate(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

OLERT_EXTERN_C BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  return Allocate(bytes, length);
}

OLERT_EXTERN_C void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(BlockOf(text));
}

OLERT_EXTERN_C UINT SysStringLen(BSTR text) {
  return text != nullptr ? ByteCount(text) / sizeof(OLECHAR) : 0;
}

OLERT_EXTERN_C UINT SysStringByteLen(BSTR text) { return text != nullptr ? ByteCount(text) : 0; }
