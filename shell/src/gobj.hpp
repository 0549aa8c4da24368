#pragma once
// A small owner for GObject references, so no path forgets an unref.
#include <glib-object.h>

#include <utility>

namespace shell::detail {

template <class T>
class GObj {
 public:
  GObj() = default;
  // Takes over a reference the caller owns.
  explicit GObj(T* p) : p_(p) {}
  static GObj ref(T* p) { return GObj(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  GObj(const GObj& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GObj(GObj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObj& operator=(GObj o) noexcept { std::swap(p_, o.p_); return *this; }
  ~GObj() { if (p_) g_object_unref(p_); }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace shell::detail
