#include "main/shell_main.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "main/dispatcher.hpp"
#include "main/language.hpp"
#include "main/setup.hpp"
#include "main/start_address.hpp"
#include "signin/command_line_modes.hpp"
#include "signin/locked_operation.hpp"

namespace varni {
namespace {

// The context holds large constant tables; they are built on a stack sized for them.
std::optional<config::AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<config::AppContext> out;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->out.emplace(config::generated_app_context(config::embedded_assets()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.out);
}

}  // namespace

int shell_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The sign-in modes are terminal tools: they end here, before WebKit or GTK is touched.
  if (auto status = signin::run_command_line_mode(args)) return *status;

  set_webkit_switches();
  SetupData data{detect_ui_language(), choose_start_address(args)};

  shell::Builder builder;
  builder.handler = command_dispatcher;
  builder.setup = [data = std::move(data)](const shell::App& app) { return shell_setup(app, data); };

  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 1;
  }
  auto result = shell::run(std::move(builder), context->shell_context());
  // The loop has ended, by an exit request or an end signal: sign-in work still running on other
  // threads gives the device lock back before the process goes, and a second signal must not cut
  // that short.
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) std::signal(signo, SIG_IGN);
  (void)signin::finish_locked_work();
  if (!result) {
    std::fprintf(stderr, "error while running varni desktop shell: %s\n", result.error().c_str());
    return 1;
  }
  return *result;
}

}  // namespace varni
