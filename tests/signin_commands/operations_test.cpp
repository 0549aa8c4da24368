// The blocking sign-in operations against a real gnome-keyring on a private session bus and a
// local HTTPS stand-in for the sign-in service. Runs under with_session_bus.sh keyring.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "signed_out_marker.hpp"
#include "signin/record_writing.hpp"
#include "signin/signout.hpp"
#include "signin_test_support.hpp"
#include "wall_clock.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using testing::CapturedStderr;
using testing::TempFolder;
using testing::TestServer;
using Answer = TestServer::Answer;
using nlohmann::json;

// The user id is spliced in as raw JSON, so the caller chooses its type: "\"user-2\"" gives a
// string and "7" gives a number. The refresh token is put between quotes here.
std::string session_body(const std::string& user_id_json, const std::string& refresh_token) {
  return R"({"user":{"id":)" + user_id_json + R"(},"token":"session-access","refreshToken":")" + refresh_token + "\"}";
}

// Built during static initialisation from the support header's inline strings, which are
// initialised first because their definitions come earlier in this translation unit.
const Answer kTicketOk{200, R"({"ticket":")" + testing::kTicket + "\"}"};
const Answer kSessionOk{200, session_body("\"user-2\"", testing::kNewRefresh)};

// The keyring entry and the server outlive a single test, so SetUp clears both. The delete must
// also report success when there is no entry, since several tests leave none behind.
class SigninOperations : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    server_->answer({});
    ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok());
  }
  static ClientSettings service() { return testing::settings_for(*server_); }
  // Folds the two layers of a result into one word: "true" or "false" for a success and its value,
  // otherwise the failure word. "false" is therefore still a success, as when a sign-out finds no
  // record.
  static std::string describe(const SigninResult<bool>& r) {
    return r ? (r.value() ? "true" : "false") : std::string(r.failure().word());
  }

};

TEST_F(SigninOperations, MintAndAdoptGiveOneWordPerOutcomeAndStoreOnlyOnSuccess) {
  enum class Op { mint, adopt };
  struct Case {
    std::string name;
    Op op;
    std::vector<std::pair<std::string, Answer>> answers;
    std::string expected;  // "true" or the failure word
    std::vector<std::string> paths;
  };
  const std::string ticket = "/api/sso/ticket", session = "/api/sso/client-session";
  // A mint asks for a ticket and then a session, while an adopt starts at the session; a failed
  // ticket step ends the mint with one request. Malformed replies differ from unusable values: a
  // numeric id 7 is a bad-reply, but the string "a.b" or the refresh token "short" gets past the
  // reply check and fails as no-vault when the record is to be stored. The 15-character ticket
  // "TICKET-01234567" is turned down, whereas the 23 characters of kTicket pass.
  const std::vector<Case> cases = {
      {"mint ok", Op::mint, {{ticket, kTicketOk}, {session, kSessionOk}}, "true", {ticket, session}},
      {"mint ticket 401", Op::mint, {{ticket, {401, ""}}}, "refused", {ticket}},
      {"mint ticket 403", Op::mint, {{ticket, {403, ""}}}, "refused", {ticket}},
      {"mint ticket 500", Op::mint, {{ticket, {500, ""}}}, "unavailable", {ticket}},
      {"mint ticket 404", Op::mint, {}, "unavailable", {ticket}},
      {"mint ticket {}", Op::mint, {{ticket, {200, "{}"}}}, "bad-reply", {ticket}},
      {"mint ticket of 15", Op::mint, {{ticket, {200, R"({"ticket":"TICKET-01234567"})"}}}, "bad-reply", {ticket}},
      {"mint ticket not JSON", Op::mint, {{ticket, {200, "ticket"}}}, "bad-reply", {ticket}},
      {"mint session 403", Op::mint, {{ticket, kTicketOk}, {session, {403, ""}}}, "refused", {ticket, session}},
      {"mint session id a number", Op::mint, {{ticket, kTicketOk}, {session, {200, session_body("7", testing::kNewRefresh)}}},
       "bad-reply", {ticket, session}},
      {"mint refresh token too short", Op::mint, {{ticket, kTicketOk}, {session, {200, session_body("\"u\"", "short")}}},
       "no-vault", {ticket, session}},
      {"mint user id with a dot", Op::mint, {{ticket, kTicketOk}, {session, {200, session_body("\"a.b\"", testing::kNewRefresh)}}},
       "no-vault", {ticket, session}},
      {"adopt ok", Op::adopt, {{ticket, kTicketOk}, {session, kSessionOk}}, "true", {session}},
      {"adopt session 401", Op::adopt, {{session, {401, ""}}}, "refused", {session}},
      {"adopt session 502", Op::adopt, {{session, {502, ""}}}, "unavailable", {session}},
      {"adopt session {}", Op::adopt, {{session, {200, "{}"}}}, "bad-reply", {session}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Each case starts from the old record, so a success has to replace it and a failure has to
    // leave it readable.
    ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
    // The paths checked below belong to this case alone, so setting the answers must also start a
    // new request list.
    server_->answer(c.answers);
    // Capturing starts after the record is stored, because the whole text is compared and an extra
    // line would fail the case.
    CapturedStderr log;
    const auto result = c.op == Op::mint ? mint_shared_record(folder.path(), " page-access ", service())
                                         : adopt_ticket(folder.path(), testing::kTicket, service());
    const std::string word = describe(result);
    EXPECT_EQ(word, c.expected);
    EXPECT_EQ(paths(), c.paths);
    const std::string op = c.op == Op::mint ? "mint: " : "adopt: ";
    EXPECT_EQ(log.text(), "[varni-signin] " + op + (c.expected == "true" ? "shared record written" : word) + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "device.lock")) << "the lock is given back";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "signed-out-at")) << "no marker for a sign-in";
    if (c.expected == "true") {
      auto record = read_shared_record_json(keyring_entry_names());
      // Two checks are needed: a read can succeed and still hold no record.
      ASSERT_TRUE(record.ok() && record.value());
      EXPECT_EQ(record.value()->user_id, "user-2");
      EXPECT_EQ(record.value()->refresh_token, testing::kNewRefresh);
      // "session-access" is the access token that session_body puts in the reply. The entry is
      // known to exist here, so the optional can be dereferenced.
      EXPECT_EQ(testing::stored_text()->find("session-access"), std::string::npos) << "the access token is not kept";
    } else {
      EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh) << "a failure leaves the record as it was";
    }
  }
}

