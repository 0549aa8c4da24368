#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <shell/result.hpp>

#include "deadline.hpp"

namespace varni::signin {

struct ClientSettings {
  std::string base_address;  // "https://host[:port]", no trailing slash
  std::string ca_file;       // empty: the system's CA bundle
  std::string user_agent;    // empty: none
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: the library's own
  std::chrono::milliseconds request_timeout{8000};  // connect, send and the reply head
  std::chrono::milliseconds body_timeout{8000};     // reading the body, from the start of reading
  Deadline end_by = kNoDeadline;  // no request or body read goes on past this, whatever the time-outs
};

// The product's settings: the platform's web host, the system CA bundle, and the sign-in
// service's agent and time-outs (4 s connect, 8 s to the reply head, 8 s more for the body).
ClientSettings product_client_settings();

class SigninHttpClient;

// A reply whose status and head have arrived; its body is still on the wire until read.
class HttpReply {
 public:
  HttpReply(HttpReply&&) noexcept;
  HttpReply& operator=(HttpReply&&) noexcept;
  ~HttpReply();

  long status() const;
  // The whole body, or none when it is not complete within the client's body time-out or the
  // connection fails. Consumes the reply.
  std::optional<std::string> read_body() &&;

 private:
  friend class SigninHttpClient;
  struct Transfer;
  explicit HttpReply(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

// A blocking HTTPS client; its connections are reused for its own life only. One thread at a
// time: callers make a client per piece of work.
class SigninHttpClient {
 public:
  // Falls back to plain settings (no agent, no connect time-out, 30 s) when these cannot be
  // applied, and stops the program when even that fails.
  explicit SigninHttpClient(ClientSettings settings);
  SigninHttpClient(SigninHttpClient&&) noexcept;
  SigninHttpClient& operator=(SigninHttpClient&&) noexcept;
  ~SigninHttpClient();

  const std::string& base_address() const;
  const ClientSettings& settings() const;

  // POST of a JSON body to the base address followed by `path`. `bearer`, when given, goes in a
  // sensitive Authorization header that never appears in any diagnostic. Failure: nothing came
  // back (network, TLS, time-out, or a bearer that no header can carry), with a short text.
  shell::Result<HttpReply> post_json(std::string_view path, std::string_view body,
                                     std::optional<std::string_view> bearer = std::nullopt);

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// The client for the sign-in service with the product's settings.
SigninHttpClient signin_http_client();

// True when the text can stand in an HTTP header value (no control character but tab).
bool is_valid_header_value(std::string_view value);

}  // namespace varni::signin
