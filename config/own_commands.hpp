#pragma once
// The program's own commands as pages call them, in the byte order of their names. Three of them
// have permissions but no command in the dispatcher; a new dispatcher command needs its row here
// before the capability can grant it.
#include <array>
#include <string_view>

namespace varni::config {

inline constexpr std::array<std::string_view, 20> own_commands{
    "quva_devtools",       "quva_private_window",      "quva_set_options",
    "tts_available",       "tts_speak",                "tts_stop",
    "varni_app_ready",     "varni_gate_open",          "varni_gate_show",
    "varni_open_app_window", "varni_open_window",      "varni_signin_forget",
    "varni_signin_forget_here", "varni_signin_mint",   "varni_signin_share",
    "varni_signin_state",  "varni_update_begin",       "varni_update_chunk",
    "varni_update_install", "varni_window_ctl",
};

}  // namespace varni::config
