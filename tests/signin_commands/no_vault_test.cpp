// With no Secret Service on the session bus. Runs under with_session_bus.sh bare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varni/build_settings.hpp>

#include "signin/record_writing.hpp"
#include "signin/signout.hpp"
#include "signin/startup_handoff.hpp"
#include "signin_test_support.hpp"

namespace varni::signin {
namespace {

using testing::CapturedStderr;
using testing::ScopedVariable;
using testing::TempFolder;
using testing::TestServer;
using Answer = TestServer::Answer;

// gtest builds a new fixture object for each test, so every test gets its own folder, while the
// server is shared by the suite and gets its answers set again in SetUp.
class NoSecretService : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    // Every answer here is a success, so a failure in these tests comes from the missing keyring
    // and not from the service.
    server_->answer({
        {"/api/sso/ticket", {200, R"({"ticket":")" + testing::kTicket + "\"}"}},
        {"/api/sso/client-session",
         {200, R"({"user":{"id":"user-2"},"token":"t","refreshToken":")" + testing::kNewRefresh + "\"}"}},
        {"/api/auth/refresh", {200, R"({"token":"t","refreshToken":")" + testing::kNewRefresh + "\"}"}},
    });
  }
  TempFolder folder_;
};

TEST_F(NoSecretService, MintStillAsksTheServiceThenSaysNoVault) {
  CapturedStderr log;
  auto result = mint_shared_record(folder_.path(), "access", testing::settings_for(*server_));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().word(), "no-vault");
  EXPECT_EQ(log.text(), "[varni-signin] mint: no-vault\n");
  // Both requests are made, in this order, before the missing keyring ends the mint; the ticket
  // alone would not reach the storing step.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/sso/ticket", "/api/sso/client-session"}));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "device.lock"));
}

TEST_F(NoSecretService, ShareSaysNoVault) {
  auto result = adopt_ticket(folder_.path(), testing::kTicket, testing::settings_for(*server_));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().word(), "no-vault");
}

TEST_F(NoSecretService, ASignOutThatCannotReadTheKeyringTellsNoOtherApp) {
  CapturedStderr log;
  auto result = forget_shared_signin(folder_.path(), testing::settings_for(*server_));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().word(), "no-vault");
  EXPECT_EQ(log.text(), "[varni-signin] forget: no-vault\n");
  // Without a readable keyring the sign-out stops early: it writes no marker, gives the lock back
  // and sends no revocation.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "signed-out-at"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "device.lock"));
  EXPECT_TRUE(paths().empty());
}

TEST_F(NoSecretService, TheHandOffFallsBackWithNoVault) {
  ScopedVariable dir("VARNI_SIGNIN_DIR", folder_.path().string());
  // Unsetting the variable keeps a value from the caller's environment out of the test; the old
  // value returns at scope end.
  ScopedVariable on("VARNI_SHARED_SIGNIN", std::nullopt);
  const std::string start = std::string("https://") + build::web_host + "/app/zozuru";
  CapturedStderr log;
  // The fallback is the start address unchanged. The service would have answered with a ticket, so
  // the empty path list below shows that the keyring is consulted before any request.
  EXPECT_EQ(startup_signin_handoff(start, testing::settings_for(*server_)), start);
  EXPECT_EQ(log.text(), "[varni-signin] start: own sign-in (no-vault)\n");
  EXPECT_TRUE(paths().empty());
}

}  // namespace
}  // namespace varni::signin
