#include "main/dispatcher.hpp"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "shell/testing.hpp"

namespace varni {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;
using shell::testing::make_call;
using testing::Args;
using testing::FakeTools;

TEST(Dispatcher, NamesOutsideTheTableAreLeftForTheShell) {
  const std::string names[] = {"TTS_STOP",        "tts_stop ", " tts_stop",  "tts_sto",     "varni_update",
                               "tts_stop\n",      "",          "Tts_speak",  "quva_devtools",
                               "quva_set_options", "quva_private_window", std::string("tts_stop\0", 9)};
  for (const auto& name : names) {
    auto t = make_call(name, json::object());
    EXPECT_FALSE(command_dispatcher(t.call)) << "'" << name << "'";
    EXPECT_FALSE(t.reply->answered()) << "'" << name << "'";
  }
}

TEST(Dispatcher, BadArgumentsGetTheArgumentErrorAndRunNothing) {
  struct Case { std::string command; json args; std::string key; bool bytes = false; };
  const Case cases[] = {
      {"tts_speak", json::object(), "text"},
      {"tts_speak", {{"text", nullptr}}, "text"},
      {"tts_speak", {{"text", 5}}, "text"},
      {"tts_speak", {{"text", "hi"}, {"lang", 7}}, "lang"},
      {"tts_speak", {{"text", "hi"}, {"rate", "fast"}}, "rate"},
      // The first bad argument in the table's order is the one named.
      {"tts_speak", {{"lang", 7}, {"rate", "fast"}}, "text"},
      {"tts_speak", json::object(), "text", true},
      {"varni_open_app_window", json::object(), "url"},
      {"varni_open_app_window", {{"url", json::array()}}, "url"},
      {"varni_gate_open", json::object(), "window"},
      {"varni_gate_show", json::object(), "window"},
      {"varni_app_ready", json::object(), "window"},
  };
  FakeTools tools;
  tools.install_which();
  tools.install("spd-say");
  for (const auto& c : cases) {
    auto t = make_call(c.command, c.args, std::nullopt, std::nullopt, c.bytes);
    ASSERT_TRUE(command_dispatcher(t.call)) << c.command;
    ASSERT_TRUE(t.reply->answered()) << c.command << " must answer before returning";
    EXPECT_FALSE(t.reply->ok()) << c.command << " " << c.args;
    EXPECT_EQ(t.reply->error().rfind("invalid args `" + c.key + "`", 0), 0u)
        << c.command << " " << c.args << " gave: " << t.reply->error();
  }
  EXPECT_TRUE(tools.calls().empty()) << "no process may run on bad arguments";
}

TEST(Dispatcher, SpeechCommandsAnswerBeforeReturning) {
  FakeTools tools;
  tools.install_which();
  tools.install("spd-say");
  struct Case { std::string command; json args; json value; };
  const Case cases[] = {
      {"tts_available", json::object(), true},
      {"tts_stop", json::object(), nullptr},
      {"tts_speak", {{"text", "Hello you"}, {"lang", "en-GB"}, {"rate", 1.2}}, nullptr},
      {"tts_speak", {{"text", "Hi"}, {"lang", nullptr}, {"rate", nullptr}}, nullptr},
  };
  for (const auto& c : cases) {
    auto t = make_call(c.command, c.args);
    ASSERT_TRUE(command_dispatcher(t.call)) << c.command;
    ASSERT_TRUE(t.reply->answered()) << c.command;
    EXPECT_TRUE(t.reply->ok()) << c.command << ": " << t.reply->error();
    EXPECT_EQ(t.reply->value(), c.value) << c.command;
    EXPECT_EQ(t.reply->answers(), 1) << c.command;
  }
  auto heard = [&](const Args& call) {
    return testing::wait_for([&] {
      auto calls = tools.calls();
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    }, 5s);
  };
  EXPECT_TRUE(heard({"spd-say", "-r", "20", "-l", "en", "--", "Hello you"}));
  EXPECT_TRUE(heard({"spd-say", "-r", "0", "--", "Hi"}));
}

TEST(Dispatcher, SpeechFlagStaysFalseAfterTheToolIsInstalled) {
  FakeTools tools;
  tools.install_which();
  auto ask = [](const std::string& command, json args = json::object()) {
    auto t = make_call(command, std::move(args));
    EXPECT_TRUE(command_dispatcher(t.call));
    return std::pair{t.reply->ok() ? t.reply->value() : json(t.reply->error()), t.reply->ok()};
  };
  EXPECT_EQ(ask("tts_available"), (std::pair{json(false), true}));
  EXPECT_EQ(ask("tts_speak", {{"text", "Hello"}}), (std::pair{json("no tts backend"), false}));
  EXPECT_EQ(ask("tts_stop"), (std::pair{json(nullptr), true}));
  tools.install("spd-say");
  EXPECT_EQ(ask("tts_available"), (std::pair{json(false), true}));
  EXPECT_EQ(ask("tts_speak", {{"text", "Hello"}}), (std::pair{json(nullptr), true}));
}

// The tool takes its arguments as C strings: a NUL would silently cut what is spoken.
TEST(Dispatcher, SpeakRefusesANulInTextOrLanguageAndRunsNothing) {
  FakeTools tools;
  tools.install_which();
  tools.install("spd-say");
  const std::string text_error = "tts_speak: NUL character in text", lang_error = "tts_speak: NUL character in lang";
  struct Case { json args; std::string error; };
  const Case cases[] = {
      {{{"text", std::string("Hi\0there", 8)}}, text_error},
      {{{"text", std::string("\0", 1)}}, text_error},
      {{{"text", std::string("\0Hello", 6)}, {"lang", "en"}}, text_error},
      {{{"text", "Hello"}, {"lang", std::string("en\0-GB", 6)}}, lang_error},
      {{{"text", "Hello"}, {"lang", std::string("fa-IR\0", 6)}}, lang_error},
  };
  for (const auto& c : cases) {
    auto t = make_call("tts_speak", c.args);
    ASSERT_TRUE(command_dispatcher(t.call));
    ASSERT_TRUE(t.reply->answered());
    EXPECT_EQ(t.reply->ok() ? "spoken" : t.reply->error(), c.error) << c.args;
  }
  EXPECT_TRUE(tools.calls().empty()) << "not even the probe runs";
}

TEST(Dispatcher, OpenAppWindowRefusesWithTheExactTexts) {
  struct Case { std::string url, error; };
  const Case cases[] = {
      {"http://www.varni.io/app/zozuru", "foreign host refused"},
      {"https://elsewhere.test/app/zozuru", "foreign host refused"},
      {"zozuru", "bad address"},
  };
  for (const auto& c : cases) {
    auto t = make_call("varni_open_app_window", {{"url", c.url}});
    ASSERT_TRUE(command_dispatcher(t.call));
    ASSERT_TRUE(t.reply->answered());
    EXPECT_EQ(t.reply->error(), c.error) << c.url;
  }
}

// A table of task commands stands in for the window and sign-in commands of later work.
void slow_echo(shell::Call& call) {
  auto id = shell::arg_text(call, "id");
  if (!id) return call.reject(id.error());
  auto wait = shell::arg_opt_number(call, "wait_ms");
  if (!wait) return call.reject(wait.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(wait->value_or(0))));
  call.resolve(*id);
}
void forgets_to_answer(shell::Call&) {}
constexpr Command task_table[] = {
    {"slow_echo", Runs::task, slow_echo},
    {"forgets", Runs::task, forgets_to_answer},
};

