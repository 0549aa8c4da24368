#pragma once
// What the web process extension and the shell agree on.
//
// Calls travel as script messages, the fastest path WebKit has from a page to the shell. Script
// message handlers do not say which frame called, so the extension hands every document its
// frame's identity (frame id, whether it is the top frame, its address) with a tag: an HMAC under
// a secret the shell gives only to the extension. A page can send nothing but the identity its
// own frame was given; the shell checks the tag before it believes any of it.
#include <glib.h>

#include <string>

namespace shell::protocol {

// The script message handler of the command channel: {h: frame identity + command, a: args,
// b: true for a bytes payload}. The reply is the value's JSON text, or an error message.
inline constexpr const char* handler = "__varni_channel";

// Page to shell: a frame got a new document, so listeners of the old one go. (frame id, is main)
inline constexpr const char* frame_reset = "varni-frame-reset";
inline constexpr const char* frame_reset_format = "(tb)";

// Shell to page: (event, payload JSON, [(frame id, listener id)]).
inline constexpr const char* event = "varni-event";
inline constexpr const char* event_format = "(ssa(tt))";

// Shell to extension at start: (the tag secret, the page API scripts).
inline constexpr const char* init_format = "(sas)";

inline std::string frame_tag(const std::string& secret, const std::string& frame_id, bool is_main,
                             const std::string& uri) {
  std::string text = frame_id + (is_main ? "\n1\n" : "\n0\n") + uri;
  gchar* hex = g_compute_hmac_for_data(G_CHECKSUM_SHA256,
                                       reinterpret_cast<const guchar*>(secret.data()), secret.size(),
                                       reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out(hex, 32);  // 128 bits are plenty against guessing
  g_free(hex);
  return out;
}

// What a frame carries: "frame id \n 0|1 \n tag \n address \n", the command name follows it.
// WebKit's addresses hold no line feed; a frame whose address did would get no identity.
inline std::string frame_identity(const std::string& secret, const std::string& frame_id,
                                  bool is_main, const std::string& uri) {
  if (uri.find('\n') != std::string::npos) return {};
  return frame_id + (is_main ? "\n1\n" : "\n0\n") + frame_tag(secret, frame_id, is_main, uri) + "\n" +
         uri + "\n";
}

}  // namespace shell::protocol
