#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace varni::signin::testing {

// The python HTTPS stand-in for the sign-in service, run as a child process for a test suite.
class TestServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    int head_delay_ms = 0;
    int trickle_ms = 0;  // pause after each byte of the body
  };

  TestServer();  // fails the test (ADD_FAILURE) when the server does not come up in 20 s
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string base_address() const;
  std::string ca_file() const;

  // Replaces every answer and forgets the requests seen so far.
  void answer(const std::vector<std::pair<std::string, Answer>>& answers);
  // The requests received, oldest first: {"method", "path", "headers": [[name, value]...], "body"}.
  std::vector<nlohmann::json> requests() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Header value of a recorded request, or none.
std::optional<std::string> header_of(const nlohmann::json& request, std::string_view name);

}  // namespace varni::signin::testing
