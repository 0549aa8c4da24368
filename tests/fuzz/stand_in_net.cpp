// A stand-in for the HTTPS transport under the sign-in service client: the same interface,
// but each request is answered with the reply that the fuzz input sets, and recorded.
#include "stand_in_net.hpp"

namespace varni::signin {

struct HttpReply::Transfer {
  long status = 0;
  // An empty optional travels through read_body() unchanged, so a caller can tell a body that
  // never came from one that came empty.
  std::optional<std::string> body;
};

// Clients reach their settings through pool_. Moving a client empties its pointer, so
// base_address() and settings() must not be called on a moved-from client.
struct SigninHttpClient::Pool {
  ClientSettings settings;
};

HttpReply::HttpReply(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// The moves and the destructor are defaulted here, after Transfer is defined, because destroying a
// unique_ptr needs the complete type.
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;
long HttpReply::status() const { return transfer_->status; }
// Callable on an rvalue only, since it moves the text out: read the body once.
std::optional<std::string> HttpReply::read_body() && { return std::move(transfer_->body); }

ClientSettings product_client_settings() {
  ClientSettings s;
  s.base_address = "https://sign-in.stand-in";
  return s;
}

SigninHttpClient::SigninHttpClient(ClientSettings settings) : pool_(std::make_shared<Pool>()) {
  pool_->settings = std::move(settings);
}
SigninHttpClient::SigninHttpClient(SigninHttpClient&&) noexcept = default;
SigninHttpClient& SigninHttpClient::operator=(SigninHttpClient&&) noexcept = default;
SigninHttpClient::~SigninHttpClient() = default;
const std::string& SigninHttpClient::base_address() const { return pool_->settings.base_address; }
const ClientSettings& SigninHttpClient::settings() const { return pool_->settings; }

shell::Result<HttpReply> SigninHttpClient::post_json(std::string_view path, std::string_view body,
                                                     std::optional<std::string_view> bearer) {
  auto& s = stand_in::state();
  // Recorded before the reply is looked at, so a request that fails is listed too. The views are
  // copied because the record outlives the call.
  s.requests.push_back({std::string(path), std::string(body),
                        bearer ? std::optional<std::string>(*bearer) : std::nullopt});
  if (!s.reply) return shell::fail("stand-in: nothing came back");
  auto transfer = std::make_unique<HttpReply::Transfer>();
  transfer->status = s.reply->status;
  // Copied, not moved, so the same reply can answer later requests.
  transfer->body = s.reply->body;
  return HttpReply(std::move(transfer));
}

SigninHttpClient signin_http_client() { return SigninHttpClient(product_client_settings()); }

bool is_valid_header_value(std::string_view value) {
  // Unsigned matters: as a signed char, byte 0xC3 would be -61, below 0x20, and UTF-8 text would
  // be refused.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace varni::signin
