/*
 * Brings a command's arguments in and carries its one answer out. The argument readers go through
 * CallAccess to CallState, which parses the arguments on first use, keeps the result, and reads
 * them again only when a long text has been moved out of it. resolve and reject both end in
 * CallState::answer, where an atomic flag lets the first answer through and drops later ones. A
 * state destroyed unanswered sends a rejection itself.
 */
#include "call_state.hpp"

#include <algorithm>

#include "shell/tasks.hpp"

namespace shell {
namespace detail {
namespace {

// Gives -1 for any character that is no hex digit. That lies outside both surrogate ranges, so the
// caller copies a malformed escape unchanged and leaves it for the parser to refuse.
int hex_value(std::string_view s) {
  int v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return -1;
  }
  return v;
}

// JSON.stringify writes half of a surrogate pair as a \uXXXX escape, which is valid JSON text but
// no valid string for the parser; such a half becomes U+FFFD, as a browser shows it.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  // The replacement is as long as the escape it replaces, six characters, so the output never
  // outgrows this.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // Other escapes are copied two characters at a time. An escaped backslash followed by the
    // plain text ud800 is thus not mistaken for a surrogate.
    if (text[i + 1] != 'u' || i + 6 > text.size()) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    int unit = hex_value(text.substr(i + 2, 4));
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A high half followed by a low one is a whole pair: both escapes, twelve characters, are
    // kept, and the loop's own step adds the last one to the 11 below.
    if (high && i + 12 <= text.size() && text.substr(i + 6, 2) == "\\u") {
      int next = hex_value(text.substr(i + 8, 4));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    // Only this one escape is consumed, so the next is judged afresh: high, high, low becomes
    // U+FFFD and then a valid pair.
    if (high || low) out += "\\ufffd";
    else out.append(text.substr(i, 6));
    i += 5;
  }
  return out;
}

}  // namespace

CallState::~CallState() {
  // A handler that lost its call must not leave the page's promise pending for ever.
  answer(false, "command " + command + " ended without an answer");
  // The hook belongs on the main thread. A state that dies elsewhere queues it and does not wait.
  if (release) {
    if (on_main_thread()) release();
    else run_on_main(std::move(release));
  }
}

void CallState::answer(bool ok, std::string text) {
  // The exchange picks one winner even when two threads answer at once.
  if (answered.exchange(true)) return;
  if (sink) {
    // Moved out first, so that what the sink holds is let go when this returns, not when the state
    // dies.
    ReplySink s = std::move(sink);
    sink = nullptr;
    s(ok, std::move(text));
  }
}

// Never throws. The repair costs a copy of the text, so it is tried only after a plain parse
// fails. Text that is still invalid becomes null, which the argument readers report as no JSON
// object.
nlohmann::json parse_args_text(std::string_view text) {
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) parsed = nlohmann::json::parse(replace_lone_surrogates(text), nullptr, false);
  if (parsed.is_discarded()) parsed = nullptr;
  return parsed;
}

nlohmann::json CallState::read() {
  if (has_bytes) return nullptr;
  if (!read_args) return parse_args_text(args_owned);
  if (on_main_thread()) return read_args();
  // read_args has to run on the main thread, so other threads wait for it here. If the event loop
  // has ended, the arguments read as null.
  auto r = run_on_main_sync(read_args);
  return r ? std::move(*r) : nlohmann::json();
}

const nlohmann::json& CallState::current(std::optional<std::string_view> key) {
  // With a key, only that member matters; without one, any taken member does. After a long "body"
  // was moved out, asking for "title" uses the kept parse, while asking for "body" or the whole
  // reads again.
  bool stale = key ? std::find(taken_.begin(), taken_.end(), *key) != taken_.end() : !taken_.empty();
  if (!parsed_ready_ || stale) {
    parsed_ = read();
    parsed_ready_ = true;
    taken_.clear();
  }
  return parsed_;
}

const nlohmann::json& CallState::lend_args() {
  std::lock_guard lock(args_mu_);
  const nlohmann::json& args = current(std::nullopt);
  // The reference outlives the lock. From here on take_text copies, so nothing is marked taken and
  // parsed_ is not replaced under the reader.
  lent_ = true;
  return args;
}

std::string CallState::take_text(std::string_view key, const nlohmann::json& member) {
  // A short text is cheaper to copy than the arguments are to read again, should the handler
  // ask for them whole later.
  constexpr std::size_t move_from = 64 * 1024;
  // Throws unless the member is a string, so callers check the type first.
  const auto& text = member.get_ref<const std::string&>();
  // A text of 65,535 bytes is copied; one of 65,536 is moved, unless the arguments were lent.
  if (lent_ || text.size() < move_from) return text;
  taken_.emplace_back(key);
  // The member is ours (parsed_), and is read again before anyone sees it once more.
  return std::move(const_cast<nlohmann::json&>(member).get_ref<std::string&>());
}

}  // namespace detail

