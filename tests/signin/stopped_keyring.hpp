#pragma once
// A hung keyring as its clients meet it: the process that serves the Secret Service on the
// session bus is stopped (SIGSTOP) and goes on (SIGCONT) when the fixture ends.
#include <csignal>

#include <gio/gio.h>
#include <sys/types.h>

namespace varni::signin::testing {

// The process that owns the Secret Service's name on the session bus; -1 when none does.
inline pid_t secret_service_pid() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return -1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return -1;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

class StoppedKeyring {
 public:
  StoppedKeyring() : pid_(secret_service_pid()) {
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) != 0) pid_ = -1;
  }
  ~StoppedKeyring() { resume(); }
  StoppedKeyring(const StoppedKeyring&) = delete;
  StoppedKeyring& operator=(const StoppedKeyring&) = delete;

  bool stopped() const { return pid_ > 0; }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

}  // namespace varni::signin::testing
