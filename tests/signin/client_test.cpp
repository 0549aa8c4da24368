#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <varni/build_settings.hpp>

#include "net.hpp"
#include "signin_reply.hpp"
#include "signin_requests.hpp"
#include "test_server.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;
using testing::header_of;
using Answer = TestServer::Answer;

const std::string kTicket16 = "TICKET-012345678";

class SigninClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()); }

  // The product's settings aimed at the local server; short deadlines keep the slow cases quick.
  static SigninHttpClient client(std::chrono::milliseconds request = 8s, std::chrono::milliseconds body = 8s) {
    ClientSettings s = product_client_settings();
    s.base_address = server_->base_address();
    s.ca_file = server_->ca_file();
    s.request_timeout = request;
    s.body_timeout = body;
    return SigninHttpClient(s);
  }

  static TestServer* server_;
};

TestServer* SigninClientTest::server_ = nullptr;

std::string describe(const ServiceResult<std::string>& r) {
  return r ? "ticket " + r.value() : reply_failure_name(r.failure());
}

TEST_F(SigninClientTest, TicketReplies) {
  struct Case {
    Answer answer;
    std::string expected;  // the ticket, or the failure's name
  };
  const std::vector<Case> cases = {
      {{200, R"({"ticket":")" + kTicket16 + R"(","extra":1})"}, "ticket " + kTicket16},
      {{201, R"({"ticket":")" + kTicket16 + R"("})"}, "ticket " + kTicket16},
      {{200, R"({"ticket":"TICKET-01234567"})"}, "bad reply"},  // 15 bytes
      {{200, R"({"ticket":1234567890123456789})"}, "bad reply"},
      {{200, "{}"}, "bad reply"},
      {{200, "[]"}, "bad reply"},
      {{200, "not json"}, "bad reply"},
      {{200, R"({"ticket":")" + kTicket16 + std::string("\"}\0junk", 7)}, "bad reply"},
      {{204, ""}, "bad reply"},
      {{401, R"({"ticket":")" + kTicket16 + R"("})"}, "refused"},
      {{403, ""}, "refused"},
      {{404, ""}, "unreachable"},
      {{500, ""}, "unreachable"},
      {{302, ""}, "unreachable"},
  };
  auto c = client();
  for (const auto& test : cases) {
    server_->answer({{"/api/sso/ticket", test.answer}});
    EXPECT_EQ(describe(request_ticket(c, "access")), test.expected)
        << test.answer.status << " " << test.answer.body;
  }
}

TEST_F(SigninClientTest, TicketRequestAsTheServiceSeesIt) {
  server_->answer({{"/api/sso/ticket", {200, R"({"ticket":")" + kTicket16 + R"("})"}}});
  auto c = client();
  ASSERT_TRUE(request_ticket(c, "  acc.ess-TOKEN"));
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/api/sso/ticket");
  EXPECT_EQ(header_of(seen[0], "Authorization"), "Bearer   acc.ess-TOKEN");
  EXPECT_EQ(header_of(seen[0], "Content-Type"), "application/json");
  EXPECT_EQ(header_of(seen[0], "User-Agent"), "VarniDesktop-Signin/0.1.0");
  EXPECT_EQ(seen[0]["body"], R"({"panel":"quva-desktop"})");
}

TEST_F(SigninClientTest, TokenThatNoHeaderCanCarryIsNotSent) {
  server_->answer({{"/api/sso/ticket", {200, R"({"ticket":")" + kTicket16 + R"("})"}}});
  auto c = client();
  for (const std::string& token : {std::string("abc\r\nX-Injected: 1"), std::string("a\0b", 3), std::string("del\x7F")}) {
    auto r = request_ticket(c, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure(), ReplyFailure::unreachable);
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SigninClientTest, ClientSessionReplies) {
  struct Case {
    std::string body;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"user":{"id":"12345"},"token":"acc","refreshToken":"ref"})", true},
      {R"({"user":{"id":"12345"},"token":"","refreshToken":""})", true},
      {R"({"user":{"id":12345},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":""},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":"12345","token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":"1"},"refreshToken":"ref"})", false},
      {R"({"user":{"id":"1"},"token":"acc","refreshToken":null})", false},
      {R"({"token":"acc","refreshToken":"ref"})", false},
  };
  auto c = client();
  for (const auto& test : cases) {
    server_->answer({{"/api/sso/client-session", {200, test.body}}});
    auto r = request_client_session(c, kTicket16);
    ASSERT_EQ(r.ok(), test.accepted) << test.body;
    if (r) {
      EXPECT_EQ(r.value().user_id, "12345");
    } else {
      EXPECT_EQ(r.failure(), ReplyFailure::bad_reply) << test.body;
    }
  }
}

