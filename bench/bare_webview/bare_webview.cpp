// bare-webview [--quit-on-load] URL
// One GTK window with one WebKit web view on URL, and nothing else: the yardstick that the
// shell's start-up time is compared against. Prints the time from process start to the first
// finished load; with --quit-on-load it exits then (status 1 when that load failed).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

struct Options {
  bool quit_on_load = false;
  std::string url;
};

struct State {
  Options options;
  bool first_done = false;
  int status = 0;
};

// Milliseconds since the kernel started this process, so that the dynamic loader and library
// set-up count too. The kernel keeps the start in clock ticks (10 ms), so this may read up to
// one tick high.
double millis_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The fields after the name start at the third; the start time is the 22nd.
  for (int i = 3; i <= 22 && fields >> field; ++i) {}
  char* end = nullptr;
  double ticks = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return -1;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void first_load_done(State* state, const char* failure) {
  if (state->first_done) return;
  state->first_done = true;
  double ms = millis_since_process_start();
  if (failure) {
    std::printf("bare-webview: first load failed after %.0f ms: %s\n", ms, failure);
    state->status = 1;
  } else {
    std::printf("bare-webview: first load-finished after %.0f ms\n", ms);
  }
  std::fflush(stdout);
  if (state->options.quit_on_load) gtk_main_quit();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) first_load_done(static_cast<State*>(data), nullptr);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  std::string why = std::string(uri) + ": " + error->message;
  first_load_done(static_cast<State*>(data), why.c_str());
  return FALSE;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--quit-on-load") options.quit_on_load = true;
    else if (options.url.empty() && !arg.starts_with("--")) options.url = arg;
    else return false;
  }
  return !options.url.empty();
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  if (!parse(argc, argv, state.options)) {
    std::fprintf(stderr, "usage: bare-webview [--quit-on-load] URL\n");
    return 2;
  }
  // The same two switches that the shell sets, so that the comparison is fair.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), state.options.url.c_str());
  gtk_widget_show_all(window);

  gtk_main();
  return state.status;
}
