#include "net.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include <varni/build_settings.hpp>

namespace varni::signin {

namespace {

using Clock = std::chrono::steady_clock;

// Replies of the sign-in service are small; anything larger is not one of them.
constexpr std::size_t kMaxBody = 1 << 20;
constexpr std::chrono::milliseconds kPollStep{50};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ClientSettings fallback_settings(const ClientSettings& wanted) {
  ClientSettings plain;
  plain.base_address = wanted.base_address;
  plain.ca_file = wanted.ca_file;
  plain.request_timeout = std::chrono::seconds(30);
  plain.body_timeout = std::chrono::seconds(30);
  plain.end_by = wanted.end_by;
  return plain;
}

bool apply_settings(CURL* easy, const ClientSettings& s) {
  bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  // A transfer given up during its name look-up would otherwise wait for the resolver's thread,
  // which answers only when the system's resolver does (10 s and more with silent name servers):
  // the thread is left to end by itself. A library without the option keeps its own way.
  (void)curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  if (!s.user_agent.empty()) ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, s.user_agent.c_str()) == CURLE_OK;
  if (s.connect_timeout)
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout->count())) ==
                   CURLE_OK;
  if (!s.ca_file.empty()) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, s.ca_file.c_str()) == CURLE_OK;
  return ok;
}

}  // namespace

struct ClientPoolState {
  ClientSettings settings;
  CURLM* multi = nullptr;
  ~ClientPoolState() {
    if (multi) curl_multi_cleanup(multi);
  }
};

struct SigninHttpClient::Pool : ClientPoolState {};

struct HttpReply::Transfer {
  std::shared_ptr<ClientPoolState> pool;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string received;
  long status = 0;
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) {
      curl_multi_remove_handle(pool->multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    // A blank line ends a head; the head of an interim (1xx) answer is not the reply's.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        t->status = code;
        t->head_done = true;
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->received.size() + size * count > kMaxBody) return 0;
    t->received.append(data, size * count);
    return size * count;
  }

  // Runs the client's transfers until `ready` or the deadline; false when the deadline came first.
  template <class Ready>
  bool drive(Clock::time_point deadline, Ready ready) {
    for (;;) {
      int running = 0;
      curl_multi_perform(pool->multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(pool->multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* owner = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
        if (owner) {
          owner->done = true;
          owner->result = msg->data.result;
        }
      }
      if (ready()) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      const auto step = std::min<Clock::duration>(deadline - now, kPollStep);
      const int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(step).count()) + 1;
      curl_multi_poll(pool->multi, nullptr, 0, wait_ms, nullptr);
    }
  }
};

HttpReply::HttpReply(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

long HttpReply::status() const { return transfer_->status; }

std::optional<std::string> HttpReply::read_body() && {
  auto transfer = std::move(transfer_);
  const auto deadline = within(transfer->pool->settings.body_timeout, transfer->pool->settings.end_by);
  if (!transfer->drive(deadline, [&] { return transfer->done; })) return std::nullopt;
  if (transfer->result != CURLE_OK) return std::nullopt;
  return std::move(transfer->received);
}

ClientSettings product_client_settings() {
  ClientSettings s;
  s.base_address = std::string("https://") + varni::build::web_host;
  s.user_agent = "VarniDesktop-Signin/0.1.0";
  s.connect_timeout = std::chrono::seconds(4);
  s.request_timeout = std::chrono::seconds(8);
  s.body_timeout = std::chrono::seconds(8);
  return s;
}

SigninHttpClient::SigninHttpClient(ClientSettings settings) : pool_(std::make_shared<Pool>()) {
  init_curl_once();
  pool_->multi = curl_multi_init();
  CURL* probe = curl_easy_init();
  if (!pool_->multi || !probe) {
    std::fputs("[varni-signin] cannot build an HTTP client\n", stderr);
    std::abort();
  }
  if (!apply_settings(probe, settings)) {
    settings = fallback_settings(settings);
    curl_easy_reset(probe);
    if (!apply_settings(probe, settings)) {
      std::fputs("[varni-signin] cannot build an HTTP client\n", stderr);
      std::abort();
    }
  }
  curl_easy_cleanup(probe);
  pool_->settings = std::move(settings);
}

SigninHttpClient::SigninHttpClient(SigninHttpClient&&) noexcept = default;
SigninHttpClient& SigninHttpClient::operator=(SigninHttpClient&&) noexcept = default;
SigninHttpClient::~SigninHttpClient() = default;

const std::string& SigninHttpClient::base_address() const { return pool_->settings.base_address; }
const ClientSettings& SigninHttpClient::settings() const { return pool_->settings; }

shell::Result<HttpReply> SigninHttpClient::post_json(std::string_view path, std::string_view body,
                                                     std::optional<std::string_view> bearer) {
  if (bearer && !is_valid_header_value(*bearer)) return shell::fail("the bearer cannot be sent in a header");
  const auto deadline = within(pool_->settings.request_timeout, pool_->settings.end_by);

  auto t = std::make_unique<HttpReply::Transfer>();
  t->pool = pool_;
  t->easy = curl_easy_init();
  if (!t->easy || !apply_settings(t->easy, pool_->settings)) return shell::fail("cannot set up the request");

  t->headers = curl_slist_append(t->headers, "Content-Type: application/json");
  t->headers = curl_slist_append(t->headers, "Expect:");
  if (bearer) {
    std::string authorization = "Authorization: Bearer ";
    authorization.append(*bearer);
    t->headers = curl_slist_append(t->headers, authorization.c_str());
    std::fill(authorization.begin(), authorization.end(), '\0');
  }
  const std::string url = pool_->settings.base_address + std::string(path);
  CURL* e = t->easy;
  const bool ready = t->headers && curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.data()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpReply::Transfer::on_header) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpReply::Transfer::on_body) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
                     curl_multi_add_handle(pool_->multi, e) == CURLM_OK;
  if (!ready) return shell::fail("cannot set up the request");

  HttpReply::Transfer* raw = t.get();
  if (!raw->drive(deadline, [raw] { return raw->head_done || raw->done; })) return shell::fail("request timed out");
  if (!raw->head_done) {
    if (raw->result == CURLE_OK) return shell::fail("no reply");
    return shell::fail(raw->error[0] ? raw->error : curl_easy_strerror(raw->result));
  }
  return HttpReply(std::move(t));
}

SigninHttpClient signin_http_client() { return SigninHttpClient(product_client_settings()); }

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace varni::signin
