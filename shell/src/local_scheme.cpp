// The local page comes from the program's embedded files, never from the disk.
#include <webkit2/webkit2.h>

#include <string>

#include "core.hpp"

namespace shell::detail {
namespace {

struct Kind {
  const char* ext;
  const char* mime;
};

// Suffixes are compared with case, dot included, so "data.json" matches ".json" and not ".js",
// whatever the order here.
constexpr Kind kinds[] = {
    {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},
    {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
    {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
};

const char* mime_of(const std::string& path) {
  for (const auto& k : kinds)
    if (g_str_has_suffix(path.c_str(), k.ext)) return k.mime;
  return "application/octet-stream";
}

// `data` is the heap-held weak pointer made at registration. Once the app is gone, lock() gives
// null and the request ends as not found.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<std::weak_ptr<AppCore>*>(data);
  auto core = app->lock();
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // Assets are looked up without leading slashes: "/css/a.css" asks for "css/a.css", and "/"
  // becomes empty, then "index.html".
  std::string path = raw ? raw : "";
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  std::optional<std::string> body;
  if (core && core->context.asset) body = core->context.asset(path);
  if (!body) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // WebKit may read the stream after this function returns, so the body moves to the heap. The
  // GBytes points into that string without copying and deletes it with its last reference.
  auto* copy = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   mime_of(path));
  // The stream keeps its own reference to the bytes, and the request keeps the stream; only the
  // local references go here.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, std::shared_ptr<AppCore> app) {
  // The registration owns the weak pointer and deletes it through the last argument; a shared one
  // would keep the app alive.
  webkit_web_context_register_uri_scheme(
      context, local_scheme, serve, new std::weak_ptr<AppCore>(app),
      [](gpointer p) { delete static_cast<std::weak_ptr<AppCore>*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
}

}  // namespace shell::detail