TEST(Dispatcher, TaskCommandsAnswerLaterAndMayAnswerOutOfOrder) {
  auto first = make_call("slow_echo", {{"id", "first"}, {"wait_ms", 400}});
  auto second = make_call("slow_echo", {{"id", "second"}});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(dispatch(task_table, first.call));
  ASSERT_TRUE(dispatch(task_table, second.call));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "the dispatcher must not wait for tasks";
  EXPECT_FALSE(first.reply->answered());
  ASSERT_TRUE(second.reply->wait(5s));
  EXPECT_FALSE(first.reply->answered()) << "the quick call answers first";
  ASSERT_TRUE(first.reply->wait(5s));
  EXPECT_EQ(first.reply->value(), "first");
  EXPECT_EQ(second.reply->value(), "second");
  EXPECT_EQ(first.reply->answers(), 1);
  EXPECT_EQ(second.reply->answers(), 1);
}

TEST(Dispatcher, TaskArgumentErrorsAndForgottenAnswersStillAnswerOnce) {
  auto bad = make_call("slow_echo", {{"wait_ms", 1}});
  ASSERT_TRUE(dispatch(task_table, bad.call));
  ASSERT_TRUE(bad.reply->wait(5s));
  EXPECT_EQ(bad.reply->error().rfind("invalid args `id`", 0), 0u) << bad.reply->error();

  auto forgotten = make_call("forgets", json::object());
  ASSERT_TRUE(dispatch(task_table, forgotten.call));
  ASSERT_TRUE(forgotten.reply->wait(5s)) << "a task that ends unanswered must not leave the page waiting";
  EXPECT_FALSE(forgotten.reply->ok());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(bad.reply->answers(), 1);
  EXPECT_EQ(forgotten.reply->answers(), 1);
}

}  // namespace
}  // namespace varni
