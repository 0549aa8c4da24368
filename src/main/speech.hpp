#pragma once
// Speech through the speech-dispatcher tool "spd-say", one process per request; each new text
// cancels what is being spoken.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace varni::speech {

inline constexpr std::size_t max_characters = 400;

// The tool's "-r" value: the rate (1 when absent) clamped to 0.1..2, as a percentage off normal.
std::string rate_value(std::optional<float> rate);
// The primary language subtag: the text before the first "-" or "_".
std::string language_value(std::string_view lang);
// The first 400 Unicode scalar values of UTF-8 text.
std::string speech_text(std::string_view text);
// True for text made of Unicode white space only, or empty.
bool blank(std::string_view text);
// The tool's arguments for one text; the text always comes after "--" so it is never an option.
std::vector<std::string> speak_arguments(const std::string& rate, const std::optional<std::string>& lang,
                                         const std::string& text);

struct Tools {
  std::string which = "which";
  std::string tool = "spd-say";
  // Bounds every wait for "which" and the cancel step: they run on the main thread.
  std::chrono::milliseconds limit{2000};
};

// The speech commands' state: the availability flag, computed once and kept.
// Used on the main thread only.
class Speech {
 public:
  explicit Speech(Tools tools = {}) : tools_(std::move(tools)) {}

  // The tool's name when "which" finds it in time, else none.
  std::optional<std::string> probe() const;
  // The availability flag: probed on the first call, then kept for the life of the object.
  bool available();
  // Refuses a text or language holding a NUL before anything runs.
  shell::Status speak(const std::string& text, const std::optional<std::string>& lang,
                      std::optional<float> rate) const;
  void stop() const;

 private:
  void cancel(const std::string& tool) const;
  Tools tools_;
  std::optional<bool> flag_;
};

}  // namespace varni::speech
