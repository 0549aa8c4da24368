#include "json_text.hpp"

#include <nlohmann/json.hpp>

namespace varni::signin {
namespace {

std::string dump_string(std::string_view text, nlohmann::json::error_handler_t on_bad_utf8) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, on_bad_utf8);
}

}  // namespace

std::string json_text_value(std::string_view text) {
  return dump_string(text, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> strict_json_text_value(std::string_view text) {
  try {
    return dump_string(text, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace varni::signin
