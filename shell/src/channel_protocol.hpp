#pragma once
// Messages between the web process extension and the shell. The extension fills in who called
// (the frame's own address, whether it is the top frame) from WebKit, never from the page.
namespace shell::protocol {

// Page to shell: (command, frame uri, is main frame, frame id, bytes payload, args JSON).
// The reply carries (ok, text): JSON of the value, or the error text.
inline constexpr const char* invoke = "varni-invoke";
inline constexpr const char* invoke_format = "(ssbtbs)";
inline constexpr const char* reply_format = "(bs)";

// Page to shell: a frame got a new document, so listeners of the old one go. (frame id, is main)
inline constexpr const char* frame_reset = "varni-frame-reset";
inline constexpr const char* frame_reset_format = "(tb)";

// Shell to page: (event, payload JSON, [(frame id, listener id)]).
inline constexpr const char* event = "varni-event";
inline constexpr const char* event_format = "(ssa(tt))";

// Shell to page: the run-time data handed to the extension at start: the page API scripts.
inline constexpr const char* init_format = "as";

}  // namespace shell::protocol