TEST_F(SigninClientTest, ClientSessionRequestAsTheServiceSeesIt) {
  server_->answer({{"/api/sso/client-session", {200, R"({"user":{"id":"u1"},"token":"acc","refreshToken":"ref"})"}}});
  auto c = client();
  auto r = request_client_session(c, "tick\"et\\");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().user_id, "u1");
  EXPECT_EQ(r.value().access_token, "acc");
  EXPECT_EQ(r.value().refresh_token, "ref");
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/api/sso/client-session");
  EXPECT_EQ(header_of(seen[0], "Authorization"), std::nullopt);
  EXPECT_EQ(seen[0]["body"], R"({"ticket":"tick\"et\\"})");
}

TEST_F(SigninClientTest, BodyThatTricklesPastTheDeadlineIsBadReply) {
  server_->answer({{"/api/sso/ticket", {200, R"({"ticket":")" + kTicket16 + R"("})", 0, 60}}});
  auto c = client(2s, 400ms);
  const auto start = std::chrono::steady_clock::now();
  auto r = request_ticket(c, "access");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure(), ReplyFailure::bad_reply);
  EXPECT_LT(took, 1500ms);
}

TEST_F(SigninClientTest, HeadThatNeverComesIsUnreachable) {
  server_->answer({{"/api/sso/ticket", {200, "{}", 3000}}});
  auto c = client(400ms, 8s);
  const auto start = std::chrono::steady_clock::now();
  auto r = request_ticket(c, "access");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure(), ReplyFailure::unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(SigninClientTest, ServerWithoutATrustedCertificateIsUnreachable) {
  server_->answer({{"/api/sso/ticket", {200, R"({"ticket":")" + kTicket16 + R"("})"}}});
  ClientSettings s = product_client_settings();
  s.base_address = server_->base_address();  // system CA bundle only
  SigninHttpClient c(s);
  auto r = request_ticket(c, "access");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure(), ReplyFailure::unreachable);
}

TEST(SigninClient, RefusedConnectionIsUnreachable) {
  // A port that was just free: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);

  ClientSettings s = product_client_settings();
  s.base_address = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  SigninHttpClient c(s);
  auto r = request_client_session(c, kTicket16);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure(), ReplyFailure::unreachable);
}

TEST_F(SigninClientTest, DiscardedReplyLeavesTheClientUsable) {
  server_->answer({{"/api/auth/logout", {200, R"({"ok":true})"}},
                   {"/api/sso/ticket", {200, R"({"ticket":")" + kTicket16 + R"("})"}}});
  auto c = client();
  auto reply = c.post_json("/api/auth/logout", R"({"everywhere":true})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status(), 200);
  discard_reply(std::move(reply.value()));
  EXPECT_TRUE(request_ticket(c, "access"));
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST(SigninClient, ProductSettings) {
  const ClientSettings s = product_client_settings();
  EXPECT_EQ(s.base_address, std::string("https://") + varni::build::web_host);
  EXPECT_EQ(s.user_agent, "VarniDesktop-Signin/0.1.0");
  EXPECT_EQ(s.connect_timeout, std::chrono::milliseconds(4000));
  EXPECT_EQ(s.request_timeout, 8s);
  EXPECT_EQ(s.body_timeout, 8s);
  EXPECT_TRUE(s.ca_file.empty());
  EXPECT_EQ(signin_http_client().base_address(), s.base_address);
}

}  // namespace
}  // namespace varni::signin
