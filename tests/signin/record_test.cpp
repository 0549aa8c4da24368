/*
 * Checks how a shared record is read from JSON text, written back, and built from a user id and a
 * token. The stored-text table pairs each text with the record it must give, or with none when it
 * must be refused. The writing test feeds its output to the reader, so the two formats cannot
 * drift apart unnoticed. The remaining tests try the length and character rules that a new record
 * has to meet. The tests share constants only, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared_record.hpp"
#include "stored_record_parser.hpp"
#include "wall_clock.hpp"

namespace varni::signin {
namespace {

const std::string kToken = "abcdefghijklmnop";  // 16 bytes, the shortest allowed

// nested_arrays(2) gives "[[]]". Inside a record the enclosing object adds one level, so 127
// arrays make 128 levels in all.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct StoredCase {
  const char* name;
  std::string text;
  // An empty optional means the text must be refused as a whole; it equals only another empty one.
  std::optional<SharedRecord> expected;
};

// The version is fixed at 1, since each text that the table accepts carries that number.
SharedRecord rec(std::string user, std::string token, std::int64_t at) {
  return SharedRecord{1, std::move(user), std::move(token), at};
}

TEST(SharedRecordJson, StoredTextsLoadOrNot) {
  // The token with its JSON quotes, ready to be spliced between raw string pieces.
  const std::string t = "\"" + kToken + "\"";
  // Limits are tried from both sides: 128 and 129 levels, 64 and 65 bytes of user id, 4096 and
  // 4097 of token, and the largest 64-bit number and one more. The array form holds version, user
  // id, token and an optional time in that order, so three or four elements load while two or five
  // do not. A missing time becomes 0. The NUL case gives its length of 6 explicitly, because a
  // plain C string would end at the NUL and lose the trailing bytes it is there to test.
  const std::vector<StoredCase> cases = {
      {"object", R"({"v":1,"user_id":"u-1","refresh_token":)" + t + R"(,"updated_at":42})", rec("u-1", kToken, 42)},
      {"members in another order", R"({"updated_at":7,"refresh_token":)" + t + R"(,"user_id":"u","v":1})",
       rec("u", kToken, 7)},
      {"white space between tokens", " \t\r\n{ \"v\" : 1 , \"user_id\" : \"u\" , \"refresh_token\" : " + t + " }",
       rec("u", kToken, 0)},
      {"no updated_at", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", rec("u", kToken, 0)},
      {"negative updated_at", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-5})",
       rec("u", kToken, -5)},
      {"extra member dropped", R"({"v":1,"x":{"a":[1,2.5,null,true]},"user_id":"u","refresh_token":)" + t + "}",
       rec("u", kToken, 0)},
      {"array of three", R"([1,"u",)" + t + "]", rec("u", kToken, 0)},
      {"array of four", R"([1,"u",)" + t + ",9]", rec("u", kToken, 9)},
      {"array of five", R"([1,"u",)" + t + ",9,0]", std::nullopt},
      {"array of two", R"([1,"u"])", std::nullopt},
      {"duplicate member", R"({"v":1,"user_id":"u","user_id":"w","refresh_token":)" + t + "}", std::nullopt},
      {"duplicate unknown member", R"({"v":1,"x":1,"x":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v 2", R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v as text", R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v 1.0", R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v 1e0", R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v 256", R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"updated_at with fraction", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})",
       std::nullopt},
      {"updated_at past 64 bits", R"({"v":1,"user_id":"u","refresh_token":)" + t +
                                      R"(,"updated_at":9223372036854775808})",
       std::nullopt},
      {"updated_at at the 64-bit limit", R"({"v":1,"user_id":"u","refresh_token":)" + t +
                                             R"(,"updated_at":9223372036854775807})",
       rec("u", kToken, INT64_MAX)},
      {"missing v", R"({"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"missing token", R"({"v":1,"user_id":"u"})", std::nullopt},
      {"user id as number", R"({"v":1,"user_id":5,"refresh_token":)" + t + "}", std::nullopt},
      {"null token", R"({"v":1,"user_id":"u","refresh_token":null})", std::nullopt},
      {"trailing line feed", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}\n", rec("u", kToken, 0)},
      {"trailing text", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}x", std::nullopt},
      {"second value", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}{}", std::nullopt},
      {"NUL after the value", R"({"v":1,"user_id":"u","refresh_token":)" + t + std::string("}\0junk", 6),
       std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"a bare string", t, std::nullopt},
      {"empty", "", std::nullopt},
      {"128 levels", R"({"v":1,"x":)" + nested_arrays(127) + R"(,"user_id":"u","refresh_token":)" + t + "}",
       rec("u", kToken, 0)},
      {"129 levels", R"({"v":1,"x":)" + nested_arrays(128) + R"(,"user_id":"u","refresh_token":)" + t + "}",
       std::nullopt},
      {"escaped key and value", R"({"\u0076":1,"user_id":"\u0075","refresh_token":)" + t + "}", rec("u", kToken, 0)},
      {"user id of 64", R"({"v":1,"user_id":")" + std::string(64, 'a') + R"(","refresh_token":)" + t + "}",
       rec(std::string(64, 'a'), kToken, 0)},
      {"user id of 65", R"({"v":1,"user_id":")" + std::string(65, 'a') + R"(","refresh_token":)" + t + "}",
       std::nullopt},
      {"token of 15", R"({"v":1,"user_id":"u","refresh_token":")" + std::string(15, 'a') + "\"}", std::nullopt},
      {"token of 4096", R"({"v":1,"user_id":"u","refresh_token":")" + std::string(4096, 'a') + "\"}",
       rec("u", std::string(4096, 'a'), 0)},
      {"token of 4097", R"({"v":1,"user_id":"u","refresh_token":")" + std::string(4097, 'a') + "\"}", std::nullopt},
      {"non-ASCII user id", "{\"v\":1,\"user_id\":\"u\xC3\xA9\",\"refresh_token\":" + t + "}", std::nullopt},
      {"invalid UTF-8", "{\"v\":1,\"user_id\":\"u\xFF\",\"refresh_token\":" + t + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch. The text is cut to 120 bytes so that a
    // token of 4096 does not flood the message.
    EXPECT_EQ(shared_record_from_json(c.text), c.expected) << c.name << ": " << c.text.substr(0, 120);
  }
}

TEST(SharedRecordJson, WrittenTextIsCompactInMemberOrder) {
  // The token holds each punctuation character a token may have, so the comparison also shows that
  // none, the slash included, is escaped on writing.
  const SharedRecord record{1, "user_9-X", "Ab0+-./=_~zzzzzzzz", -1700000000123};
  const std::string text = shared_record_to_json(record);
  // Compared byte for byte: a writer that sorted its members by name would put refresh_token first
  // and fail here.
  EXPECT_EQ(text, R"({"v":1,"user_id":"user_9-X","refresh_token":"Ab0+-./=_~zzzzzzzz","updated_at":-1700000000123})");
  EXPECT_EQ(shared_record_from_json(text), record);
}

// The byte 0xFF occurs nowhere in valid UTF-8. The writer reports this with an empty string, which
// the reader refuses in turn, as the "empty" case above shows.
TEST(SharedRecordJson, TextThatIsNotUtf8IsNotWritten) {
  EXPECT_EQ(shared_record_to_json(SharedRecord{1, "u\xFF", kToken, 0}), "");
}

TEST(NewSharedRecord, AppliesTheRules) {
  struct Case {
    std::string user_id;
    std::string token;
    bool accepted;
  };
  // A character added to kToken makes 17 bytes or more, well within the length limits, so those
  // cases can fail only for the character. The dot is refused in a user id although a token may
  // hold it.
  const std::vector<Case> cases = {
      {std::string(64, 'Z'), kToken, true},
      {"a_b-C9", std::string(4096, '~'), true},
      {std::string(65, 'Z'), kToken, false},
      {"", kToken, false},
      {"a.b", kToken, false},
      {"a b", kToken, false},
      {"u", std::string(15, 'a'), false},
      {"u", std::string(4097, 'a'), false},
      {"u", kToken + " ", false},
      {"u", kToken + ",", false},
      {"u", kToken + "%", false},
      {"u", kToken + "\"", false},
      {"u", kToken + "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    const std::int64_t before = now_millis();
    auto record = new_shared_record(c.user_id, c.token);
    // A mismatch ends the test here, so a record that should have been refused never reaches the
    // checks below.
    ASSERT_EQ(record.has_value(), c.accepted) << c.user_id.substr(0, 70) << " / " << c.token.substr(0, 40);
    if (!record) continue;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    // The time cannot be predicted, so it is held between one reading of the clock before the call
    // and one after.
    EXPECT_GE(record->updated_at, before);
    EXPECT_LE(record->updated_at, now_millis());
  }
}

TEST(NewSharedRecord, TokenCharacterSet) {
  // The empty token passes because this function judges characters alone; length is a separate
  // rule of new_shared_record.
  EXPECT_FALSE(token_has_bad_char(""));
  EXPECT_FALSE(token_has_bad_char("AZaz09+-./=_~"));
  // Each bad character comes after "abc", so a check that looked only at the start would miss it.
  // The bytes 0x7F and 0x80 sit on either side of the end of ASCII.
  for (std::string bad : {" ", ",", "%", "\"", "\n", "\x7F", "\x80", "!", "@", "é"})
    EXPECT_TRUE(token_has_bad_char("abc" + bad)) << bad;
}

}  // namespace
}  // namespace varni::signin
