// The URL module against the engine's own reading of the same texts: `new URL(text)` in a real
// web view. Needs a display.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "url.hpp"
#include "url_cases.hpp"

namespace {

using nlohmann::json;
using varni::testing::kEngineRefuses;
using varni::testing::kWebCases;

// Shared by the GTK callbacks through their data pointer. It lives on the stack of
// engine_readings, which stays in the main loop while they run. The answer stays empty after a
// script error or a timeout.
struct Evaluation {
  std::string script;
  std::optional<std::string> answer;
  GMainLoop* loop = nullptr;
};

// Quits the loop on success and on failure alike; otherwise a script error would leave the test
// waiting for the timeout.
void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    char* text = jsc_value_to_string(value);
    run->answer = text;
    g_free(text);
    g_object_unref(value);
  } else {
    ADD_FAILURE() << "the page's script failed: " << error->message;
    g_error_free(error);
  }
  g_main_loop_quit(run->loop);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal fires for several stages of a load, and the script must run once, after the last.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* run = static_cast<Evaluation*>(data);
  webkit_web_view_evaluate_javascript(view, run->script.c_str(), -1, nullptr, nullptr, nullptr, evaluated, run);
}

gboolean too_slow(gpointer data) {
  ADD_FAILURE() << "the web view gave no answer in time";
  g_main_loop_quit(static_cast<Evaluation*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// The engine's reading of each text: null where it refuses it, else [href, hostname, port].
json engine_readings(const json& texts) {
  // Static, so GTK is initialised once for the process although both tests call this function.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready) {
    ADD_FAILURE() << "no display";
    return json::array();
  }
  Evaluation run;
  // The JSON dump doubles as a JavaScript array literal, with quotes and control characters
  // already escaped. A refused text becomes null in its place, so answers keep the order of the
  // inputs.
  run.script = "JSON.stringify(" + texts.dump() + R"js(.map(a => {
      try { const u = new URL(a); return [u.href, u.hostname, u.port]; } catch (e) { return null; }
    }))
  )js";
  run.loop = g_main_loop_new(nullptr, FALSE);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), &run);
  // Loading starts after the signal is connected, so the finished event cannot be missed.
  webkit_web_view_load_html(view, "<!doctype html><title>reading</title>", "about:blank");
  const guint limit = g_timeout_add_seconds(90, too_slow, &run);
  g_main_loop_run(run.loop);
  g_source_remove(limit);
  gtk_widget_destroy(window);
  g_main_loop_unref(run.loop);
  // Without an answer the array is empty, and the callers' size check stops them before they index
  // into it.
  return run.answer ? json::parse(*run.answer) : json::array();
}

// Uses the same shape as the engine's answers: null for a refusal, and an empty string for a
// missing port, as URL.port gives.
json ours(const std::string& text) {
  const auto url = varni::url::parse(text);
  if (!url) return nullptr;
  return {url->href(), url->host, url->port ? std::to_string(*url->port) : ""};
}

bool dotted_quad(const std::string& host) {
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

TEST(UrlEngine, ReadsTheTableAlike) {
  json texts = json::array();
  for (const auto& c : kWebCases) texts.push_back(c.input);
  for (const char* text : kEngineRefuses) texts.push_back(text);
  const json engine = engine_readings(texts);
  ASSERT_EQ(engine.size(), texts.size());
  // The texts were queued with the readable cases first, so an index below the size of kWebCases
  // matches its row, and the rest must be null.
  for (size_t i = 0; i < std::size(kWebCases); ++i) {
    const auto& c = kWebCases[i];
    EXPECT_EQ(engine[i], json({c.href, c.host, c.port ? std::to_string(c.port) : ""})) << c.input;
  }
  for (size_t i = std::size(kWebCases); i < texts.size(); ++i)
    EXPECT_EQ(engine[i], nullptr) << texts[i];
}

// Every assigned code point outside ASCII, alone as a host and inside a label of the platform's
// domain: our host is the engine's, or we refuse the address. The only addresses we refuse that
// the engine takes are the ones it reads as an IPv4 number ("http://\u2460/" is 0.0.0.1).
TEST(UrlEngine, OneCodePointHostsAreTheEnginesOrRefused) {
  json texts = json::array();
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    // A surrogate has no valid UTF-8 form, and dumping such a string as JSON would throw.
    if (u_charType(c) == U_UNASSIGNED || u_charType(c) == U_SURROGATE) continue;
    char utf8[8];
    // g_unichar_to_utf8 writes no terminating NUL, so the string is built from the length it
    // returns, such as 2 for U+00E4.
    const std::string cp(utf8, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), utf8)));
    texts.push_back("http://" + cp + "/");
    texts.push_back("https://x" + cp + ".varni.io/");
  }
  const json engine = engine_readings(texts);
  ASSERT_EQ(engine.size(), texts.size());
  size_t same = 0, refused_by_both = 0, numbers = 0, wrong = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const json mine = ours(texts[i].get<std::string>());
    const json& theirs = engine[i];
    // The order of these branches matters: once both-null is taken, a null on our side means the
    // engine gave an array, so reading its host is valid.
    if (mine.is_null() && theirs.is_null()) {
      ++refused_by_both;
    } else if (mine.is_null() && dotted_quad(theirs[1].get<std::string>())) {
      ++numbers;
    } else if (!mine.is_null() && !theirs.is_null() && mine[1] == theirs[1]) {
      ++same;
    } else if (++wrong <= 20) {
      // Printing stops after twenty mismatches, but the count goes on and is checked after the
      // loop.
      ADD_FAILURE() << texts[i] << ": ours " << mine << ", the engine's " << theirs;
    }
  }
  EXPECT_EQ(wrong, 0u);
  std::printf("%zu addresses: %zu hosts the same, %zu refused by both, %zu numbers refused\n", texts.size(), same,
              refused_by_both, numbers);
}

}  // namespace
