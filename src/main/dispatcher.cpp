#include "main/dispatcher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "main/app_window.hpp"
#include "main/gate.hpp"
#include "main/panel.hpp"
#include "main/speech.hpp"
#include "shell/tasks.hpp"

namespace varni {
namespace {

// The speech flag lives as long as the process.
speech::Speech& process_speech() {
  static speech::Speech instance;
  return instance;
}

std::optional<float> single_precision(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  // Out-of-range doubles do not convert to float; the rate is clamped far inside this anyway.
  constexpr double largest = std::numeric_limits<float>::max();
  if (std::isnan(*value)) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(std::clamp(*value, -largest, largest));
}

void tts_available(shell::Call& call) { call.resolve(process_speech().available()); }

void tts_speak(shell::Call& call) {
  auto text = shell::arg_text(call, "text");
  if (!text) return call.reject(text.error());
  auto lang = shell::arg_opt_text(call, "lang");
  if (!lang) return call.reject(lang.error());
  auto rate = shell::arg_opt_number(call, "rate");
  if (!rate) return call.reject(rate.error());
  call.answer(process_speech().speak(*text, *lang, single_precision(*rate)));
}

void tts_stop(shell::Call& call) {
  process_speech().stop();
  call.resolve(nullptr);
}

void varni_gate_open(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  call.answer(gate_open(*window));
}

void varni_app_ready(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  call.answer(app_ready(*window));
}

void varni_open_app_window(shell::Call& call) {
  auto url = shell::arg_text(call, "url");
  if (!url) return call.reject(url.error());
  call.answer(open_app_window(panel_address(), *url));
}

constexpr Command table[] = {
    {"tts_available", Runs::now, tts_available},
    {"tts_speak", Runs::now, tts_speak},
    {"tts_stop", Runs::now, tts_stop},
    {"varni_gate_open", Runs::now, varni_gate_open},
    {"varni_gate_show", Runs::now, varni_gate_open},
    {"varni_app_ready", Runs::now, varni_app_ready},
    {"varni_open_app_window", Runs::now, varni_open_app_window},
};

}  // namespace

std::span<const Command> commands() { return table; }

bool dispatch(std::span<const Command> commands, shell::Call& call) {
  auto row = std::find_if(commands.begin(), commands.end(),
                          [&](const Command& c) { return c.name == call.command(); });
  if (row == commands.end()) return false;
  if (row->runs == Runs::now) {
    row->run(call);
    return true;
  }
  // The task owns the call from here; a task that ends without answering still rejects it
  // when the call is dropped, so the page is never left waiting.
  auto owned = std::make_shared<shell::Call>(std::move(call));
  shell::spawn([owned, run = row->run] { run(*owned); });
  return true;
}

bool command_dispatcher(shell::Call& call) { return dispatch(commands(), call); }

}  // namespace varni
