/*
 * Serves the local page's files from a GLib resource linked into the program: the table wraps
 * lookup, which puts the path behind prefix and copies the bytes out.
 */
#include "config/assets.hpp"

#include <memory>

#include <gio/gio.h>

extern "C" GResource* varni_local_page_get_resource(void);

namespace varni::config {
namespace {

constexpr std::string_view prefix = "/io/varni/desktop/zozuru/local/";

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// "/index.html" and "index.html" find the same file; "" and "/" find none.
std::optional<std::string> lookup(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // The resource lookup would drop a final slash; "index.html/" is no file of the page.
  if (path.empty() || path.ends_with('/')) return std::nullopt;
  std::string full = std::string(prefix) + std::string(path);
  GError* raw_error = nullptr;
  std::unique_ptr<GBytes, BytesUnref> bytes(g_resource_lookup_data(
      varni_local_page_get_resource(), full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &raw_error));
  // Takes ownership at once, so that a failed lookup's error is freed on the early return.
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // An empty file may come with a null pointer; it yields an empty string, not none.
  return std::string(data ? data : "", size);
}

}  // namespace

AssetTable embedded_assets() { return AssetTable(lookup); }

}  // namespace varni::config
