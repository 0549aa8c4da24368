#!/bin/sh
# Runs a command on a private session bus with a fresh HOME and XDG folders and no display.
# Mode "keyring": an unlocked gnome-keyring serves the Secret Service on that bus.
# Mode "bare": nothing serves it (the bus starts no services on demand).
set -eu

if [ "${1:-}" = "--inside" ]; then
  mode=$2; shift 2
  kpid=
  stop_keyring() {
    # A test may have left it stopped, where it would never see the TERM.
    if [ -n "$kpid" ]; then
      kill "$kpid" 2>/dev/null || true
      kill -CONT "$kpid" 2>/dev/null || true
      wait "$kpid" 2>/dev/null || true
    fi
  }
  trap stop_keyring EXIT
  if [ "$mode" = keyring ]; then
    printf %s "varni-test-password" |
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
    kpid=$!
    tries=0
    until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ]; then echo "gnome-keyring did not come up" >&2; cat "$HOME/keyring.log" >&2; exit 1; fi
      sleep 0.1
    done
  fi
  rc=0
  "$@" || rc=$?
  exit "$rc"
fi

mode=$1; shift
root=$(mktemp -d "${TMPDIR:-/tmp}/varni-signin-bus.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/run" "$root/data" "$root/config" "$root/cache"
chmod 700 "$root/run"
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" XDG_DATA_HOME="$root/data" \
  XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
rc=0
dbus-run-session --config-file="$root/bus.conf" -- "$0" --inside "$mode" "$@" || rc=$?
exit "$rc"
