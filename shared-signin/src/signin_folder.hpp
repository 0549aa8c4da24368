#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <shell/result.hpp>

namespace varni::signin {

// Low half of the 64-bit FNV-1a hash; the platform's apps name the folder after it.
std::uint32_t folder_hash(std::string_view bytes);

// The folder that holds "signed-out-at" and "device.lock", worked out afresh on every call
// from VARNI_SIGNIN_DIR, XDG_RUNTIME_DIR, TMPDIR and HOME. Not created here.
std::filesystem::path signin_folder();

// The folder may have a name that anyone can guess in a temporary folder that every user can
// write to. It serves only when it is a real folder (not a link) owned by this user that no one
// else may write to; otherwise the failure says why.
shell::Status check_private_folder(const std::filesystem::path& folder);

// The same test for a folder already open: for a reader that followed a link to its folder,
// what counts is the folder that it reads from.
shell::Status check_private_folder(int folder_fd);

// Creates the folder with any missing parents, sets it to owner-only (a refusal is not an error
// in itself) and then checks it as above.
shell::Status make_private_folder(const std::filesystem::path& folder);

}  // namespace varni::signin
