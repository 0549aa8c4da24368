// The program's two sign-in switches, run as the real program with no display, on a private
// session bus with a fresh HOME and runtime folder: gnome-keyring ("keyring") or no Secret
// Service at all ("bare").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "signed_out_marker.hpp"
#include "signin_folder.hpp"
#include "signin_test_support.hpp"
#include "stopped_keyring.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using testing::ScopedVariable;

// A run cut off at its limit keeps status -1 and signal 0, which tells it apart from one that
// ended by a signal.
struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not end in time or was killed
  int signal = 0;    // the signal that ended it in time, if one did
  std::string out, err;
  std::chrono::milliseconds took{0};
};

// Runs the program with `args` and at most `limit`, collecting what it prints; `name` is what it
// is told its own name is. With `terminate_after`, sends it SIGTERM then, as a session that ends does.
ProgramRun run_program(const std::vector<std::string>& args, std::chrono::milliseconds limit = 15s,
                       const std::string& name = VARNI_SHELL_PROGRAM,
                       std::optional<std::chrono::milliseconds> terminate_after = std::nullopt) {
  int out[2], err[2];
  // The empty result has status -1, so a test that expects an exit status fails on it.
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    // The name goes in as argv[0], while execv below is given the real program's path. A test can
    // thus pass a switch as the program's own name.
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(VARNI_SHELL_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProgramRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // A stream ends only when each copy of its write end is closed, which is why the parent has just
  // closed its own two. The loop below counts streams, not the process: a descendant that kept one
  // open would hold the run until the limit.
  int open_streams = 2;
  bool to_terminate = terminate_after.has_value();
  const auto terminate_at = start + terminate_after.value_or(0ms);
  // Both streams are drained together. Reading one to its end first could leave the program
  // blocked on a full pipe for the other.
  while (open_streams > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (to_terminate && now >= terminate_at) {
      ::kill(pid, SIGTERM);
      // Cleared so that the signal is sent once and the next wait runs to the limit.
      to_terminate = false;
    }
    auto until = start + limit;
    // With a limit of 15 s and a SIGTERM due after 1 s, the first wait lasts at most 1000 ms, and
    // those after the signal share the remaining 14 s.
    if (to_terminate) until = std::min(until, terminate_at);
    // Rounded up, because a last fraction of a millisecond rounded down to 0 would make poll
    // return at once and the loop spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    // Has to come before poll: past the limit the time left could be negative, and poll takes a
    // negative timeout as waiting for ever.
    if (now >= start + limit) break;
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A writer that closes with nothing left to read may raise POLLHUP without POLLIN; the read
      // then gives 0 and the stream counts as ended.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll passes over negative descriptors, so the ended stream can keep its place in the
        // array.
        fds[i].fd = -1;
        --open_streams;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // Streams still open here mean the limit was reached. The program has to be killed before
  // waitpid, which has no limit of its own.
  if (open_streams > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (open_streams == 0 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // Skipped after a timeout, so the SIGKILL sent above is never reported as the program's own end.
  if (open_streams == 0 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::string show(const ProgramRun& r) {
  return "status " + std::to_string(r.status) + ", stdout '" + r.out + "', stderr '" + r.err + "'";
}

// Another app signs out "everywhere" over the network; only where no real host can be reached.
bool offline() {
  // Unset or any value but "1" counts as online, so the sign-out test is skipped unless the
  // environment states otherwise.
  const char* v = std::getenv("SIGNINCMD_OFFLINE");
  return v && std::string(v) == "1";
}

class CommandLineKeyring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok()); }
};

TEST_F(CommandLineKeyring, TheStateModeReportsTheMachinesSharedSignin) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::optional<std::string> switch_value;
    std::vector<std::string> args;
    std::string line;
    std::string program = VARNI_SHELL_PROGRAM;  // what it is told its own name is
  };
  // The dereference relies on the test user and token meeting the rules for a new record.
  const std::string valid = shared_record_to_json(*new_shared_record(testing::kUser, testing::kOldRefresh));
  // A damaged record counts as signed out but stays in the keyring. The switch at "0" does not
  // alter the report, and with both switches given the state mode wins although the other comes
  // first: the record must still be there afterwards. The last case puts the switch in argv[0]
  // only, so the program's own name counts as part of the list.
  const std::vector<Case> cases = {
      {"no record", std::nullopt, std::nullopt, {"--varni-signin-state"}, "shared sign-in: signed out\n"},
      {"a record", valid, std::nullopt, {"--varni-signin-state"}, "shared sign-in: signed in\n"},
      {"a damaged record", std::string("{\"v\":1"), std::nullopt, {"--varni-signin-state"}, "shared sign-in: signed out\n"},
      {"switched off", valid, std::string("0"), {"--varni-signin-state"}, "shared sign-in: signed in\n"},
      {"anywhere in the list", valid, std::nullopt, {"https://example.test/", "x", "--varni-signin-state"},
       "shared sign-in: signed in\n"},
      {"both switches", valid, std::nullopt, {"--varni-signout", "--varni-signin-state"}, "shared sign-in: signed in\n"},
      {"as the program's own name", valid, std::nullopt, {"https://example.test/"}, "shared sign-in: signed in\n",
       "--varni-signin-state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty keyring, since the one before may have left its record.
    ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok());
    if (c.stored) {
      ASSERT_TRUE(testing::store_text(*c.stored));
    }
    ScopedVariable sw("VARNI_SHARED_SIGNIN", c.switch_value);
    const ProgramRun r = run_program(c.args, 15s, c.program);
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out, c.line) << show(r);
    EXPECT_EQ(r.err, "") << show(r);
    EXPECT_EQ(testing::stored_text(), c.stored) << "the state mode changes nothing";
  }
  // Checked after all the cases, so it covers the one that also passes the sign-out switch.
  EXPECT_FALSE(std::filesystem::exists(signin_folder() / "signed-out-at"));
}

