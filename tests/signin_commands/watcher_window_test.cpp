// The sign-out watcher on a real window under Xvfb, and the set-up step that installs it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <varni/build_settings.hpp>

#include "cookie_jar.hpp"
#include "main/panel.hpp"
#include "main/setup.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin/signout_watcher.hpp"
#include "window_harness.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using testing::CapturedStderr;
using testing::ScopedVariable;
using testing::signin_lines;
using testing::TempFolder;

const std::string kHost = build::web_host;
const std::string kStart = "https://" + kHost + "/app/zozuru?standalone=1&sv=1.0.0.14&from=test";
const std::string kElsewhere = "https://" + kHost + "/app/elsewhere";
// Compared with the whole of the captured sign-in lines, so it also shows that there was exactly
// one reaction.
const std::string kReacted =
    "[varni-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

class SignoutWatcher : public ::testing::Test {
 protected:
  void marker(const std::string& text) { testing::write_marker(folder_.path(), text); }
  // Leaves the Start address with a cookie set, as a signed-in panel would.
  static void signed_in_elsewhere(const shell::Window& window) {
    (void)window.load_url(kElsewhere);
    // The page must have come to rest before the cookie is added. A failed ASSERT leaves only this
    // helper, and the scenario that called it goes on.
    ASSERT_TRUE(testing::shows(window, kElsewhere));
    ASSERT_TRUE(testing::add_cookie(window, kHost));
  }
  TempFolder folder_;
  ScopedVariable dir_{"VARNI_SIGNIN_DIR", folder_.path().string()};
};

TEST_F(SignoutWatcher, ActsOnceOnAStrictlyNewerMarker) {
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", kStart);
        signed_in_elsewhere(main);
        CapturedStderr log;

        // A marker text and the stamp that the app has already seen.
        struct Case {
          std::string marker;
          std::int64_t seen;
        };
        // Equal, older, and unreadable markers leave the app alone.
        for (const Case& c : {Case{"1000\n", 1000}, Case{"999\n", 1000}, Case{"abc\n", 0}, Case{"", 0}}) {
          // The unreadable markers are paired with 0, the lowest stamp used here, so that reading
          // "abc" or an empty file as some positive number would show up as a reaction.
          last_seen_signout().exchange(c.seen);
          marker(c.marker);
          // True means that the window is still there, not that something was done. A window that
          // has gone gives false.
          EXPECT_TRUE(signout_watch_reaction(main, kStart)) << "marker '" << c.marker << "'";
          EXPECT_EQ(last_seen_signout().load(), c.seen);
        }
        EXPECT_EQ(signin_lines(log.text()), "");
        // The cookie and the page are checked once for all four markers, as any single reaction
        // would have removed the one and replaced the other.
        EXPECT_EQ(testing::cookie_count(main), 1);
        EXPECT_TRUE(testing::shows(main, kElsewhere));

        last_seen_signout().exchange(1000);
        marker("1001\n");
        EXPECT_TRUE(signout_watch_reaction(main, kStart));
        // 1001 is above 1000, so the stamp moves up with the reaction. That is why the next call,
        // with the same marker, finds an equal value and does nothing.
        EXPECT_EQ(last_seen_signout().load(), 1001);
        EXPECT_EQ(signin_lines(log.text()), kReacted);
        // Polled for up to 5 seconds, because the cookies need not be gone yet when the call
        // returns.
        EXPECT_TRUE(testing::wait_until([&] { return testing::cookie_count(main) == 0; }, 5s));
        EXPECT_TRUE(testing::shows(main, kStart));
        // The same stamp again: nothing more.
        EXPECT_TRUE(signout_watch_reaction(main, kStart));
        EXPECT_EQ(signin_lines(log.text()), kReacted);

        // A Start address that does not parse still clears the data but loads nothing.
        signed_in_elsewhere(main);
        // One above the stamp of 1001, otherwise the call would stop at the comparison and never
        // come to the bad address.
        marker("1002\n");
        EXPECT_TRUE(signout_watch_reaction(main, "not an address"));
        EXPECT_TRUE(testing::wait_until([&] { return testing::cookie_count(main) == 0; }, 5s));
        EXPECT_TRUE(testing::shows(main, kElsewhere));
      });
}

TEST_F(SignoutWatcher, TheFocusCallbackActsOnFocusGainedOnly) {
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        auto main = testing::open_window(app, "main", kStart);
        signed_in_elsewhere(main);
        // The handler is called directly, through the main thread, so no real change of focus is
        // needed under Xvfb.
        auto handler = watch_focus_handler(main, kStart);
        last_seen_signout().exchange(5);
        marker("6\n");
        CapturedStderr log;
        // A newer marker, 6 against 5, is already waiting, so only the kind of event can hold the
        // reaction back.
        for (auto event : {shell::WindowEvent::FocusLost, shell::WindowEvent::Destroyed})
          (void)shell::run_on_main_sync([&] { handler(event); });
        EXPECT_EQ(signin_lines(log.text()), "");
        // The ignored events must not raise the stamp, or the marker would no longer be newer when
        // the focus comes.
        EXPECT_EQ(last_seen_signout().load(), 5);
        (void)shell::run_on_main_sync([&] { handler(shell::WindowEvent::FocusGained); });
        EXPECT_EQ(signin_lines(log.text()), kReacted);
        EXPECT_TRUE(testing::shows(main, kStart));
      });
}

