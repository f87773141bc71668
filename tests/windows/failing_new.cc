// Linked into a test-only copy of OrvaMail.dll: the global operator new
// fails, as memory exhaustion would, for any request larger than the byte
// count in ORVAMAIL_TEST_ALLOCATION_LIMIT (no limit when it is unset), so
// that a test can make a member fail on purpose.
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::size_t AllocationLimit() {
  static const std::size_t limit = [] {
    const char* text = std::getenv("ORVAMAIL_TEST_ALLOCATION_LIMIT");
    return text == nullptr ? SIZE_MAX : static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
  }();
  return limit;
}

}  // namespace

void* operator new(std::size_t size) {
  if (size > AllocationLimit()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
