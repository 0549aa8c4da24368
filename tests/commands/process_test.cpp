/*
 * Runs small shell scripts as child processes and checks how run_bounded and start_detached start
 * them, pass on arguments and streams, and report their end. A test makes its own FakeTools folder
 * and, unless it needs a missing program, installs a script there and launches it by bare name, so
 * that PATH leads to it. The script leaves its evidence in that folder, as recorded calls or small
 * files. What a finished script wrote can be read once run_bounded returns, while a detached one
 * has to be polled for.
 */
#include "main/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_tools.hpp"

namespace varni::process {
namespace {
using namespace std::chrono_literals;
using testing::FakeTools;
namespace fs = std::filesystem;

// Drops trailing newlines because the scripts write with echo. A file that cannot be opened reads
// as "", so a script that wrote nothing fails the comparison with the expected text.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(Process, ReportsHowTheProgramEnded) {
  struct Case { std::string body; Ending ending; int code; };
  // The meaning of code depends on ending: an exit status for exited, a signal number for
  // signalled. The shell that kills itself with -9 must therefore give 9, not the 137 that a shell
  // would report for it.
  const Case cases[] = {
      {"exit 0", Ending::exited, 0},
      {"exit 3", Ending::exited, 3},
      {"kill -9 $$", Ending::signalled, 9},
  };
  FakeTools tools;
  for (const auto& c : cases) {
    tools.install("tool", c.body);
    auto outcome = run_bounded(Invocation{"tool", {}}, 2s);
    ASSERT_TRUE(outcome.ok()) << c.body << ": " << outcome.error();
    EXPECT_EQ(outcome->ending, c.ending) << c.body;
    EXPECT_EQ(outcome->code, c.code) << c.body;
  }
}

TEST(Process, PassesEachArgumentAsOneArgumentWithoutAShell) {
  FakeTools tools;
  tools.install("tool");
  // A shell reading these would change them: "two words" would become two arguments, "*" and
  // "$HOME" would expand, and the empty one would vanish.
  const std::vector<std::string> args{"two words", "*", "$HOME", "; touch hacked", "", "-", "`id`"};
  ASSERT_TRUE(run_bounded(Invocation{"tool", args}, 2s).ok());
  auto calls = tools.calls();
  ASSERT_EQ(calls.size(), 1u);
  testing::Args expected{"tool"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(calls[0], expected);
  EXPECT_FALSE(fs::exists(tools.dir() / "hacked"));
}

TEST(Process, AMissingProgramGivesTheSystemsText) {
  FakeTools tools;
  auto outcome = run_bounded(Invocation{"no-such-tool-here", {}}, 2s);
  // A program that cannot be started is an error of the call itself, not an Ending, and both
  // launchers give the system's text for ENOENT.
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "No such file or directory");
  auto started = start_detached(Invocation{"no-such-tool-here", {}});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory");
}

TEST(Process, AnOverrunIsKilledWithWhatItStartedEvenWhenItIgnoresTerm) {
  FakeTools tools;
  auto dir = tools.dir().string();
  // An ignored signal stays ignored across exec, so the sleep ignores TERM as well and only KILL
  // ends either process. Both pids are written before the script waits, so that the test can look
  // for them later.
  tools.install("stuck", "trap '' TERM; echo $$ > '" + dir + "/stuck.pid'; /bin/sleep 30 & echo $! > '" + dir +
                             "/child.pid'; wait; wait");
  auto start = std::chrono::steady_clock::now();
  auto outcome = run_bounded(Invocation{"stuck", {}}, 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->ending, Ending::overran);
  EXPECT_FALSE(outcome->succeeded());
  // The bound leaves 1200 ms beyond the limit for the killing, yet lies far below the 30 s sleep.
  EXPECT_LT(took, 1500ms);
  int stuck = testing::read_pid(tools.dir() / "stuck.pid");
  int child = testing::read_pid(tools.dir() / "child.pid");
  ASSERT_GT(stuck, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(testing::wait_for([&] { return !testing::process_alive(stuck) && !testing::process_alive(child); }, 2s));
}

TEST(Process, DiscardsOrInheritsEachStream) {
  FakeTools tools;
  auto dir = tools.dir().string();
  // Read before any redirection of the script's own.
  tools.install("tool", "for fd in 0 1 2; do eval \"s$fd=\\$(readlink /proc/$$/fd/$fd)\"; done; "
                        "echo \"$s0\" > '" + dir + "/fd0'; echo \"$s1\" > '" + dir + "/fd1'; echo \"$s2\" > '" + dir + "/fd2'");
  // An inherited stream must lead to the same target as the test's own, so these links are read
  // first. The two runs below swap the modes, which follow the order stdin, stdout, stderr, so
  // each stream is seen both ways.
  std::string ours[3];
  for (int fd = 0; fd < 3; ++fd) {
    std::error_code ec;
    ours[fd] = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  }
  ASSERT_TRUE(run_bounded(Invocation{"tool", {}, Stream::inherit, Stream::discard, Stream::discard}, 2s).ok());
  EXPECT_EQ(slurp(tools.dir() / "fd0"), ours[0]);
  EXPECT_EQ(slurp(tools.dir() / "fd1"), "/dev/null");
  EXPECT_EQ(slurp(tools.dir() / "fd2"), "/dev/null");
  ASSERT_TRUE(run_bounded(Invocation{"tool", {}, Stream::discard, Stream::inherit, Stream::inherit}, 2s).ok());
  EXPECT_EQ(slurp(tools.dir() / "fd0"), "/dev/null");
  EXPECT_EQ(slurp(tools.dir() / "fd1"), ours[1]);
  EXPECT_EQ(slurp(tools.dir() / "fd2"), ours[2]);
}

TEST(Process, KeepsTheCallersOtherDescriptorsFromTheChild) {
  FakeTools tools;
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto dir = tools.dir().string();
  tools.install("tool", "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo open; else echo closed; fi > '" +
                            dir + "/seen'");
  ASSERT_TRUE(run_bounded(Invocation{"tool", {}}, 2s).ok());
  close(leaked);
  EXPECT_EQ(slurp(tools.dir() / "seen"), "closed");
}

TEST(Process, ADetachedProgramRunsOnAndIsReapedWhenItEnds) {
  FakeTools tools;
  auto dir = tools.dir().string();
  // The rename makes "pid" appear with its content complete, so the polling test cannot read a
  // half-written file. The sleep outlasts the 150 ms bound below, so a launcher that waited would
  // be noticed.
  tools.install("tool", "echo $$ > '" + dir + "/pid.tmp'; mv '" + dir + "/pid.tmp' '" + dir + "/pid'; /bin/sleep 0.2");
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_detached(Invocation{"tool", {"x"}}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms) << "start_detached must not wait";
  ASSERT_TRUE(testing::wait_for([&] { return fs::exists(tools.dir() / "pid"); }, 5s));
  int pid = testing::read_pid(tools.dir() / "pid");
  ASSERT_GT(pid, 0);
  // Reaped: not even a zombie entry is left.
  EXPECT_TRUE(testing::wait_for([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 5s));
}

}  // namespace
}  // namespace varni::process
