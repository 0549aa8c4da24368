#include "main/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace varni::process {
namespace {

// The spawn attributes and file actions, owned so that every exit path frees them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

enum class Group { same, own };

// Gives the child's pid, or the error number of a failed start.
int spawn(const Invocation& invocation, Group group, pid_t& pid) {
  SpawnSetup setup;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // The caller's threads may block signals or ignore SIGPIPE; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  if (group == Group::own) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr_, 0);
  }
  posix_spawnattr_setflags(&setup.attr_, flags);

  const int fds[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const Stream streams[] = {invocation.in, invocation.out, invocation.err};
  for (int i = 0; i < 3; ++i) {
    if (streams[i] != Stream::discard) continue;
    posix_spawn_file_actions_addopen(&setup.actions_, fds[i], "/dev/null",
                                     i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // A descriptor left open by mistake elsewhere (a lock file, a socket) must not live on in a
  // speech process for as long as it speaks.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
#endif

  std::vector<char*> argv;
  argv.reserve(invocation.args.size() + 2);
  argv.push_back(const_cast<char*>(invocation.program.c_str()));
  for (const auto& a : invocation.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(&pid, invocation.program.c_str(), &setup.actions_, &setup.attr_, argv.data(), environ);
}

std::string system_error_text(int error) { return std::system_category().message(error); }

enum class Reap { done, overran, lost };

// Reaps the child or gives up at the deadline. Lost: someone else reaped it (SIGCHLD ignored),
// so how it ended cannot be known.
Reap reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return Reap::done;
    if (r < 0 && errno != EINTR) return Reap::lost;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Reap::overran;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(8));
  }
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the program ends, which harms nothing else.
  }
}

}  // namespace

shell::Result<Outcome> run_bounded(const Invocation& invocation, std::chrono::milliseconds limit) {
  pid_t pid = 0;
  // Its own process group, so that an overrun also ends what a wrapper script started.
  if (int error = spawn(invocation, Group::own, pid); error != 0) return shell::fail(system_error_text(error));
  int status = 0;
  switch (reap_until(pid, std::chrono::steady_clock::now() + limit, status)) {
    case Reap::lost:
      return shell::fail(system_error_text(ECHILD));
    case Reap::overran:
      // SIGKILL: a stuck speech server has been seen to ignore SIGTERM.
      kill(-pid, SIGKILL);
      if (reap_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(1), status) == Reap::overran)
        reap_in_background(pid);
      return Outcome{Ending::overran, 0};
    case Reap::done:
      break;
  }
  if (WIFSIGNALED(status)) return Outcome{Ending::signalled, WTERMSIG(status)};
  return Outcome{Ending::exited, WEXITSTATUS(status)};
}

shell::Status start_detached(const Invocation& invocation) {
  pid_t pid = 0;
  if (int error = spawn(invocation, Group::same, pid); error != 0) return shell::fail(system_error_text(error));
  reap_in_background(pid);
  return {};
}

}  // namespace varni::process