Call::~Call() = default;

const std::string& Call::command() const { return s_->command; }
const nlohmann::json& Call::args() const { return s_->lend_args(); }
bool Call::has_bytes() const { return s_->has_bytes; }
const std::optional<Window>& Call::window() const { return s_->window; }
const std::string& Call::webview_label() const { return s_->webview_label; }
const Access& Call::access() const { return s_->access; }
const App& Call::app() const { return s_->app; }
bool Call::answered() const { return s_->answered.load(); }

void Call::resolve(const nlohmann::json& value) {
  // Bad UTF-8 is replaced; by default dump would throw and no value would be sent.
  s_->answer(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Call::reject(std::string_view error) { s_->answer(false, std::string(error)); }

namespace {

std::string bad_arg(const Call& call, std::string_view key, std::string_view reason) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += call.command();
  s += "`: ";
  s += reason;
  return s;
}

}  // namespace

struct detail::CallAccess {
  // Runs fn with the member (null when absent or null) under the arguments' lock, or gives the
  // error when the call has no JSON object.
  template <class T, class Fn>
  static Result<T> with_member(const Call& call, std::string_view key, Fn&& fn) {
    // Checked first because read() gives null for such a call, which would bring up the less exact
    // error below.
    if (call.has_bytes())
      return fail(bad_arg(call, key, "the call used a bytes payload, not a JSON object"));
    return call.s_->with_args(key, [&](const nlohmann::json& args) -> Result<T> {
      if (!args.is_object()) return fail(bad_arg(call, key, "the call carried no JSON object"));
      auto it = args.find(key);
      // The pointer is good only while fn runs, so fn must copy or take what it needs.
      return fn(it == args.end() || it->is_null() ? nullptr : &*it);
    });
  }
  static std::string take_text(const Call& call, std::string_view key, const nlohmann::json& member) {
    return call.s_->take_text(key, member);
  }
};

namespace {

using detail::CallAccess;

std::string missing(const Call& call, std::string_view key) {
  return bad_arg(call, key,
                 "command " + call.command() + " missing required key " + std::string(key));
}

}  // namespace

Result<std::string> arg_text(const Call& call, std::string_view key) {
  return CallAccess::with_member<std::string>(call, key, [&](const nlohmann::json* m) -> Result<std::string> {
    if (!m) return fail(missing(call, key));
    if (!m->is_string()) return fail(bad_arg(call, key, "invalid type: expected a string"));
    return CallAccess::take_text(call, key, *m);
  });
}

Result<std::optional<std::string>> arg_opt_text(const Call& call, std::string_view key) {
  using Out = std::optional<std::string>;
  return CallAccess::with_member<Out>(call, key, [&](const nlohmann::json* m) -> Result<Out> {
    if (!m) return Out();
    if (!m->is_string()) return fail(bad_arg(call, key, "invalid type: expected a string"));
    return Out(CallAccess::take_text(call, key, *m));
  });
}

Result<std::optional<double>> arg_opt_number(const Call& call, std::string_view key) {
  using Out = std::optional<double>;
  return CallAccess::with_member<Out>(call, key, [&](const nlohmann::json* m) -> Result<Out> {
    if (!m) return Out();
    if (!m->is_number()) return fail(bad_arg(call, key, "invalid type: expected a number"));
    return Out(m->get<double>());
  });
}

Result<std::optional<std::uint64_t>> arg_opt_u64(const Call& call, std::string_view key) {
  using Out = std::optional<std::uint64_t>;
  return CallAccess::with_member<Out>(call, key, [&](const nlohmann::json* m) -> Result<Out> {
    if (!m) return Out();
    // Unsigned is tested first, because is_number_integer is true for it as well. Thus 7 passes,
    // -1 and 7.0 each get their own error, and the string "7" falls through to the last.
    if (m->is_number_unsigned()) return Out(m->get<std::uint64_t>());
    if (m->is_number_integer())
      return fail(bad_arg(call, key, "invalid value: expected a non-negative integer"));
    if (m->is_number_float())
      return fail(bad_arg(call, key, "invalid value: expected an integer, not a fraction"));
    return fail(bad_arg(call, key, "invalid type: expected a non-negative integer"));
  });
}

Result<Window> arg_window(const Call& call) {
  if (!call.window())
    return fail(bad_arg(call, "window", "the calling web view is not a window's"));
  return *call.window();
}

}  // namespace shell
