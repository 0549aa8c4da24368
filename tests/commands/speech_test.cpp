#include "main/speech.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "fake_tools.hpp"

namespace varni::speech {
namespace {
using namespace std::chrono_literals;
using testing::Args;
using testing::FakeTools;

TEST(SpeechValues, RateValue) {
  struct Case { std::optional<float> rate; std::string expected; };
  // The result is the distance from normal speed in percent, held between -90 and 100: 1.25 gives
  // 25, and 0.05 would give -95 but stops at -90. Halves round away from zero, so 0.875 gives
  // -12.5 and then -13. NaN counts as no rate.
  const Case cases[] = {
      {std::nullopt, "0"}, {1.0f, "0"},    {0.5f, "-50"}, {1.25f, "25"},  {1.5f, "50"},
      {1.2f, "20"},        {0.05f, "-90"}, {0.0f, "-90"}, {-3.0f, "-90"}, {3.0f, "100"},
      {2.0f, "100"},       {0.994f, "-1"}, {0.875f, "-13"}, {1.125f, "13"}, {std::nanf(""), "0"}, {INFINITY, "100"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rate_value(c.rate), c.expected) << "rate " << (c.rate ? std::to_string(*c.rate) : "absent");
}

TEST(SpeechValues, LanguageValue) {
  struct Case { std::string lang, expected; };
  // The language is what stands before the first "-" or "_", so a text that starts with a
  // separator gives an empty one.
  const Case cases[] = {{"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"}, {"", ""},
                        {"-x", ""},      {"zh-Hant-TW", "zh"}, {"pt_BR-x", "pt"}};
  for (const auto& c : cases) EXPECT_EQ(language_value(c.lang), c.expected) << "lang '" << c.lang << "'";
}

TEST(SpeechValues, CutsToFourHundredCharactersNotBytes) {
  std::string ascii(500, 'a');
  EXPECT_EQ(speech_text(ascii), std::string(400, 'a'));
  std::string persian;
  for (int i = 0; i < 500; ++i) persian += "ب";  // two bytes each
  std::string first400;
  for (int i = 0; i < 400; ++i) first400 += "ب";
  EXPECT_EQ(speech_text(persian), first400);
  // A cut at byte 400 would keep one byte of the emoji and leave malformed UTF-8. The expected
  // result is 403 bytes long, and "z" is dropped as character 401.
  std::string mixed = std::string(399, 'a') + "😀z";  // the 400th character takes four bytes
  EXPECT_EQ(speech_text(mixed), std::string(399, 'a') + "😀");
  EXPECT_EQ(speech_text("short"), "short");
}

TEST(SpeechValues, Blank) {
  struct Case { std::string text; bool blank; };
  // White space outside ASCII counts too: here the no-break space, the ideographic space and the
  // line separator.
  const Case cases[] = {
      {"", true}, {"  \n\r\t ", true}, {"\u00a0\u3000\u2028", true}, {" a ", false}, {"-", false},
      {"\xff", false},  // malformed UTF-8 is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(blank(c.text), c.blank) << "'" << c.text << "'";
}

// Without the marker the text "-r 5" would be read as an option. An absent language leaves out
// "-l", while an empty one still passes it with an empty value.
TEST(SpeechValues, ArgumentsEndWithTheMarkerBeforeTheText) {
  EXPECT_EQ(speak_arguments("20", std::string("en-GB"), "Hello"), (Args{"-r", "20", "-l", "en", "--", "Hello"}));
  EXPECT_EQ(speak_arguments("0", std::nullopt, "-r 5"), (Args{"-r", "0", "--", "-r 5"}));
  EXPECT_EQ(speak_arguments("0", std::string(""), "x"), (Args{"-r", "0", "-l", "", "--", "x"}));
}

class SpeechTools : public ::testing::Test {
 protected:
  void SetUp() override {
    tools.install_which();
    tools.install("spd-say");
  }
  // The speaking process is not waited for: wait for its record.
  std::vector<Args> spoken(std::size_t calls) { return tools.wait_calls(calls); }
  // Looks through the whole record instead of at a fixed position, for tests where the calls made
  // before the speaker are not what is checked.
  bool heard(const Args& call) {
    return testing::wait_for([&] {
      auto calls = tools.calls();
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    }, 5000ms);
  }
  FakeTools tools;
  Speech speech{Tools{"which", "spd-say", 2000ms}};
};

TEST_F(SpeechTools, SpeakProbesCancelsThenSpeaksWithRateLanguageAndMarker) {
  ASSERT_TRUE(speech.speak("Hello there", std::string("en-GB"), 1.2f).ok());
  auto calls = spoken(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (Args{"which", "spd-say"}));
  EXPECT_EQ(calls[1], (Args{"spd-say", "-C"}));
  EXPECT_EQ(calls[2], (Args{"spd-say", "-r", "20", "-l", "en", "--", "Hello there"}));
}

TEST_F(SpeechTools, SpeaksTextThatLooksLikeAnOptionAndCutsLongText) {
  ASSERT_TRUE(speech.speak("-C --help", std::nullopt, std::nullopt).ok());
  // Waiting here also keeps the order: the first speaker has written its record before the second
  // speak adds calls. Each speak makes three calls, so the second text is found at index 5.
  auto calls = spoken(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (Args{"spd-say", "-r", "0", "--", "-C --help"}));

  std::string long_text = std::string(400, 'x') + std::string(100, 'y');
  ASSERT_TRUE(speech.speak(long_text, std::string("fa-IR"), 0.5f).ok());
  calls = spoken(6);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5], (Args{"spd-say", "-r", "-50", "-l", "fa", "--", std::string(400, 'x')}));
}

TEST_F(SpeechTools, WhiteSpaceOnlyRunsNoSpeechProcess) {
  ASSERT_TRUE(speech.speak("  \n \r\n\t", std::nullopt, std::nullopt).ok());
  // Only the probe ran.
  EXPECT_EQ(tools.calls(), (std::vector<Args>{{"which", "spd-say"}}));
}

TEST_F(SpeechTools, StopCancelsEvenWithNothingSpeaking) {
  speech.stop();
  EXPECT_EQ(tools.calls(), (std::vector<Args>{{"which", "spd-say"}, {"spd-say", "-C"}}));
}

TEST_F(SpeechTools, MissingToolFlagStaysFalseWhileSpeakNoticesTheInstall) {
  tools.remove("spd-say");
  EXPECT_FALSE(speech.available());
  auto missing = speech.speak("Hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no tts backend");
  // The probe comes before the check for blank text: an empty text is an error without the tool,
  // though blank text succeeds with it.
  EXPECT_EQ(speech.speak("", std::nullopt, std::nullopt).error(), "no tts backend");
  speech.stop();  // does nothing, never fails

  tools.install("spd-say");
  EXPECT_FALSE(speech.available()) << "the flag is kept for the life of the process";
  ASSERT_TRUE(speech.speak("Hello", std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(heard(Args{"spd-say", "-r", "0", "--", "Hello"}));
  // The second available() ran no probe; each speak and the stop ran their own.
  std::size_t whiches = 0;
  for (const auto& c : tools.calls()) whiches += c[0] == "which";
  // The five are the first available, the speaks of "Hello" and "", the stop, and the speak after
  // the install.
  EXPECT_EQ(whiches, 5u);
}

TEST_F(SpeechTools, AvailableProbesOnceAndThenKeepsItsAnswer) {
  EXPECT_TRUE(speech.available());
  tools.remove("spd-say");
  EXPECT_TRUE(speech.available());
  EXPECT_EQ(tools.calls().size(), 1u);
}

TEST_F(SpeechTools, ASpeakerThatCannotStartGivesTheSystemsText) {
  tools.remove("spd-say");
  // With this answer speak gets past the probe, so the caller sees the error of the failed start
  // instead of "no tts backend".
  tools.install("which", "exit 0");  // claims the tool is there
  auto result = speech.speak("Hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory");
}

TEST_F(SpeechTools, AStuckWhichOrCancelHoldsTheCallerOnlyForTheLimit) {
  const auto limit = 300ms;
  Speech bounded{Tools{"which", "spd-say", limit}};
  tools.install("which", "trap '' TERM; /bin/sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(bounded.available());
  EXPECT_EQ(bounded.speak("Hello", std::nullopt, std::nullopt).error(), "no tts backend");
  bounded.stop();
  // Each of the three calls may use up one limit on its stuck probe, so the bound is 900 ms plus
  // 1500 ms of slack. A probe that overruns counts as a missing tool.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * limit + 1500ms);

  // A cancel step that hangs is given up, and the text is still spoken.
  tools.install_which();
  // Only the call with "-C" hangs, and the speaking call exits at once, so the second bound allows
  // for a single limit.
  tools.install("spd-say", "[ \"$1\" = -C ] && { trap '' TERM; /bin/sleep 30; }; exit 0");
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(bounded.speak("Hello", std::nullopt, std::nullopt).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, limit + 1500ms);
  EXPECT_TRUE(heard(Args{"spd-say", "-r", "0", "--", "Hello"}));
}

}  // namespace
}  // namespace varni::speech
