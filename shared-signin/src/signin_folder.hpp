#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varni::signin {

// Low half of the 64-bit FNV-1a hash; the platform's apps name the folder after it.
std::uint32_t folder_hash(std::string_view bytes);

// The folder that holds "signed-out-at" and "device.lock", worked out afresh on every call
// from VARNI_SIGNIN_DIR, XDG_RUNTIME_DIR, TMPDIR and HOME. Not created here.
std::filesystem::path signin_folder();

}  // namespace varni::signin
