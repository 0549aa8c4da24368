// The sign-in commands from real windows under Xvfb, with a real gnome-keyring and the local HTTPS
// stand-in for the sign-in service. Without a network the panel's page cannot load, but a window's
// current address is the one it was asked to show, which is what the own-page test reads.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <varni/build_settings.hpp>

#include "cookie_jar.hpp"
#include "main/panel.hpp"
#include "signed_out_marker.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin/signin_commands.hpp"
#include "signin/signout_watcher.hpp"
#include "signin_folder.hpp"
#include "stopped_keyring.hpp"
#include "window_harness.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ask;
using testing::CapturedStderr;
using testing::expect_error;
using testing::expect_value;
using testing::ScopedVariable;
using testing::signin_lines;
using testing::TempFolder;
using testing::TestServer;
using Answer = TestServer::Answer;

const std::string kHost = build::web_host;
// Same host as the panel but another path, so a window that later shows the panel's address must
// have been sent there.
const std::string kElsewhere = "https://" + kHost + "/app/elsewhere";

struct Request {
  std::string command;
  json args;
};
// Each entry carries arguments that are complete and of the right type, so when one is refused
// with "no" the reason is the caller.
const std::vector<Request> kOwnPageCommands = {
    {"varni_signin_mint", {{"access", "page-access"}}},
    {"varni_signin_share", {{"ticket", "TICKET-0123456789abcdef"}}},
    {"varni_signin_state", json::object()},
    {"varni_signin_forget_here", json::object()},
};

// Each test is its own process with its own screen, keyring and sign-in folder.
class SigninCommandsWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok()); }
  TempFolder folder_;
  // Built from folder_, so it has to be declared after it: members are initialised in order of
  // declaration.
  ScopedVariable dir_{"VARNI_SIGNIN_DIR", folder_.path().string()};
};

TEST_F(SigninCommandsWindow, OnlyTheOwnPageMayAskAndAForeignCallerChangesNothing) {
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  // An ASSERT that fails inside the second lambda leaves only that lambda; the checks after
  // run_windows still run.
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", panel_address());
        auto other = testing::open_window(app, "other", panel_address());
        // The second window shows the very address that the main window may ask from, which leaves
        // its name as the only ground for refusal.
        ASSERT_TRUE(testing::shows(other, panel_address()));
        CapturedStderr log;
        // Both switch values must give the same "no". Were the switch looked at first, the value
        // "0" would answer a foreign caller as it does the own page, with false and no error.
        for (const char* off : {"1", "0"}) {
          ScopedVariable sw("VARNI_SHARED_SIGNIN", off);
          for (const auto& r : kOwnPageCommands)
            expect_error(ask(app, other, r.command, r.args), "no", r.command + " from another window, switch " + off);
        }
        // One address has another host, the other the right host over plain http, so host and
        // scheme are each tested alone.
        for (const std::string& address :
             std::vector<std::string>{"https://elsewhere.test/app/zozuru", "http://" + kHost + "/app/zozuru"}) {
          (void)main.load_url(address);
          ASSERT_TRUE(testing::shows(main, address));
          for (const auto& r : kOwnPageCommands)
            expect_error(ask(app, main, r.command, r.args), "no", r.command + " from " + address);
        }
        // A call from no window, or with a bad argument, gets the channel's own error, not a word.
        auto expect_argument_error = [&](const testing::Answer& a, const std::string& key, const std::string& what) {
          // rfind with position 0 matches only at the start, so this is a prefix test. The words
          // after the key belong to the channel and are left open.
          EXPECT_TRUE(a.answered && !a.ok && a.error.rfind("invalid args `" + key + "`", 0) == 0)
              << what << ": " << a.describe();
        };
        // The missing window is itself reported as an invalid argument, under the key "window",
        // before any sign-in rule is applied.
        for (const auto& r : kOwnPageCommands)
          expect_argument_error(ask(app, std::nullopt, r.command, r.args), "window", r.command + " from no window");
        (void)main.load_url(panel_address());
        // Back on the own page first, or the wrong caller could be what refuses the bad arguments
        // below.
        ASSERT_TRUE(testing::shows(main, panel_address()));
        struct Bad {
          Request request;
          std::string key;
        };
        // The four cases are a key left out, a value of the wrong type, a null, and a key that
        // belongs to another command.
        for (const Bad& bad : {Bad{{"varni_signin_mint", json::object()}, "access"},
                               Bad{{"varni_signin_mint", {{"access", 5}}}, "access"},
                               Bad{{"varni_signin_share", {{"ticket", nullptr}}}, "ticket"},
                               Bad{{"varni_signin_share", {{"access", "a"}}}, "ticket"}})
          expect_argument_error(ask(app, main, bad.request.command, bad.request.args), bad.key,
                                bad.request.command + " " + bad.request.args.dump());
        // The log has been captured since before the first refusal, so this covers all of them: a
        // refused call leaves no sign-in line.
        EXPECT_EQ(signin_lines(log.text()), "");
      });
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "signed-out-at"));
}

