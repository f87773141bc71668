// One counted reference to an interface, released when the holder goes, so
// that every early return and exception gives back what it took.
#ifndef ORVAMAIL_AUTOMATION_COM_REF_H_
#define ORVAMAIL_AUTOMATION_COM_REF_H_

#include <utility>

namespace orvamail::automation {

template <typename Interface>
class ComRef final {
 public:
  ComRef() = default;
  // Takes over the caller's reference.
  explicit ComRef(Interface* held) : held_(held) {}
  ComRef(ComRef&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    std::swap(held_, other.held_);
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (held_ != nullptr) held_->Release();
  }

  Interface* get() const { return held_; }
  Interface* operator->() const { return held_; }
  explicit operator bool() const { return held_ != nullptr; }

  // For out parameters: gives back what is held and hands out the slot.
  Interface** out() {
    *this = ComRef();
    return &held_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }

  // Hands the reference over to the caller.
  Interface* release() { return std::exchange(held_, nullptr); }

 private:
  Interface* held_ = nullptr;
};

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_COM_REF_H_
