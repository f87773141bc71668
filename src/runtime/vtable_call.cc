// The method is called through a function pointer of the shape
// HRESULT(void*, intptr_t, ...) with as many words as it has parameters.
//
// Why this is sound on the two ABIs the runtime supports, for methods whose
// parameters are all integers (8 to 64 bits) or pointers:
// - x86-64 System V: the first six integer-class arguments travel in rdi,
//   rsi, rdx, rcx, r8 and r9 in order, whatever their width, and the rest in
//   8-byte stack slots, the value in the low-addressed bytes. A callee reads
//   a narrower parameter from the low bits of its register or slot; clang's
//   callees also rely on the caller having extended 8- and 16-bit values to
//   32 bits, which a word extended to 64 bits satisfies.
// - AArch64 (AAPCS64): the first eight integer-class arguments travel in x0
//   to x7 in order and a narrower parameter is read from the low bits; the
//   interface pointer and at most six arguments always fit in registers.
// Both return a 32-bit result in eax / w0. Floating-point parameters (passed
// in vector registers) and structures passed by value would break this
// correspondence, which is why Invoke refuses members that have them.
#include "runtime/vtable_call.h"

#include <array>
#include <cassert>
#include <utility>

namespace olert::typelib {
namespace {

template <size_t>
using Word = intptr_t;

using Caller = HRESULT (*)(void* entry, void* instance, const intptr_t* args);

template <size_t... I>
HRESULT CallWithWords(void* entry, void* instance, const intptr_t* args,
                      std::index_sequence<I...>) {
  using Method = HRESULT (*)(void*, Word<I>...);
  return reinterpret_cast<Method>(entry)(instance, args[I]...);
}

template <size_t N>
HRESULT CallArity(void* entry, void* instance, const intptr_t* args) {
  return CallWithWords(entry, instance, args, std::make_index_sequence<N>());
}

template <size_t... N>
constexpr std::array<Caller, sizeof...(N)> MakeCallers(std::index_sequence<N...>) {
  return {&CallArity<N>...};
}

constexpr auto kCallers = MakeCallers(std::make_index_sequence<kMaxVtableArguments + 1>());

}  // namespace

HRESULT CallVtableSlot(void* instance, int slot, const intptr_t* args, size_t count) {
  assert(count <= kMaxVtableArguments);
  void* const* vtable = *static_cast<void* const* const*>(instance);
  return kCallers[count](vtable[slot], instance, args);
}

}  // namespace olert::typelib