TEST_F(SigninCommandsWindow, SwitchedOffTheCommandsTouchNothingButForgetHereStillClearsThisApp) {
  ScopedVariable off("VARNI_SHARED_SIGNIN", "0");
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        // Starts away from the panel for the move checked at the end. The calls below are answered
        // from here, so the own page is not tied to the panel's path.
        auto main = testing::open_window(app, "main", kElsewhere);
        ASSERT_TRUE(testing::shows(main, kElsewhere));
        CapturedStderr log;
        expect_value(ask(app, main, "varni_signin_mint", {{"access", "page-access"}}), false, "mint");
        expect_value(ask(app, main, "varni_signin_share", {{"ticket", "TICKET-0123456789abcdef"}}), false, "share");
        // A record is stored, yet the answer is signed out: while switched off, the state does not
        // tell what the keyring holds.
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", false}}, "state with a stored record");
        expect_value(ask(app, main, "varni_signin_forget"), false, "forget");
        EXPECT_EQ(signin_lines(log.text()), "");

        ASSERT_TRUE(testing::add_cookie(main, kHost));
        // Confirms the single cookie, since the wait for a count of 0 below would pass at once if
        // none had been stored.
        ASSERT_EQ(testing::cookie_count(main), 1);
        // False says that no shared record was removed. The cookies go all the same, as the log
        // line and the count show.
        expect_value(ask(app, main, "varni_signin_forget_here"), false, "forget here");
        EXPECT_EQ(signin_lines(log.text()), "[varni-signin] forget: this app clears its cookies now\n");
        // The answer may come before the cookies are gone, so the count is polled for up to five
        // seconds.
        EXPECT_TRUE(testing::wait_until([&] { return testing::cookie_count(main) == 0; }, 5s));
        EXPECT_TRUE(testing::shows(main, panel_address()));
      });
  EXPECT_EQ(testing::stored_refresh_token(), testing::kOldRefresh);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "signed-out-at"));
  // Without a lock file, the commands are shown to have stopped before the sign-in folder was
  // touched.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "device.lock"));
}

TEST_F(SigninCommandsWindow, TheOwnPageSignsInAndReadsTheState) {
  ScopedVariable on("VARNI_SHARED_SIGNIN", std::nullopt);
  TestServer server;
  ASSERT_TRUE(server.running());
  const auto service = testing::settings_for(server);
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", panel_address());
        ASSERT_TRUE(testing::shows(main, panel_address()));
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", false}}, "state, empty keyring");
        // The space in the user id breaks its rule while the token is valid, so the id alone makes
        // the record count as none.
        ASSERT_TRUE(testing::store_text(R"({"v":1,"user_id":"a b","refresh_token":"old-refresh-token-0123456789"})"));
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", false}}, "state, invalid record");
        // Reached through the dispatcher: a blank token is refused before any service is asked.
        expect_error(ask(app, main, "varni_signin_mint", {{"access", "  "}}), "bad-token", "blank access token");
        expect_error(ask(app, main, "varni_signin_share", {{"ticket", ""}}), "bad-ticket", "empty ticket");

        // Minting takes two steps: the first answer supplies a ticket, the second exchanges it for
        // a session whose refresh token is then stored.
        server.answer({{"/api/sso/ticket", {200, R"({"ticket":")" + testing::kTicket + "\"}"}},
                       {"/api/sso/client-session",
                        {200, R"({"user":{"id":"user-2"},"token":"t","refreshToken":")" + testing::kNewRefresh + "\"}"}}});
        // Called directly and not through ask(), because the test server's settings have to be
        // handed in as an argument.
        auto minted = signin_mint(main, "page-access", service);
        EXPECT_TRUE(minted.ok() && minted.value()) << (minted.ok() ? "false" : minted.error());
        EXPECT_EQ(testing::stored_refresh_token(), testing::kNewRefresh);
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", true}}, "state after mint");

        // This replaces the earlier answers, the ticket's included. Sharing brings its own ticket,
        // so the session address is the only one it needs.
        server.answer({{"/api/sso/client-session", {401, ""}}});
        auto refused = signin_share(main, testing::kTicket, service);
        EXPECT_TRUE(!refused.ok() && refused.error() == "refused");
        {
          // Held in a block of its own, so the lock lasts for this one call.
          testing::ForeignLock held(folder_.path());
          // The server would still answer 401, so "busy" in place of "refused" shows that the lock
          // is tried before the service is asked.
          auto busy = signin_share(main, testing::kTicket, service);
          EXPECT_TRUE(!busy.ok() && busy.error() == "busy");
        }
        EXPECT_EQ(testing::stored_refresh_token(), testing::kNewRefresh) << "failures keep the record";
      });
}

