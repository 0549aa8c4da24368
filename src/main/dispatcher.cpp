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
#include "main/update.hpp"
#include "main/window_commands.hpp"
#include "net.hpp"
#include "signin/signin_commands.hpp"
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

void varni_open_window(shell::Call& call) {
  OpenWindowRequest request;
  auto url = shell::arg_text(call, "url");
  if (!url) return call.reject(url.error());
  request.url = std::move(*url);
  auto width = shell::arg_opt_number(call, "width");
  if (!width) return call.reject(width.error());
  auto height = shell::arg_opt_number(call, "height");
  if (!height) return call.reject(height.error());
  auto label = shell::arg_opt_text(call, "label");
  if (!label) return call.reject(label.error());
  auto title = shell::arg_opt_text(call, "title");
  if (!title) return call.reject(title.error());
  request.width = *width;
  request.height = *height;
  request.label = std::move(*label);
  request.title = std::move(*title);
  call.answer(open_window(call.app(), panel_address(), request));
}

void varni_window_ctl(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  auto op = shell::arg_text(call, "op");
  if (!op) return call.reject(op.error());
  auto width = shell::arg_opt_number(call, "width");
  if (!width) return call.reject(width.error());
  auto height = shell::arg_opt_number(call, "height");
  if (!height) return call.reject(height.error());
  call.answer(window_ctl(*window, *op, *width, *height));
}

void varni_signin_mint(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  auto access = shell::arg_text(call, "access");
  if (!access) return call.reject(access.error());
  call.answer(signin::signin_mint(*window, *access, signin::product_client_settings()));
}

void varni_signin_share(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  auto ticket = shell::arg_text(call, "ticket");
  if (!ticket) return call.reject(ticket.error());
  call.answer(signin::signin_share(*window, *ticket, signin::product_client_settings()));
}

void varni_signin_state(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  call.answer(signin::signin_state(*window));
}

void varni_signin_forget(shell::Call& call) { call.answer(signin::signin_forget(signin::product_client_settings())); }

void varni_signin_forget_here(shell::Call& call) {
  auto window = shell::arg_window(call);
  if (!window) return call.reject(window.error());
  call.answer(signin::signin_forget_here(*window, signin::product_client_settings()));
}

void varni_update_begin(shell::Call& call) {
  auto filename = shell::arg_text(call, "filename");
  if (!filename) return call.reject(filename.error());
  auto total = shell::arg_opt_u64(call, "total");
  if (!total) return call.reject(total.error());
  call.answer(update::begin_command(call.app(), *filename, total->value_or(0)));
}

void varni_update_chunk(shell::Call& call) {
  auto data = shell::arg_text(call, "data");
  if (!data) return call.reject(data.error());
  call.answer(update::chunk_command(call.app(), *data));
}

void varni_update_install(shell::Call& call) { call.answer(update::install_command(call.app(), process::start_detached)); }

constexpr Command table[] = {
    {"tts_available", Runs::now, tts_available},
    {"tts_speak", Runs::now, tts_speak},
    {"tts_stop", Runs::now, tts_stop},
    {"varni_gate_open", Runs::now, varni_gate_open},
    {"varni_gate_show", Runs::now, varni_gate_open},
    {"varni_app_ready", Runs::now, varni_app_ready},
    {"varni_open_app_window", Runs::now, varni_open_app_window},
    {"varni_open_window", Runs::task, varni_open_window},
    {"varni_window_ctl", Runs::task, varni_window_ctl},
    {"varni_update_begin", Runs::now, varni_update_begin},
    {"varni_update_chunk", Runs::now, varni_update_chunk},
    {"varni_update_install", Runs::now, varni_update_install},
    {"varni_signin_mint", Runs::task, varni_signin_mint},
    {"varni_signin_share", Runs::task, varni_signin_share},
    {"varni_signin_state", Runs::task, varni_signin_state},
    {"varni_signin_forget", Runs::task, varni_signin_forget},
    {"varni_signin_forget_here", Runs::task, varni_signin_forget_here},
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