TEST_F(SignoutWatcher, TheThreadWatchesUntilTheWindowHasGone) {
  testing::run_windows(
      [](const shell::App&) -> shell::Status { return {}; },
      [&](const shell::App& app) {
        // Keeps the event loop alive once the main window has closed.
        auto keeper = testing::open_window(app, "keeper", "about:blank");
        auto main = testing::open_window(app, "main", kStart);
        signed_in_elsewhere(main);
        last_seen_signout().exchange(10);
        marker("10\n");
        CapturedStderr log;
        // Written by the watcher thread and read by the scenario's thread, hence atomic.
        std::atomic<bool> ended{false};
        std::thread watcher([&] {
          signout_watch_loop(main, kStart, 100ms);
          ended = true;
        });
        // About three rounds of the 100 ms interval, enough for a wrong reaction to an equal
        // marker to appear.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(signin_lines(log.text()), "") << "an unchanged marker";
        marker("11\n");
        EXPECT_TRUE(testing::wait_until([&] { return signin_lines(log.text()) == kReacted; }, 3s));
        EXPECT_TRUE(testing::shows(main, kStart));
        // A reaction does not end the loop; it goes on watching for later sign-outs.
        EXPECT_FALSE(ended.load());

        (void)main.close();
        // Checked before join(), which would block for good on a loop that does not end, so that
        // the failure is at least recorded with its reason.
        EXPECT_TRUE(testing::wait_until([&] { return ended.load(); }, 3s)) << "the thread ends with the window";
        watcher.join();
        marker("12\n");
        // The marker is newer again, 12 against 11, yet the answer is false because there is no
        // window left to act on.
        EXPECT_FALSE(signout_watch_reaction(main, kStart)) << "a gone window";
      });
}

// The set-up step with the product's own hand-off (an empty keyring, so no service is asked).
void set_up_and_sign_out_elsewhere(bool switch_on, const std::filesystem::path& folder) {
  // The "0" is wrapped in std::optional because the two arms of the conditional need a common
  // type.
  ScopedVariable sw("VARNI_SHARED_SIGNIN", switch_on ? std::nullopt : std::optional<std::string>("0"));
  ASSERT_TRUE(keyring_delete(keyring_entry_names()).ok());
  testing::write_marker(folder, "1700000000000\n");
  // Begins before the run, since the start line is written in the set-up hook, ahead of the
  // scenario.
  CapturedStderr log;
  testing::run_windows(
      [](const shell::App& app) { return shell_setup(app, SetupData{"Varni test", kStart}); },
      [&](const shell::App& app) {
        auto main = app.window("main");
        ASSERT_TRUE(main.has_value());
        EXPECT_EQ(signin_lines(log.text()),
                  switch_on ? "[varni-signin] start: own sign-in (no-record)\n" : "[varni-signin] start: off\n");
        EXPECT_TRUE(testing::shows(*main, kStart)) << "the first address is the Start address";
        // The sign-out from before this start is not acted on.
        std::this_thread::sleep_for(1800ms);
        // With the switch on, the start has taken the marker's 1700000000000 as its stamp, so the
        // watcher finds an equal value and stays quiet.
        EXPECT_EQ(signin_lines(log.text()).find("signed out elsewhere"), std::string::npos);

        (void)main->load_url(kElsewhere);
        ASSERT_TRUE(testing::shows(*main, kElsewhere));
        // One more than the marker before, the smallest step that counts as a new sign-out.
        testing::write_marker(folder, "1700000000001\n");
        // With the switch off this uses up the full 3.5 seconds, as only waiting can show that
        // nothing reacts.
        const bool reacted = testing::wait_until(
            [&] { return signin_lines(log.text()).find("signed out elsewhere") != std::string::npos; }, 3500ms);
        EXPECT_EQ(reacted, switch_on);
        if (switch_on) EXPECT_TRUE(testing::shows(*main, kStart));
        else EXPECT_TRUE(testing::shows(*main, kElsewhere));
      });
}

TEST_F(SignoutWatcher, TheSetUpStepInstallsTheWatcherWithSharedSigninOn) { set_up_and_sign_out_elsewhere(true, folder_.path()); }

// The same steps with only the switch changed, which shows that the reaction in the test above
// comes from the installed watcher.
TEST_F(SignoutWatcher, TheSetUpStepInstallsNoWatcherWithSharedSigninOff) { set_up_and_sign_out_elsewhere(false, folder_.path()); }

}  // namespace
}  // namespace varni::signin