TEST_F(CommandLineKeyring, TheSignOutModeSignsOutEverywhere) {
  if (!offline()) GTEST_SKIP() << "needs a network namespace: the revoke request would go to the real host";
  ScopedVariable off("VARNI_SHARED_SIGNIN", "0");  // does not disable the mode
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  // No host can be reached here, so status 0 also shows that a revoke request that fails does not
  // hold up the removal of the record.
  ProgramRun r = run_program({"--varni-signout"});
  EXPECT_EQ(r.status, 0) << show(r);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n") << show(r);
  EXPECT_EQ(r.err, "") << show(r);
  EXPECT_EQ(testing::stored_text(), std::nullopt);
  const std::int64_t first = read_signed_out_at(signin_folder());
  EXPECT_GT(first, 0);

  r = run_program({"--varni-signout"});
  EXPECT_EQ(r.status, 0) << show(r);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n") << show(r);
  // The second run finds no record and must still move the marker on. Strictly greater matters, as
  // an equal value would look like the sign-out already seen.
  EXPECT_GT(read_signed_out_at(signin_folder()), first) << "every sign-out reaches the other apps";
}

TEST_F(CommandLineKeyring, ASignOutThatCannotGetTheLockFailsWithBusy) {
  // An earlier test may have left a marker in this folder, so the value is compared with itself
  // and not with 0.
  const std::int64_t before = read_signed_out_at(signin_folder());
  testing::ForeignLock held(signin_folder());
  const ProgramRun r = run_program({"--varni-signout"});
  EXPECT_EQ(r.status, 2) << show(r);
  EXPECT_EQ(r.out, "") << show(r);
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n") << show(r);
  // The lower bound shows that the program kept trying for about three seconds; one that gave up
  // at the first attempt would print the same text.
  EXPECT_GE(r.took, 2900ms);
  EXPECT_EQ(read_signed_out_at(signin_folder()), before) << "no marker without the lock";
}

TEST_F(CommandLineKeyring, AStoppedKeyringGivesBothModesTheirAnswerWithinTheBound) {
  // Stored before the keyring stops, because afterwards it could not answer.
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::StoppedKeyring stopped;
  ASSERT_TRUE(stopped.stopped());
  ProgramRun r = run_program({"--varni-signin-state"});
  EXPECT_EQ(r.status, 0) << show(r);
  // The record is there, but a keyring that gives no answer is reported like one without a record.
  EXPECT_EQ(r.out, "shared sign-in: signed out\n") << show(r);
  // The two seconds on top leave room for starting the program and ending it.
  EXPECT_LT(r.took, kKeyringLimit + 2s);

  r = run_program({"--varni-signout"});
  EXPECT_EQ(r.status, 2) << show(r);
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n") << show(r);
  EXPECT_LT(r.took, kKeyringLimit + 2s);
  EXPECT_FALSE(std::filesystem::exists(signin_folder() / "device.lock"));

  // Ended by its session while it holds the lock, the sign-out still gives the lock back.
  r = run_program({"--varni-signout"}, 15s, VARNI_SHELL_PROGRAM, 1s);
  // The program has to die of the signal itself, not exit with a status. The second given to it
  // falls inside the wait for the stopped keyring, so it is caught in the middle of its work.
  EXPECT_EQ(r.signal, SIGTERM) << show(r);
  EXPECT_EQ(r.out, "") << show(r);
  EXPECT_FALSE(std::filesystem::exists(signin_folder() / "device.lock"));
  // The keyring must run again before the next line can read it. That the token is still there
  // shows that neither sign-out removed it.
  stopped.resume();
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
}

TEST_F(CommandLineKeyring, ANearMissStartsTheDesktopShellInstead) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  // A value added, other capitals, a trailing space and a single dash: only the exact text of a
  // switch may count.
  for (const std::string arg : {"--varni-signin-state=1", "--Varni-Signout", "--varni-signout ", "-varni-signin-state"}) {
    const ProgramRun r = run_program({arg});
    // With no display the shell cannot start; what matters is that no sign-in mode ran.
    EXPECT_NE(r.status, 0) << arg << ": " << show(r);
    EXPECT_EQ(r.out.find("shared sign-in"), std::string::npos) << arg << ": " << show(r);
    // The shell's own error shows that the start went on to the desktop shell, which the missing
    // sign-in line alone would not.
    EXPECT_NE(r.err.find("error while running varni desktop shell"), std::string::npos) << arg << ": " << show(r);
  }
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
}

// Stands outside the fixture, whose SetUp needs a keyring that answers. A missing service gives
// the same words and status as a hung one.
TEST(CommandLineNoSecretService, StateSaysSignedOutAndSignOutFailsWithNoVault) {
  ProgramRun r = run_program({"--varni-signin-state"});
  EXPECT_EQ(r.status, 0) << show(r);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n") << show(r);
  r = run_program({"--varni-signout"});
  EXPECT_EQ(r.status, 2) << show(r);
  EXPECT_EQ(r.out, "") << show(r);
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n") << show(r);
  EXPECT_FALSE(std::filesystem::exists(signin_folder() / "signed-out-at"));
}

}  // namespace
}  // namespace varni::signin
