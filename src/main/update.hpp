#pragma once
// Self-update: the page announces an installer, feeds its bytes in base64 chunks, then asks
// for it to be installed. The installer is started only after its signature checks out, and
// the running program then ends so the new one can take its place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/process.hpp"
#include "main/update_slot.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

namespace varni::update {

inline constexpr const char* progress_event = "varni://update-progress";
inline constexpr std::size_t max_name_bytes = 128;

enum class Kind { windows_installer, appimage, package };

// The installer kind of a file name by its ending, letter case ignored.
std::optional<Kind> kind_of(std::string_view name);
// The file name to store the download under: only the last path piece, cleaned of every
// character that could matter to a path or a command line. Errors: "bad installer name",
// "unsupported installer kind".
shell::Result<std::string> installer_name(std::string_view filename);
// TMPDIR (else /tmp) joined with "varni-update".
std::filesystem::path download_folder();
// A path as reply text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};
// -1 without a total; else the rounded percentage, at most 100.
std::int32_t percent(std::uint64_t received, std::uint64_t total);
// The event's JSON text: {"received","total","percent"}, in that order.
std::string progress_payload(const UpdateProgress& progress);
// `update_progress_emit`: the progress event to every listening page.
shell::Status update_progress_emit(const shell::App& app, const UpdateProgress& progress);

// Starts a fresh download in `folder`, which only its owner may write in; gives the download
// file's path. Refused once an installer has started.
shell::Result<std::string> begin(UpdateSlot& slot, std::string_view filename, std::uint64_t total,
                                 const std::filesystem::path& folder);
// Appends one chunk; `progress` hears of it after the lock is released. Gives the bytes so far.
shell::Result<std::uint64_t> chunk(UpdateSlot& slot, std::string_view data,
                                   const std::function<void(const UpdateProgress&)>& progress);

// How a checked installer is started: process::start_detached in the program.
using Starter = std::function<shell::Status(const process::Invocation&)>;

struct Installer {
  std::string public_key;  // 64 hex digits; empty refuses every install
  Starter start;
  // Runs on a thread of its own `exit_delay` after a successful start.
  std::chrono::milliseconds exit_delay{900};
  std::function<void()> exit;
};

// The process that installs `path` of `kind`.
process::Invocation action(const std::filesystem::path& path, Kind kind);
// Checks the pending download and starts a private copy of the bytes that passed, which no one
// else can change, in a new folder of its own that no begin can name; gives the download's
// path. After a start, begin, chunk and install are refused for the rest of the program's life.
shell::Result<std::string> install(UpdateSlot& slot, const Installer& installer);

// The publisher key this build was made with.
std::string_view build_public_key();
// Ends the application with status 0; when the event loop is gone already, the process.
std::function<void()> exit_action(const shell::App& app);

// The commands as the dispatcher runs them, with the application's own update state.
shell::Result<std::string> begin_command(const shell::App& app, std::string_view filename, std::uint64_t total);
shell::Result<std::uint64_t> chunk_command(const shell::App& app, std::string_view data);
shell::Result<std::string> install_command(const shell::App& app, Starter start);

}  // namespace varni::update