TEST_F(SigninOperations, TheCredentialsGoOutAsThePageGaveThem) {
  TempFolder folder;
  server_->answer({{"/api/sso/ticket", kTicketOk}, {"/api/sso/client-session", kSessionOk}});
  ASSERT_TRUE(mint_shared_record(folder.path(), " page-access ", service()));
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Two spaces follow "Bearer": one separates the scheme, the other is the token's own first
  // character. Its trailing space is kept as well, so the blank check must not trim what is sent.
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "Bearer  page-access ");
  EXPECT_EQ(json::parse(requests[0].at("body").get<std::string>()), json({{"panel", "quva-desktop"}}));
  // The second request identifies itself by the ticket in its body and carries no access token.
  EXPECT_EQ(testing::header_of(requests[1], "Authorization"), std::nullopt);
  EXPECT_EQ(json::parse(requests[1].at("body").get<std::string>()), json({{"ticket", testing::kTicket}}));
  EXPECT_EQ(testing::header_of(requests[0], "User-Agent"), "VarniDesktop-Signin/0.1.0");
}

TEST_F(SigninOperations, ABlankCredentialIsRefusedBeforeAnyLockOrRequest) {
  struct Case {
    bool mint;
    std::string credential;
    std::string log;
  };
  const std::vector<Case> cases = {
      {true, "", "mint: bad-token"},
      {true, "   \t\n", "mint: bad-token"},
      {true, "\u00a0\u2003", "mint: bad-token"},  // Unicode white space too
      {false, "", "adopt: bad-ticket"},
      {false, " \u3000 ", "adopt: bad-ticket"},
  };
  // The answers would let a sign-in succeed, so a blank credential that slipped through would
  // show. They are set once, before the loop, so the final check covers the requests of all five
  // cases.
  server_->answer({{"/api/sso/ticket", kTicketOk}, {"/api/sso/client-session", kSessionOk}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log + " for '" + c.credential + "'");
    TempFolder folder;
    // This subfolder does not exist yet. Taking the lock would have to create it, so its absence
    // afterwards shows that the credential was checked first.
    const auto lock_folder = folder.path() / "signin";
    CapturedStderr log;
    const auto result = c.mint ? mint_shared_record(lock_folder, c.credential, service())
                               : adopt_ticket(lock_folder, c.credential, service());
    ASSERT_FALSE(result);
    EXPECT_EQ(log.text(), "[varni-signin] " + c.log + "\n");
    EXPECT_FALSE(std::filesystem::exists(lock_folder)) << "no lock was taken";
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SigninOperations, AHeldOrImpossibleLockIsBusy) {
  server_->answer({{"/api/sso/ticket", kTicketOk}, {"/api/sso/client-session", kSessionOk}});
  TempFolder folder;
  {
    testing::ForeignLock held(folder.path());
    const auto start = std::chrono::steady_clock::now();
    // The explicit async policy starts both calls at once; the default policy could defer each
    // until get() and make them wait in turn.
    auto mint = std::async(std::launch::async, [&] { return mint_shared_record(folder.path(), "access", service()); });
    auto adopt = std::async(std::launch::async, [&] { return adopt_ticket(folder.path(), testing::kTicket, service()); });
    EXPECT_EQ(describe(mint.get()), "busy");
    EXPECT_EQ(describe(adopt.get()), "busy");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that a held lock is waited for, about 3 s, before "busy" is given. The
    // upper bound holds because the two waits overlap; one after the other they would come to
    // about 6 s.
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 6s);
  }
  // A folder that cannot be made (its parent is a file) is reported the same way.
  std::ofstream(folder.path() / "file") << "x";
  // The foreign lock has been released at the end of the block above, so this "busy" comes from
  // the folder alone.
  EXPECT_EQ(describe(mint_shared_record(folder.path() / "file" / "signin", "access", service())), "busy");
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(testing::stored_text(), std::nullopt);
}

