// An interface reference that the command holds and releases once.
#ifndef ORVAMAIL_TOOLS_COM_REF_H_
#define ORVAMAIL_TOOLS_COM_REF_H_

#include <utility>

namespace orvamail::cli {

template <typename Interface>
class ComRef final {
 public:
  ComRef() = default;
  // Takes over a reference the caller already holds.
  explicit ComRef(Interface* held) : p_(held) {}
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Reset(); }

  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For out parameters: releases what is held and hands out the slot.
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

 private:
  Interface* p_ = nullptr;
};

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_COM_REF_H_
