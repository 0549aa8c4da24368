#pragma once
// Small owners for GLib and GObject references, so no path forgets an unref.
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

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

class GVar {
 public:
  GVar() = default;
  explicit GVar(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
  GVar(const GVar& o) : v_(o.v_ ? g_variant_ref(o.v_) : nullptr) {}
  GVar(GVar&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
  GVar& operator=(GVar o) noexcept { std::swap(v_, o.v_); return *this; }
  ~GVar() { if (v_) g_variant_unref(v_); }
  GVariant* get() const { return v_; }
  explicit operator bool() const { return v_ != nullptr; }

 private:
  GVariant* v_ = nullptr;
};

}  // namespace shell::detail
