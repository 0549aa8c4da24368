/*
 * Runs a Python server as a child process and talks to it through files in a temporary folder. The
 * constructor starts the child and waits for a port number on its standard output. After that,
 * answer() places a script in the folder and requests() reads back the log found there. Since
 * answer() also deletes that log, requests have to be read before the next call to it.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varni::signin::testing {

TestServer::TestServer() {
  char pattern[] = "/tmp/varni-signin-server.XXXXXX";
  if (!::mkdtemp(pattern)) {
    ADD_FAILURE() << "no temporary folder";
    return;
  }
  folder_ = pattern;
  int out[2];
  // The close-on-exec flag rids the child of both pipe ends; the copy that dup2 makes as its
  // standard output does not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const std::string folder = folder_.string();
    ::execlp("python3", "python3", SIGNIN_TEST_SERVER, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The line may come in pieces, so it is gathered up to its line feed. The 200 ms poll lets the
  // deadline be checked while the child is silent.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Text that is empty or no number gives 0, which running() reports as not running.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) ADD_FAILURE() << "the test server did not start";
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting for the child to end keeps it from using the folder while that is removed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::string TestServer::base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string TestServer::ca_file() const { return (folder_ / "ca.pem").string(); }

void TestServer::answer(const std::vector<std::pair<std::string, Answer>>& answers) {
  nlohmann::json script = nlohmann::json::object();
  for (const auto& [path, a] : answers)
    script[path] = {{"status", a.status}, {"body", a.body}, {"head_delay_ms", a.head_delay_ms},
                    {"trickle_ms", a.trickle_ms}};
  // Written aside and renamed, so the server never reads half a script.
  std::ofstream(folder_ / "script.json.new") << script.dump();
  std::filesystem::rename(folder_ / "script.json.new", folder_ / "script.json");
  std::filesystem::remove(folder_ / "requests.jsonl");
}

std::vector<nlohmann::json> TestServer::requests() const {
  std::vector<nlohmann::json> out;
  // Without a log the first getline fails, and the result is an empty list.
  std::ifstream in(folder_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::optional<std::string> header_of(const nlohmann::json& request, std::string_view name) {
  for (const auto& pair : request.at("headers")) {
    const auto& key = pair.at(0).get_ref<const std::string&>();
    // A string_view need not end in NUL, so the sizes are compared first and the comparison is
    // bounded. Case is ignored, as HTTP header names require.
    if (key.size() == name.size() && ::strncasecmp(key.c_str(), name.data(), name.size()) == 0)
      return pair.at(1).get<std::string>();
  }
  return std::nullopt;
}

}  // namespace varni::signin::testing