TEST_F(SigninCommandsWindow, AStoppedKeyringHoldsNeitherTheStateNorTheEventLoop) {
  ScopedVariable on("VARNI_SHARED_SIGNIN", std::nullopt);
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", panel_address());
        auto other = testing::open_window(app, "other", panel_address());
        ASSERT_TRUE(testing::shows(main, panel_address()));
        ASSERT_TRUE(testing::shows(other, panel_address()));
        // Shows that the record can be read while the keyring runs; without it the signed-out
        // answer later could have another cause.
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", true}}, "state, keyring running");

        // Its destructor lets the keyring go on, so an ASSERT that leaves early does not keep it
        // stopped.
        testing::StoppedKeyring stopped;
        ASSERT_TRUE(stopped.stopped());
        const auto start = std::chrono::steady_clock::now();
        // The call waits for the hung keyring on a thread of its own, which leaves this one free
        // to try the event loop meanwhile.
        auto state = std::async(std::launch::async, [&] { return ask(app, main, "varni_signin_state"); });
        // Meanwhile the event loop answers other calls at once.
        for (int i = 0; i < 5; ++i) {
          // Five pauses of 300 ms spread the calls over at least 1.5 s of the wait.
          std::this_thread::sleep_for(300ms);
          const auto asked = std::chrono::steady_clock::now();
          // From the other window the answer is "no" by the caller's name alone, without the
          // keyring, so a long delay would mean a blocked event loop.
          expect_error(ask(app, other, "varni_signin_state"), "no", "a call while the keyring hangs");
          EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        }
        expect_value(state.get(), json{{"signed_in", false}}, "state, keyring stopped");
        // Counted from before the thread started, so it bounds the whole wait and not just what
        // was left after the five calls.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kKeyringLimit + 2s);

        stopped.resume();
        // The same call works again at once, so a keyring that timed out must not be remembered as
        // missing.
        expect_value(ask(app, main, "varni_signin_state"), json{{"signed_in", true}}, "state, keyring running again");
      });
}

TEST_F(SigninCommandsWindow, ForgetHereSignsOutEverywhereWithoutWakingThisAppsWatcher) {
  ScopedVariable on("VARNI_SHARED_SIGNIN", std::nullopt);
  TestServer server;
  ASSERT_TRUE(server.running());
  const auto service = testing::settings_for(server);
  ASSERT_TRUE(testing::store_record(testing::kUser, testing::kOldRefresh));
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", kElsewhere);
        ASSERT_TRUE(testing::shows(main, kElsewhere));
        ASSERT_TRUE(testing::add_cookie(main, kHost));
        // The value is shared by the whole process. Starting from 0 makes sure that the equality
        // checked below was brought about by this sign-out.
        last_seen_signout().exchange(0);
        server.answer({{"/api/auth/logout", {200, "{}"}}});

        CapturedStderr log;
        auto removed = signin_forget_here(main, service);
        EXPECT_TRUE(removed.ok() && removed.value()) << (removed.ok() ? "false" : removed.error());
        // The order of the lines is part of the check: the shared record goes first, this app's
        // cookies after it.
        EXPECT_EQ(signin_lines(log.text()),
                  "[varni-signin] forget: record removed\n"
                  "[varni-signin] forget: this app clears its cookies now\n");
        EXPECT_EQ(testing::stored_text(), std::nullopt);
        const std::int64_t marker = read_signed_out_at(folder_.path());
        EXPECT_GT(marker, 0);
        // The sign-out has to note its own marker as seen. This equality is what keeps the watcher
        // from taking it for another app's.
        EXPECT_EQ(last_seen_signout().load(), marker);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_TRUE(testing::wait_until([&] { return testing::cookie_count(main) == 0; }, 5s));
        EXPECT_TRUE(testing::shows(main, panel_address()));

        // This app's own watcher lets that sign-out be ...
        EXPECT_TRUE(signout_watch_reaction(main, panel_address()));
        // Has to be checked before the plain forget below, because the captured log only grows.
        EXPECT_EQ(signin_lines(log.text()).find("signed out elsewhere"), std::string::npos);
        // ... but a plain forget is a sign-out like any other app's, and the watcher acts on it.
        auto plain = signin_forget(service);
        // False, because the record is already gone; the marker moves on even so.
        EXPECT_TRUE(plain.ok() && !plain.value());
        // The plain forget leaves the last seen value behind the marker, and that gap is what the
        // watcher reacts to.
        EXPECT_LT(last_seen_signout().load(), read_signed_out_at(folder_.path()));
        EXPECT_TRUE(signout_watch_reaction(main, panel_address()));
        // The reaction returns true in both situations, so only the log line tells whether the
        // watcher acted.
        EXPECT_NE(signin_lines(log.text()).find("signed out elsewhere"), std::string::npos);

        // A held lock: "busy", and this app's data stays.
        (void)main.load_url(kElsewhere);
        ASSERT_TRUE(testing::shows(main, kElsewhere));
        // The first sign-out emptied the cookies and moved the window, so both are set up again;
        // otherwise nothing could show that they stay.
        ASSERT_TRUE(testing::add_cookie(main, kHost));
        testing::ForeignLock held(folder_.path());
        auto busy = signin_forget_here(main, service);
        EXPECT_TRUE(!busy.ok() && busy.error() == "busy");
        EXPECT_EQ(testing::cookie_count(main), 1);
        // The lock failure must stop the command before the local clearing: a window sent to the
        // panel would mean that this app signed out alone.
        EXPECT_TRUE(testing::shows(main, kElsewhere));
      });
}

}  // namespace
}  // namespace varni::signin