TEST_F(SigninOperations, ASlowServiceCannotKeepTheLockPastTheWorkLimit) {
  // Each reply keeps inside its own time-outs: the head after 7 s, then a body that trickles for
  // about 6 s. One after the other they would hold the lock past the 20 s of staleness.
  const auto slow = [](std::string body) { return Answer{200, std::move(body), 7000, 150}; };
  // By the figures above a reply takes about 13 s, so two in a row would need about 26 s. The time
  // limit therefore has to span both requests and not restart with the second.
  server_->answer({{"/api/sso/ticket", slow(kTicketOk.body)}, {"/api/sso/client-session", slow(kSessionOk.body)}});
  TempFolder folder;
  CapturedStderr log;
  const auto start = std::chrono::steady_clock::now();
  const auto result = mint_shared_record(folder.path(), "access", service());
  const auto took = std::chrono::steady_clock::now() - start;
  // Only the failure is asserted, not its word; describe() merely names the outcome if the mint
  // succeeds.
  EXPECT_FALSE(result) << describe(result);
  // The keyring's share is taken off the work limit, so the requests must stop while there is
  // still time left for storing. The extra 1500 ms is slack for the measurement.
  EXPECT_LT(took, kLockedWorkLimit - kKeyringLimit + 1500ms);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "device.lock"));
  EXPECT_EQ(testing::stored_text(), std::nullopt);
}

