#include "main/speech.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "main/process.hpp"

namespace varni::speech {
namespace {

bool starts_character(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// Decodes one UTF-8 sequence at `at`; none for a malformed one.
std::optional<char32_t> decode(std::string_view text, std::size_t& at) {
  auto byte = static_cast<unsigned char>(text[at]);
  int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if (starts_character(next)) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  at += length;
  return cp;
}

// The Unicode White_Space property.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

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

bool blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto c = decode(text, at);
    if (!c || !white_space(*c)) return false;
  }
  return true;
}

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
