#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any is missing.
set -euo pipefail
pkgs=(
  build-essential g++ cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libglib2.0-dev libglib2.0-dev-bin
  xvfb xauth x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools
  libicu-dev xdotool
  python3 iproute2 util-linux openssl ca-certificates
  dpkg-dev binutils lintian desktop-file-utils
  clang-14 libclang-rt-14-dev llvm-14
)
missing=()
# Node may come from elsewhere than Debian (its npm then conflicts with Debian's): take Debian's only when there is none.
command -v node >/dev/null || pkgs+=(nodejs)
command -v npm >/dev/null || pkgs+=(npm)
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run as root:" >&2
  echo "apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