TEST_F(SigninOperations, SignOutEverywhere) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // the entry's text before
    // When false, the call is aimed at a port where nothing listens, so the test server sees no
    // request even though the record is still removed.
    bool reachable;
    // Says whether a valid record was found, not whether the entry went away: unreadable or
    // foreign texts are deleted too, yet reported as "no record".
    bool removed;
    bool revoke_sent;
  };
  const std::string record = [] {
    auto r = new_shared_record(testing::kUser, testing::kOldRefresh);
    return shared_record_to_json(*r);
  }();
  // The version 2 text does contain a refresh token, but it is not used for a revocation because
  // the text does not count as a record.
  const std::vector<Case> cases = {
      {"a valid record", record, true, true, true},
      {"a valid record, service down", record, false, true, false},
      {"no record", std::nullopt, true, false, false},
      {"a text that is no record", std::string("not a record"), true, false, false},
      {"a record of version 2", std::string(R"({"v":2,"user_id":"u","refresh_token":"old-refresh-token-0123456789"})"),
       true, false, false},
      {"a secret that is not text", std::string("{\"v\":1,\xff\xfe}"), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // With no text to store, the case relies on the one before it having left the entry empty,
    // which is checked below for each case.
    if (c.stored) {
      ASSERT_TRUE(testing::store_text(*c.stored));
    }
    server_->answer({{"/api/auth/logout", {401, ""}}});  // the reply does not matter
    // Taken before the call, so a marker stamped with the current time cannot be smaller.
    const std::int64_t before = now_millis();
    CapturedStderr log;
    const auto result = forget_shared_signin(folder.path(), c.reachable ? service() : testing::unreachable_settings(*server_));
    EXPECT_EQ(describe(result), c.removed ? "true" : "false");
    EXPECT_EQ(log.text(), std::string("[varni-signin] forget: ") + (c.removed ? "record removed" : "no record") + "\n");
    EXPECT_EQ(testing::stored_text(), std::nullopt) << "the entry is gone";
    EXPECT_GE(read_signed_out_at(folder.path()), before) << "the marker is written in every case";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "device.lock"));
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), c.revoke_sent ? 1u : 0u);
    if (c.revoke_sent) {
      EXPECT_EQ(requests[0].at("path"), "/api/auth/logout");
      // Compared as raw text, unlike the parsed bodies in the mint test, so the order of the keys
      // and the spacing count here.
      EXPECT_EQ(requests[0].at("body"), R"({"everywhere":true,"refreshToken":")" + testing::kOldRefresh + "\"}");
      EXPECT_EQ(testing::header_of(requests[0], "Authorization"), std::nullopt);
    }
  }
}

// A new stamp must exceed the stored one even when the clock is behind it. With a marker an hour
// ahead, say 5000 against a clock at 1000, the first sign-out writes 5001 and the second 5002;
// writing the clock's time would move the marker back.
TEST_F(SigninOperations, TheMarkerOnlyGrows) {
  TempFolder folder;
  const std::int64_t future = now_millis() + 3'600'000;
  testing::write_marker(folder.path(), std::to_string(future) + "\n");
  // This asserts success only. The keyring is empty here, so the value inside the result is false.
  ASSERT_TRUE(forget_shared_signin(folder.path(), service()));
  EXPECT_EQ(testing::read_file(folder.path() / "signed-out-at"), std::to_string(future + 1) + "\n");
  ASSERT_TRUE(forget_shared_signin(folder.path(), service()));
  EXPECT_EQ(read_signed_out_at(folder.path()), future + 2);
}

TEST_F(SigninOperations, TheNewStampIsHandedOverBeforeTheLockIsGivenBack) {
  TempFolder folder;
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  struct Heard {
    std::int64_t stamp;
    bool lock_held;
  };
  std::vector<Heard> heard;
  // The callback looks for the lock file at the moment it is called, since after the return the
  // lock is gone in any case.
  auto result = forget_shared_signin(folder.path(), service(), [&](std::int64_t stamp) {
    heard.push_back({stamp, std::filesystem::exists(folder.path() / "device.lock")});
  });
  ASSERT_TRUE(result);
  EXPECT_TRUE(result.value());
  // The stamp is reported exactly once, and it equals the one that can be read back from the
  // marker.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].stamp, read_signed_out_at(folder.path()));
  EXPECT_TRUE(heard[0].lock_held) << "another thread of this app could act on the marker first";

  // A sign-in folder that is a planted link: no lock, no marker, nothing handed over.
  heard.clear();
  TempFolder elsewhere;
  const auto foreign = elsewhere.path() / "signin";
  // The link leads to a real, usable folder, so being a link is the reason for the refusal.
  // Cleaning up the outer folder removes the link and not its target.
  std::filesystem::create_directory_symlink(folder.path(), foreign);
  EXPECT_EQ(describe(forget_shared_signin(foreign, service(), [&](std::int64_t stamp) {
              heard.push_back({stamp, true});
            })),
            "busy");
  EXPECT_TRUE(heard.empty());
}

TEST_F(SigninOperations, ABusySignOutTouchesNothing) {
  TempFolder folder;
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  // The lock is taken after the record is stored, as the helper writes straight to the keyring
  // without it. Being declared after the folder, it is also released before the folder is removed.
  testing::ForeignLock held(folder.path());
  CapturedStderr log;
  EXPECT_EQ(describe(forget_shared_signin(folder.path(), service())), "busy");
  EXPECT_EQ(log.text(), "[varni-signin] forget: busy\n");
  // The record, the marker and the service are checked separately, because a sign-out without the
  // lock must not do even a part of its work.
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "signed-out-at"));
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace varni::signin
