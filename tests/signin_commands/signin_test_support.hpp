#pragma once
// Small fixtures shared by the sign-in command tests: environment, folders, standard error, and
// the shared record as the keyring holds it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "keyring_entry.hpp"
#include "net.hpp"
#include "shared_record.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace varni::signin::testing {

// Sets (or, with none, unsets) one environment variable and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/signincmd-test.XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Everything written to standard error (fd 2) between construction and text().
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    char pattern[] = "/tmp/signincmd-stderr.XXXXXX";
    file_fd_ = ::mkstemp(pattern);
    path_ = pattern;
    saved_fd_ = ::dup(STDERR_FILENO);
    ::dup2(file_fd_, STDERR_FILENO);
  }
  ~CapturedStderr() {
    restore();
    ::unlink(path_.c_str());
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // What was written so far; keeps capturing.
  std::string text() const {
    std::fflush(stderr);
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void restore() {
    if (saved_fd_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    ::close(file_fd_);
    saved_fd_ = -1;
  }

 private:
  std::string path_;
  int file_fd_ = -1;
  int saved_fd_ = -1;
};

// The product's client settings aimed at the local test service.
inline ClientSettings settings_for(const TestServer& server) {
  ClientSettings s = product_client_settings();
  s.base_address = server.base_address();
  s.ca_file = server.ca_file();
  return s;
}

// A service that nobody serves: the connection is refused at once.
inline ClientSettings unreachable_settings(const TestServer& server) {
  ClientSettings s = settings_for(server);
  s.base_address = "https://127.0.0.1:1";
  return s;
}

inline const std::string kUser = "user-1";
inline const std::string kOldRefresh = "old-refresh-token-0123456789";
inline const std::string kNewRefresh = "new-refresh-token-0123456789";
inline const std::string kTicket = "TICKET-0123456789abcdef";

inline bool store_record(const std::string& user, const std::string& refresh_token) {
  auto record = new_shared_record(user, refresh_token);
  return record && keyring_write(keyring_entry_names(), shared_record_to_json(*record)).ok();
}

inline bool store_text(const std::string& text) { return keyring_write(keyring_entry_names(), text).ok(); }

// The entry's secret as stored: none when there is no entry, "<error: ...>" when unreadable.
inline std::optional<std::string> stored_text() {
  auto entry = open_keyring_entry(keyring_entry_names());
  if (!entry) return "<error: " + entry.error() + ">";
  auto text = keyring_read(*entry);
  if (!text) return "<error: " + text.error() + ">";
  return text.value();
}

inline std::optional<std::string> stored_refresh_token() {
  auto record = read_shared_record_json(keyring_entry_names());
  if (!record || !record.value()) return std::nullopt;
  return record.value()->refresh_token;
}

inline void write_marker(const std::filesystem::path& folder, const std::string& text) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "signed-out-at") << text;
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Another app's device lock, held until destroyed: a fresh lock file, as a live holder keeps it.
class ForeignLock {
 public:
  explicit ForeignLock(const std::filesystem::path& folder) : path_(folder / "device.lock") {
    std::filesystem::create_directories(folder);
    std::ofstream(path_) << "999999\n";
  }
  ~ForeignLock() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

 private:
  std::filesystem::path path_;
};

// Only the sign-in diagnostics of a captured standard error, in order.
inline std::string signin_lines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("[varni-signin] ", 0) == 0) out += line + "\n";
    start = end + 1;
  }
  return out;
}

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One local sign-in service for a whole suite; each test says what it answers.
class ServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The paths the service was asked for, in order.
  static std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r.at("path"));
    return out;
  }
  inline static TestServer* server_ = nullptr;
};

}  // namespace varni::signin::testing
