#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <shell/result.hpp>

namespace varni::signin {

// The marker "signed-out-at" tells every app when the user last signed out everywhere:
// milliseconds since the epoch in decimal and a line feed. Its value only ever grows.

// White space around an optional sign and digits; none for anything else or out of range.
std::optional<std::int64_t> parse_signed_out_at(std::string_view text);

// 0 when there is no usable marker, also when the folder (itself, or where a link to it leads)
// is not this user's private folder, or the marker is a link or not a plain file of this user's.
std::int64_t read_signed_out_at(const std::filesystem::path& folder);

// The larger of now_millis and the stored value plus one, so that a later sign-out is always seen
// as newer, even with a clock that stands still or goes back.
std::int64_t next_signed_out_stamp(const std::filesystem::path& folder);

// Creates the folder if need be (owner-only) and replaces the marker with the next stamp. Gives the
// stamp, or the error text when the marker could not be written: the folder is not this user's
// private folder, the marker is a link, or the system's error (callers may go on regardless).
shell::Result<std::int64_t> write_signed_out_marker(const std::filesystem::path& folder);

}  // namespace varni::signin
