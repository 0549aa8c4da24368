// The start-up hand-off against a real gnome-keyring and the local HTTPS stand-in for the
// sign-in service. Runs under with_session_bus.sh keyring.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <varni/build_settings.hpp>

#include "signed_out_marker.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin/startup_handoff.hpp"
#include "signin_test_support.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using testing::CapturedStderr;
using testing::ScopedVariable;
using testing::TempFolder;
using testing::TestServer;
using Answer = TestServer::Answer;
using nlohmann::json;

const std::string kStart = std::string("https://") + build::web_host + "/app/zozuru?standalone=1&sv=1.0.0.14";
const std::string kRefresh = "/api/auth/refresh", kTicketPath = "/api/sso/ticket";
// The two tokens are checked apart: "fresh-access" must turn up as the bearer token of the ticket
// request, and kNewRefresh as what the keyring holds afterwards.
const Answer kRefreshOk{200, R"({"token":"fresh-access","refreshToken":")" + testing::kNewRefresh + "\"}"};
const Answer kTicketOk{200, R"({"ticket":")" + testing::kTicket + "\"}"};

// Gives each test a running server without prepared answers, a keyring without a record, a stamp
// of 0 and a marker folder of its own.
class StartupHandoff : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    server_->answer({});
    ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok());
    // The stamp belongs to the process, not to the fixture, so a value taken in an earlier test
    // would otherwise still be there.
    last_seen_signout().exchange(0);
  }
  static ClientSettings service() { return testing::settings_for(*server_); }

  // Must stay above dir_: members are built in the order of declaration, and dir_ reads this path
  // in its initializer.
  TempFolder folder_;
  ScopedVariable dir_{"VARNI_SIGNIN_DIR", folder_.path().string()};
  // With std::nullopt in place of a value the hand-off runs. The switched-off test lays " 0 " over
  // it.
  ScopedVariable on_{"VARNI_SHARED_SIGNIN", std::nullopt};
};

