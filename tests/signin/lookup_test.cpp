// A sign-in request whose host name look-up never gets an answer (a network whose name servers
// have gone quiet). Runs in private namespaces (netns-run) whose only name server is 127.0.0.1,
// where this test listens without answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net.hpp"
#include "signin_requests.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;

// A name server that takes every query and answers none.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool bound() const { return bound_; }
  // Whether any query came since the last call: each look-up sends several (A and AAAA, and
  // again), so all of them are taken.
  bool was_asked() const {
    char packet[512];
    bool asked = false;
    while (::recv(fd_, packet, sizeof packet, MSG_DONTWAIT) > 0) asked = true;
    return asked;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SigninLookUp, ALookUpThatIsNeverAnsweredEndsWithTheRequestsTime) {
  SilentNameServer names;
  ASSERT_TRUE(names.bound()) << "run this in the namespaces of netns-run";

  struct Case {
    const char* what;
    std::chrono::milliseconds request_timeout;
    std::chrono::milliseconds end_by;  // from the request's start; 0: none
  };
  const Case cases[] = {
      {"the request's own time-out", 1000ms, 0ms},
      {"the deadline of the work it is part of", 8000ms, 1000ms},
  };
  for (const Case& c : cases) {
    (void)names.was_asked();
    ClientSettings s = product_client_settings();
    s.base_address = "https://silent-names.test";
    s.request_timeout = c.request_timeout;
    const auto start = std::chrono::steady_clock::now();
    if (c.end_by > 0ms) s.end_by = start + c.end_by;
    SigninHttpClient client(s);
    auto r = request_ticket(client, "access");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.failure(), ReplyFailure::unreachable) << c.what;
    // The resolver would wait 10 s and more for the silent server; the request must not.
    EXPECT_LT(took, 2500ms) << c.what << ": "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(names.was_asked()) << c.what << ": the look-up did not reach the silent server";
  }
}

}  // namespace
}  // namespace varni::signin
