#include "main/speech.hpp"

#include "white_space.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "main/process.hpp"

namespace varni::speech {
namespace {

bool starts_character(unsigned char byte) { return (byte & 0xC0) != 0x80; }


}  // namespace

std::string rate_value(std::optional<float> rate) {
  float r = rate.value_or(1.0f);
  if (r < 0.1f) r = 0.1f;
  if (r > 2.0f) r = 2.0f;
  float scaled = std::round((r - 1.0f) * 100.0f);
  std::int32_t value = 0;
  if (std::isnan(scaled)) value = 0;
  else if (scaled >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) value = std::numeric_limits<std::int32_t>::max();
  else if (scaled <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) value = std::numeric_limits<std::int32_t>::min();
  else value = static_cast<std::int32_t>(scaled);
  if (value < -100) value = -100;
  if (value > 100) value = 100;
  return std::to_string(value);
}

std::string language_value(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::string speech_text(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_character(static_cast<unsigned char>(text[i]))) continue;
    if (count == max_characters) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

bool blank(std::string_view text) { return signin::is_only_white_space(text); }

std::vector<std::string> speak_arguments(const std::string& rate, const std::optional<std::string>& lang,
                                         const std::string& text) {
  std::vector<std::string> args{"-r", rate};
  if (lang) {
    args.push_back("-l");
    args.push_back(language_value(*lang));
  }
  args.push_back("--");
  args.push_back(text);
  return args;
}

std::optional<std::string> Speech::probe() const {
  process::Invocation which{tools_.which, {tools_.tool}, process::Stream::inherit, process::Stream::discard,
                      process::Stream::discard};
  auto outcome = process::run_bounded(which, tools_.limit);
  if (!outcome.ok() || !outcome->succeeded()) return std::nullopt;
  return tools_.tool;
}

bool Speech::available() {
  if (!flag_) flag_ = probe().has_value();
  return *flag_;
}

void Speech::cancel(const std::string& tool) const {
  // Whatever happens here, even an overrun, the request goes on.
  (void)process::run_bounded(process::Invocation{tool, {"-C"}}, tools_.limit);
}

shell::Status Speech::speak(const std::string& text, const std::optional<std::string>& lang,
                            std::optional<float> rate) const {
  // The tool gets C strings: a NUL would cut what is spoken short without a word.
  if (text.find('\0') != std::string::npos) return shell::fail("tts_speak: NUL character in text");
  if (lang && lang->find('\0') != std::string::npos) return shell::fail("tts_speak: NUL character in lang");
  auto tool = probe();
  if (!tool) return shell::fail("no tts backend");
  std::string spoken = speech_text(text);
  if (blank(spoken)) return {};
  cancel(*tool);
  process::Invocation speaker{*tool, speak_arguments(rate_value(rate), lang, spoken), process::Stream::inherit,
                        process::Stream::discard, process::Stream::discard};
  return process::start_detached(speaker);
}

void Speech::stop() const {
  if (auto tool = probe()) cancel(*tool);
}

}  // namespace varni::speech