TEST_F(StartupHandoff, EveryFailureFallsBackToTheStartAddressWithItsWord) {
  // What the keyring must hold afterwards. renewed_record is the halfway case: the refresh
  // succeeded and the ticket did not, and the new refresh token must be kept all the same.
  enum class After { old_record, renewed_record, no_record };
  struct Case {
    std::string name;
    bool stored;
    std::vector<std::pair<std::string, Answer>> answers;
    std::string word;
    After after;
    // The requests expected, in order. A failed refresh must not be followed by a ticket request,
    // and an empty keyring must lead to no request at all, even though an answer is ready.
    std::vector<std::string> paths;
  };
  // 401 and 403 count as a refusal and cost the record, at the ticket step too, where the refresh
  // has only just succeeded. A 500 or an unusable body counts as "offline" and keeps the newest
  // token. An empty refreshToken has a word of its own, "no-vault", while a number in its place is
  // merely "offline".
  const std::vector<Case> cases = {
      {"empty keyring", false, {{kRefresh, kRefreshOk}}, "no-record", After::no_record, {}},
      {"refresh 401", true, {{kRefresh, {401, ""}}}, "refused", After::no_record, {kRefresh}},
      {"refresh 403", true, {{kRefresh, {403, ""}}}, "refused", After::no_record, {kRefresh}},
      {"refresh 500", true, {{kRefresh, {500, ""}}}, "offline", After::old_record, {kRefresh}},
      {"refresh not JSON", true, {{kRefresh, {200, "<html>"}}}, "offline", After::old_record, {kRefresh}},
      {"refreshToken a number", true, {{kRefresh, {200, R"({"token":"t","refreshToken":5})"}}}, "offline",
       After::old_record, {kRefresh}},
      {"no token", true, {{kRefresh, {200, R"({"refreshToken":"new-refresh-token-0123456789"})"}}}, "offline",
       After::old_record, {kRefresh}},
      {"refreshToken empty", true, {{kRefresh, {200, R"({"token":"t","refreshToken":""})"}}}, "no-vault",
       After::old_record, {kRefresh}},
      {"ticket refused", true, {{kRefresh, kRefreshOk}, {kTicketPath, {401, ""}}}, "refused", After::no_record,
       {kRefresh, kTicketPath}},
      {"ticket 500", true, {{kRefresh, kRefreshOk}, {kTicketPath, {500, ""}}}, "offline", After::renewed_record,
       {kRefresh, kTicketPath}},
      {"ticket too short", true, {{kRefresh, kRefreshOk}, {kTicketPath, {200, R"({"ticket":"short"})"}}}, "offline",
       After::renewed_record, {kRefresh, kTicketPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keyring is shared by the cases, and several of them leave a record behind that would
    // spoil "empty keyring" or a later comparison.
    ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok());
    if (c.stored) {
      ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
    }
    server_->answer(c.answers);
    // Capturing starts after the preparations, because the text is compared whole: one extra line
    // from elsewhere would fail the case.
    CapturedStderr log;
    EXPECT_EQ(startup_signin_handoff(kStart, service()), kStart);
    EXPECT_EQ(log.text(), "[varni-signin] start: own sign-in (" + c.word + ")\n");
    EXPECT_EQ(paths(), c.paths);
    const auto token = testing::stored_refresh_token();
    switch (c.after) {
      case After::old_record: EXPECT_EQ(token, testing::kOldRefresh); break;
      case After::renewed_record: EXPECT_EQ(token, testing::kNewRefresh); break;
      // Looks at the whole stored text instead of the token, so that an entry left behind without
      // a token does not pass for a deleted one.
      case After::no_record: EXPECT_EQ(testing::stored_text(), std::nullopt); break;
    }
    // The lock file has to be gone after every outcome, failures included.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "device.lock"));
  }
}

TEST_F(StartupHandoff, ARenewedRecordBecomesATicketHandOff) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::write_marker(folder_.path(), "1700000000123\n");
  server_->answer({{kRefresh, kRefreshOk}, {kTicketPath, kTicketOk}});
  CapturedStderr log;
  const std::string first = startup_signin_handoff(kStart, service());
  // The start address travels in "next" without scheme and host, percent-encoded so that its own
  // "&" cannot end the parameter: "?standalone=1&sv=" becomes "%3Fstandalone%3D1%26sv%3D".
  EXPECT_EQ(first, std::string("https://") + build::web_host + "/api/sso/session?ticket=" + testing::kTicket +
                       "&next=%2Fapp%2Fzozuru%3Fstandalone%3D1%26sv%3D1.0.0.14");
  EXPECT_EQ(log.text(), "[varni-signin] start: shared session \u2192 ticket hand-off\n");
  // The marker's number has become the stamp, without its line break.
  EXPECT_EQ(last_seen_signout().load(), 1700000000123);

  // Both checks are needed before the lines below: the read can fail, and it can also succeed with
  // no record.
  auto record = read_shared_record_json(keyring_entry_names());
  ASSERT_TRUE(record.ok() && record.value());
  EXPECT_EQ(record.value()->user_id, testing::kUser);
  EXPECT_EQ(record.value()->refresh_token, testing::kNewRefresh);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request proves itself by the old refresh token in its body and has no Authorization
  // header. The second carries the access token that the first one's answer brought.
  EXPECT_EQ(requests[0].at("body"), R"({"refreshToken":")" + testing::kOldRefresh + "\"}");
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), std::nullopt);
  EXPECT_EQ(testing::header_of(requests[1], "Authorization"), "Bearer fresh-access");
}

TEST_F(StartupHandoff, TheHandOffGoesOnToTheStartAddresssOwnPage) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  server_->answer({{kRefresh, kRefreshOk}, {kTicketPath, kTicketOk}});
  // Has a port, a doubled slash and a fragment. A "next" that began with "//app" would be read by
  // a browser as an address on a host named "app", so the expected value has a single slash, and
  // "#top" is encoded as "%23top" to stay inside the parameter.
  const std::string start = std::string("https://") + build::web_host + ":8443//app/other?x=1#top";
  CapturedStderr log;
  const std::string first = startup_signin_handoff(start, service());
  // If "&next=" is missing, find() gives npos and substr() throws, which fails the test as well.
  EXPECT_EQ(first.substr(first.find("&next=")), "&next=%2Fapp%2Fother%3Fx%3D1%23top");
}

