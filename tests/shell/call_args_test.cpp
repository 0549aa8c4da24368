#include <gtest/gtest.h>

#include <cmath>

#include "shell/testing.hpp"

namespace {

using nlohmann::json;
using shell::testing::make_call;

struct ArgCase {
  const char* name;
  json args;
  bool ok;
  const char* text;  // the value, or a piece the error must hold
};

std::string decode(const char* decoder, const json& args, bool bytes = false) {
  auto t = make_call("cmd_x", args, std::nullopt, std::nullopt, bytes);
  std::string d = decoder;
  auto show = [](auto r) -> std::string {
    if (!r) return "ERR " + r.error();
    if constexpr (requires { r->has_value(); }) {
      if (!r->has_value()) return "none";
      if constexpr (std::is_same_v<std::decay_t<decltype(**r)>, std::string>) return **r;
      else return json(**r).dump();
    } else {
      return *r;
    }
  };
  if (d == "text") return show(shell::arg_text(t.call, "k"));
  if (d == "opt_text") return show(shell::arg_opt_text(t.call, "k"));
  if (d == "opt_number") return show(shell::arg_opt_number(t.call, "k"));
  return show(shell::arg_opt_u64(t.call, "k"));
}

TEST(CallArgs, DecodersTakeTheirTypeAndNameKeyCommandAndReason) {
  struct Case {
    const char* decoder;
    json args;
    std::string expect;
  } cases[] = {
      {"text", {{"k", "v"}}, "v"},
      {"text", json::object(), "ERR invalid args `k` for command `cmd_x`: command cmd_x missing required key k"},
      {"text", {{"k", nullptr}}, "ERR invalid args `k` for command `cmd_x`: command cmd_x missing required key k"},
      {"text", {{"k", 5}}, "ERR invalid args `k` for command `cmd_x`: invalid type: expected a string"},
      {"text", json::array({1}), "ERR invalid args `k` for command `cmd_x`: the call carried no JSON object"},
      {"opt_text", json::object(), "none"},
      {"opt_text", {{"k", nullptr}}, "none"},
      {"opt_text", {{"k", true}}, "ERR invalid args `k` for command `cmd_x`: invalid type: expected a string"},
      {"opt_number", {{"k", 1.25}}, "1.25"},
      {"opt_number", {{"k", 3}}, "3.0"},
      {"opt_number", {{"k", "1"}}, "ERR invalid args `k` for command `cmd_x`: invalid type: expected a number"},
      {"opt_u64", {{"k", 7}}, "7"},
      {"opt_u64", {{"k", nullptr}}, "none"},
      {"opt_u64", {{"k", -1}}, "ERR invalid args `k` for command `cmd_x`: invalid value: expected a non-negative integer"},
      {"opt_u64", {{"k", 1.5}}, "ERR invalid args `k` for command `cmd_x`: invalid value: expected an integer, not a fraction"},
      {"opt_u64", {{"k", "7"}}, "ERR invalid args `k` for command `cmd_x`: invalid type: expected a non-negative integer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(c.decoder, c.args), c.expect) << c.decoder << " " << c.args.dump();
}

TEST(CallArgs, ALongTextMovedOutIsStillThereForLaterReaders) {
  const std::string text(1 << 20, 'q');
  auto t = make_call("cmd_x", {{"data", text}, {"n", 2}});
  auto first = shell::arg_text(t.call, "data");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, text);
  EXPECT_EQ(shell::arg_opt_u64(t.call, "n").value(), 2u) << "another member is read without reading again";
  auto again = shell::arg_opt_text(t.call, "data");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value_or(""), text) << "a second read of a member that moved out";
  shell::arg_text(t.call, "data");
  const json& args = t.call.args();
  EXPECT_EQ(args["data"], text) << "the whole arguments hold the text";
  EXPECT_EQ(shell::arg_text(t.call, "data").value(), text);
  EXPECT_EQ(args["data"], text) << "nothing moves out of arguments a handler holds";
}

TEST(CallArgs, BytesPayloadIsNamedInTheError) {
  EXPECT_EQ(decode("text", nullptr, true),
            "ERR invalid args `k` for command `cmd_x`: the call used a bytes payload, not a JSON object");
}

TEST(CallArgs, CallOutsideAWindowHasNoWindow) {
  auto t = make_call("cmd_x", json::object());
  auto w = shell::arg_window(t.call);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "invalid args `window` for command `cmd_x`: the calling web view is not a window's");
}

TEST(CallReply, FirstAnswerWinsAndDroppedCallRejects) {
  auto t = make_call("cmd_x", json::object());
  t.call.resolve(json{{"a", 1}});
  t.call.reject("late");
  EXPECT_EQ(t.reply->answers(), 1);
  EXPECT_TRUE(t.reply->ok());
  EXPECT_EQ(t.reply->value(), (json{{"a", 1}}));

  std::shared_ptr<shell::testing::Reply> dropped;
  {
    auto d = make_call("cmd_y", json::object());
    dropped = d.reply;
  }
  ASSERT_TRUE(dropped->answered());
  EXPECT_FALSE(dropped->ok());
  EXPECT_EQ(dropped->error(), "command cmd_y ended without an answer");
}

TEST(CallReply, ResultAnswersValueOrError) {
  auto a = make_call("c", json::object());
  a.call.answer(shell::Result<std::string>("x"));
  EXPECT_EQ(a.reply->value(), "x");
  auto b = make_call("c", json::object());
  b.call.answer(shell::Status::fail("broke"));
  EXPECT_EQ(b.reply->error(), "broke");
  auto c = make_call("c", json::object());
  c.call.answer(shell::Status());
  EXPECT_TRUE(c.reply->ok());
  EXPECT_EQ(c.reply->value(), nullptr);
}

}  // namespace
