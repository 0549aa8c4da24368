#pragma once
// A JavaScriptCore context for the fuzz targets, made anew every few thousand runs: the engine
// keeps what it compiled for each script it was given, and a fuzzer gives it a new one each run.
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "check.hpp"

namespace varni::fuzz {

// The whole text of a string value, NULs included (the engine's plain conversion stops at one).
inline std::string text_of(JSCValue* v) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  gsize n = 0;
  const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(p ? p : "", n);
  g_bytes_unref(bytes);
  return out;
}

class JsEngine {
 public:
  // `helpers` are function expressions, evaluated in each new context.
  explicit JsEngine(std::vector<const char*> helpers) : sources_(std::move(helpers)) {}

  // Call once at the start of a run.
  void next_run() {
    if (context_ && ++runs_ < 2000) return;
    drop();
    context_ = jsc_context_new();
    for (const char* source : sources_) {
      JSCValue* f = jsc_context_evaluate(context_, source, -1);
      if (!f || !jsc_value_is_function(f)) property_failed("helper script", source);
      helpers_.push_back(f);
    }
  }
  JSCContext* context() const { return context_; }
  JSCValue* helper(std::size_t i) const { return helpers_[i]; }

 private:
  void drop() {
    for (JSCValue* f : helpers_) g_object_unref(f);
    helpers_.clear();
    if (context_) g_object_unref(context_);
    context_ = nullptr;
    runs_ = 0;
  }

  std::vector<const char*> sources_;
  std::vector<JSCValue*> helpers_;
  JSCContext* context_ = nullptr;
  int runs_ = 0;
};

}  // namespace varni::fuzz