TEST_F(StartupHandoff, SwitchedOffItDoesNothingButSaySo) {
  // The blanks around the 0 are deliberate: the switch must be recognised with them. Record,
  // marker and answers are all in place, so only the switch can explain that nothing happens.
  ScopedVariable off("VARNI_SHARED_SIGNIN", " 0 ");
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::write_marker(folder_.path(), "1700000000123\n");
  server_->answer({{kRefresh, kRefreshOk}, {kTicketPath, kTicketOk}});
  CapturedStderr log;
  EXPECT_EQ(startup_signin_handoff(kStart, service()), kStart);
  EXPECT_EQ(log.text(), "[varni-signin] start: off\n");
  // Still 0 although a marker exists: switched off, the hand-off does not even take the stamp.
  EXPECT_EQ(last_seen_signout().load(), 0);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "device.lock"));
}

TEST_F(StartupHandoff, AnotherAppHoldingTheLockMeansBusyWithoutTouchingTheKeyring) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::write_marker(folder_.path(), "1700000000999\n");
  server_->answer({{kRefresh, kRefreshOk}, {kTicketPath, kTicketOk}});
  testing::ForeignLock held(folder_.path());
  CapturedStderr log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(startup_signin_handoff(kStart, service()), kStart);
  // Only a lower bound: the hand-off must wait for the lock before it gives up, and a slow machine
  // may take longer. The steady clock is not moved by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  EXPECT_EQ(log.text(), "[varni-signin] start: own sign-in (busy)\n");
  EXPECT_EQ(last_seen_signout().load(), 1700000000999) << "the stamp is taken before the lock";
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "device.lock")) << "another app's lock is left alone";
}

// Else the watcher, reading the marker later, would take a sign-out from before this start for a
// new one and clear the session that the hand-off has just set.
TEST_F(StartupHandoff, TheStampIsTheMarkersValueAlsoInAnOpenOrALinkedFolder) {
  struct Case {
    std::string name;
    // Prepares the real folder, which already holds the marker, and returns the path to be put
    // into VARNI_SIGNIN_DIR. Only the link case uses the second folder.
    std::function<std::filesystem::path(const std::filesystem::path& real, const std::filesystem::path& elsewhere)>
        folder;
  };
  const std::vector<Case> cases = {
      {"a folder that the group may write to (made under umask 002)",
       [](const std::filesystem::path& real, const std::filesystem::path&) {
         ::chmod(real.c_str(), 0775);
         return real;
       }},
      {"a link to the folder",
       [](const std::filesystem::path& real, const std::filesystem::path& elsewhere) {
         std::filesystem::create_directory_symlink(real, elsewhere / "signin");
         return elsewhere / "signin";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder real, elsewhere;
    testing::write_marker(real.path(), "1700000000777\n");
    const auto folder = c.folder(real.path(), elsewhere.path());
    ScopedVariable dir("VARNI_SIGNIN_DIR", folder.string());
    // Without this the second case could pass on the stamp that the first one left, since both use
    // the same number.
    last_seen_signout().exchange(0);
    CapturedStderr log;
    // The keyring is empty here, so the start address comes back. What counts is that the stamp
    // has been taken anyway.
    EXPECT_EQ(startup_signin_handoff(kStart, service()), kStart);
    EXPECT_EQ(last_seen_signout().load(), 1700000000777);
    EXPECT_EQ(read_signed_out_at(folder), 1700000000777) << "the watcher reads the same value";
  }
}

TEST_F(StartupHandoff, AServiceThatIsDownKeepsTheRecord) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  CapturedStderr log;
  // No connection at all is treated like a 500: the word is "offline" and the old token stays for
  // a later start.
  EXPECT_EQ(startup_signin_handoff(kStart, testing::unreachable_settings(*server_)), kStart);
  EXPECT_EQ(log.text(), "[varni-signin] start: own sign-in (offline)\n");
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
}

}  // namespace
}  // namespace varni::signin
