#pragma once
// What the web process extension and the shell agree on.
//
// Calls travel as script messages, the fastest path WebKit has from a page to the shell. Script
// message handlers do not say which frame called, so the extension hands every document its
// identity (frame id, document serial, whether it is the top frame, its address) with a tag: an
// HMAC under a secret the shell gives only to the extension. A page can send nothing but the
// identity its own document was given; the shell checks the tag before it believes any of it.
//
// A frame shows one document after another, and a delivery may be on its way while the frame
// moves on, so listeners belong to a document: each one is stored with the serial of the
// document that made it, each delivery carries that serial, and the extension hands a delivery
// only to the document whose serial it carries.
#include <glib.h>

#include <string>

namespace shell::protocol {

// The script message handler of the command channel: {h: document identity + command, a: args,
// b: true for a bytes payload}. The reply is the value's JSON text, or an error message.
inline constexpr const char* handler = "__varni_channel";

// Page to shell: a frame holds another document (frame id, is top frame, the new document's
// serial, 0 when the frame is gone). The frame's listeners of every other document go; for the
// top frame, every listener of the window that is not the new document's.
inline constexpr const char* frame_reset = "varni-frame-reset";
inline constexpr const char* frame_reset_format = "(tbt)";

// Shell to page: (event, payload JSON, [(frame id, document serial, listener id)]).
inline constexpr const char* event = "varni-event";
inline constexpr const char* event_format = "(ssa(ttt))";

// Shell to extension at start: (the tag secret, the page API scripts).
inline constexpr const char* init_format = "(sas)";

inline std::string identity_fields(const std::string& frame_id, const std::string& document,
                                   bool is_main) {
  return frame_id + "\n" + document + (is_main ? "\n1\n" : "\n0\n");
}

inline std::string frame_tag(const std::string& secret, const std::string& frame_id,
                             const std::string& document, bool is_main, const std::string& uri) {
  std::string text = identity_fields(frame_id, document, is_main) + uri;
  gchar* hex = g_compute_hmac_for_data(G_CHECKSUM_SHA256,
                                       reinterpret_cast<const guchar*>(secret.data()), secret.size(),
                                       reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out(hex, 32);  // 128 bits are plenty against guessing
  g_free(hex);
  return out;
}

// What a document carries: "frame id \n document \n 0|1 \n tag \n address \n", the command name
// follows it. WebKit's addresses hold no line feed; a document whose address did would get no
// identity.
inline std::string frame_identity(const std::string& secret, const std::string& frame_id,
                                  const std::string& document, bool is_main,
                                  const std::string& uri) {
  if (uri.find('\n') != std::string::npos) return {};
  return identity_fields(frame_id, document, is_main) +
         frame_tag(secret, frame_id, document, is_main, uri) + "\n" + uri + "\n";
}

}  // namespace shell::protocol
