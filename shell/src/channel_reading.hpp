#pragma once
// The channel's readings of what a page sends, each callable on its own (the fuzz targets do).
#include <jsc/jsc.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core.hpp"

namespace shell::detail {

// A call's arguments as the page's JSON.stringify would give them.
nlohmann::json call_arguments(JSCValue* args);

// The caller that a message's header ("identity command") names, when its tag holds; `command`
// then gets what follows the identity.
std::optional<Caller> header_caller(const std::string& header, const std::string& secret, std::string& command);

}  // namespace shell::detail
