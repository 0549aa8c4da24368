#include "main/update.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include <glib.h>

#include "main/base64.hpp"
#include "main/installer_check.hpp"
#include "main/unique_fd.hpp"

namespace varni::update {
namespace fs = std::filesystem;

namespace {

struct KindRow {
  std::string_view ending;
  Kind kind;
};

// Tried in this order.
constexpr KindRow kinds[] = {
    {".exe", Kind::windows_installer},
    {".msi", Kind::windows_installer},
    {".appimage", Kind::appimage},
    {".deb", Kind::package},
};

std::string system_text(int error) { return std::system_category().message(error); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

constexpr std::string_view already_started = "installer already started";

shell::Failure unsafe_folder(const fs::path& folder) { return shell::fail("unsafe download folder: " + path_text(folder)); }

// The folder itself, never what a link in its place leads to.
UniqueFd open_folder(const fs::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
bool link_or_not_folder(int error) { return error == ELOOP || error == ENOTDIR; }

// Anyone else who owns the folder or may write in it could plant or replace the download, or
// the copy that install starts.
shell::Status private_folder(const UniqueFd& dir, const fs::path& folder) {
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return shell::fail(system_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return unsafe_folder(folder);
  return {};
}

// The error number, or 0.
int write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// What install starts: the checked bytes, copied as they are hashed into a new file under the
// installer's own name, in a new folder inside the download folder. mkdir fails on a name that
// exists, and the folder's name begins with "." as no installer name can, so no begin of this
// or another instance can reach either, and only the owner may write in them. Removed again
// unless kept.
class PrivateCopy {
 public:
  explicit PrivateCopy(const UniqueFd& download_dir) : dir_(download_dir.get()) {}
  ~PrivateCopy() {
    if (kept_ || folder_name_.empty()) return;
    file_.close();
    // Left behind only if this fails; nothing ever names it, so it harms nothing.
    if (folder_) (void)::unlinkat(folder_.get(), name_.c_str(), 0);
    (void)::unlinkat(dir_, folder_name_.c_str(), AT_REMOVEDIR);
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // The error number, or 0.
  int create(const std::string& name) {
    name_ = name;
    for (int attempt = 0; attempt < 8 && folder_name_.empty(); ++attempt) {
      std::uint8_t random[8];
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return errno ? errno : EIO;
      static constexpr char digits[] = "0123456789abcdef";
      std::string candidate = ".install-";
      for (auto b : random) {
        candidate += digits[b >> 4];
        candidate += digits[b & 15];
      }
      if (::mkdirat(dir_, candidate.c_str(), 0755) == 0) folder_name_ = candidate;
      else if (errno != EEXIST) return errno;
    }
    if (folder_name_.empty()) return EEXIST;
    folder_ = UniqueFd(::openat(dir_, folder_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_) return errno;
    file_ = UniqueFd(::openat(folder_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file_ ? 0 : errno;
  }
  int write(const std::uint8_t* bytes, std::size_t size) { return write_all(file_.get(), bytes, size); }
  // Sets the mode (a failure is left to the start, which then says why the file cannot run) and
  // closes the file, which must be closed before it can be run.
  int finish(mode_t mode) {
    (void)::fchmod(file_.get(), mode);
    return file_.close();
  }
  fs::path path(const fs::path& download_folder) const { return download_folder / folder_name_ / name_; }
  void keep() { kept_ = true; }

 private:
  int dir_;
  std::string name_, folder_name_;
  UniqueFd folder_, file_;
  bool kept_ = false;
};

// Appends all of `bytes`, or nothing: a failed append is cut back so the file and `received`
// keep agreeing and the page can send the chunk again.
shell::Status append(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return shell::fail(system_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return shell::fail(system_text(e));
  }
  int error = write_all(fd, bytes.data(), bytes.size());
  // A cut-back that fails too leaves the install's size test to notice.
  if (error != 0) (void)!::ftruncate(fd, st.st_size);
  if (::close(fd) != 0 && error == 0) {
    error = errno;
    (void)!::truncate(path.c_str(), st.st_size);
  }
  if (error != 0) return shell::fail(system_text(error));
  return {};
}

std::shared_ptr<UpdateSlot> slot_of(const shell::App& app) {
  // Set-up registers the slot before any page runs; one made here is merely empty.
  app.manage(std::make_shared<UpdateSlot>());
  return app.state<UpdateSlot>();
}

}  // namespace

std::optional<Kind> kind_of(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  for (const auto& row : kinds)
    if (lower.ends_with(row.ending)) return row.kind;
  return std::nullopt;
}

shell::Result<std::string> installer_name(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string name;
  std::copy_if(last.begin(), last.end(), std::back_inserter(name), name_character);
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return shell::fail("bad installer name");
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > max_name_bytes) return shell::fail("bad installer name");
  if (!kind_of(name)) return shell::fail("unsupported installer kind");
  return name;
}

fs::path download_folder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR would put the download in whatever folder the program started in.
  // Installers are started by full path, so a relative TMPDIR is made absolute here.
  std::error_code ignored;
  return fs::absolute(fs::path(tmp && *tmp ? tmp : "/tmp"), ignored) / "varni-update";
}

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::int32_t percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double value = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(std::min(value, 100.0));
}

std::string progress_payload(const UpdateProgress& progress) {
  // Written straight out: it goes with every chunk.
  auto number = [](std::string& out, auto value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  std::string out;
  out.reserve(96);
  out += R"({"received":)";
  number(out, progress.received);
  out += R"(,"total":)";
  number(out, progress.total);
  out += R"(,"percent":)";
  number(out, progress.percent);
  out += '}';
  return out;
}

shell::Status update_progress_emit(const shell::App& app, const UpdateProgress& progress) {
  return app.emit_json(progress_event, progress_payload(progress));
}

shell::Result<std::string> begin(UpdateSlot& slot, std::string_view filename, std::uint64_t total,
                                 const fs::path& folder) {
  if (slot.closed()) return shell::fail(std::string(already_started));
  auto name = installer_name(filename);
  if (!name) return shell::fail(name.error());
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (ec) return shell::fail(ec.message());
  // Writable by its owner alone whatever the umask, or the check below would refuse it.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return shell::fail(system_text(errno));
  UniqueFd dir = open_folder(folder);
  if (!dir) return link_or_not_folder(errno) ? unsafe_folder(folder) : shell::fail(system_text(errno));
  if (auto safe = private_folder(dir, folder); !safe) return shell::fail(safe.error());
  fs::path path = folder / *name;
  int fd = ::openat(dir.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return shell::fail(system_text(errno));
  ::close(fd);
  return slot.with_pending([&](std::optional<PendingDownload>& pending) -> shell::Result<std::string> {
    pending = PendingDownload{path, total, 0};
    return path_text(path);
  });
}

shell::Result<std::uint64_t> chunk(UpdateSlot& slot, std::string_view data,
                                   const std::function<void(const UpdateProgress&)>& progress) {
  if (slot.closed()) return shell::fail(std::string(already_started));
  auto bytes = base64::decode_chunk(data);
  if (!bytes) return shell::fail(bytes.error());
  UpdateProgress now;
  auto received = slot.with_pending([&](std::optional<PendingDownload>& pending) -> shell::Result<std::uint64_t> {
    if (!pending) return shell::fail("no download in progress");
    if (auto written = append(pending->path, *bytes); !written) return shell::fail(written.error());
    pending->received += bytes->size();
    now = UpdateProgress{pending->received, pending->total, percent(pending->received, pending->total)};
    return pending->received;
  });
  if (received && progress) progress(now);
  return received;
}

process::Invocation action(const fs::path& path, Kind kind) {
  using process::Stream;
  switch (kind) {
    case Kind::windows_installer:
      return {path.string(), {"/S", "/UPDATE", "/R"}, Stream::inherit, Stream::discard, Stream::discard};
    case Kind::appimage:
      return {path.string(), {}, Stream::inherit, Stream::discard, Stream::discard};
    case Kind::package:
      break;
  }
  return {"xdg-open", {path.string()}, Stream::inherit, Stream::discard, Stream::discard};
}

shell::Result<std::string> install(UpdateSlot& slot, const Installer& installer) {
  // One start: the program is on its way out, and a second installer would race the first.
  if (slot.closed()) return shell::fail(std::string(already_started));
  auto copied = slot.with_pending([](std::optional<PendingDownload>& pending) -> shell::Result<PendingDownload> {
    if (!pending) return shell::fail("no download in progress");
    return *pending;
  });
  if (!copied) return shell::fail(copied.error());
  const PendingDownload& download = *copied;
  const fs::path folder = download.path.parent_path();
  const std::string name = download.path.filename().string();

  // From here on the folder is reached only through this descriptor, checked once it is open.
  UniqueFd dir = open_folder(folder);
  if (!dir) return link_or_not_folder(errno) ? unsafe_folder(folder) : shell::fail("incomplete download");
  if (auto safe = private_folder(dir, folder); !safe) return shell::fail(safe.error());
  // Non-blocking: a pipe in the download's place must not hold the main thread.
  UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
      static_cast<std::uint64_t>(st.st_size) != download.received)
    return shell::fail("incomplete download");
  if (download.total != 0 && download.total != download.received) return shell::fail("size mismatch");

  // The check and the copy read the download once, together; the download itself is left as
  // it came, so a page may send more chunks and try again after any failure.
  PrivateCopy copy(dir);
  int copy_error = copy.create(name);
  auto verified = installer_check::verify(
      file.get(), static_cast<std::uint64_t>(st.st_size), installer.public_key,
      [&](const std::uint8_t* bytes, std::size_t size) {
        if (copy_error == 0) copy_error = copy.write(bytes, size);
      });
  file.close();
  if (!verified) return shell::fail(verified.error());

  Kind kind = kind_of(name).value_or(Kind::package);
  if (copy_error == 0) copy_error = copy.finish(kind == Kind::appimage ? 0755 : 0644);
  if (copy_error != 0) return shell::fail("Failed to start installer: " + system_text(copy_error));
  shell::Status started = installer.start ? installer.start(action(copy.path(folder), kind))
                                          : shell::Status::fail("no way to start programs");
  if (!started) return shell::fail("Failed to start installer: " + started.error());
  copy.keep();
  slot.close();

  try {
    std::thread([delay = installer.exit_delay, exit = installer.exit] {
      std::this_thread::sleep_for(delay);
      if (exit) exit();
    }).detach();
  } catch (const std::system_error&) {
    // The installer is running already and must not meet the old program still in place.
    if (installer.exit) installer.exit();
  }
  return path_text(download.path);
}

std::function<void()> exit_action(const shell::App& app) {
  return [app] {
    if (app.exit(0)) return;
    std::fflush(nullptr);
    std::_Exit(0);
  };
}

shell::Result<std::string> begin_command(const shell::App& app, std::string_view filename, std::uint64_t total) {
  return begin(*slot_of(app), filename, total, download_folder());
}

shell::Result<std::uint64_t> chunk_command(const shell::App& app, std::string_view data) {
  return chunk(*slot_of(app), data, [&app](const UpdateProgress& progress) {
    // Progress is a courtesy to the page; the chunk is stored either way.
    (void)update_progress_emit(app, progress);
  });
}

shell::Result<std::string> install_command(const shell::App& app, Starter start) {
  Installer installer{std::string(build_public_key()), std::move(start), std::chrono::milliseconds(900),
                      exit_action(app)};
  return install(*slot_of(app), installer);
}

}  // namespace varni::update
