#!/usr/bin/env bash
# Installs what building, running and testing Corvuline needs on Debian 12, then the page's npm
# modules. Safe to run again: apt skips what is there, npm ci only when the lock file changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential g++ lld cmake ninja-build pkg-config git ca-certificates clang-format
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-declarative-dev qt6-webengine-dev qt6-webchannel-dev
  qt6-websockets-dev qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libsimdjson-dev libfmt-dev libspdlog-dev libcpp-httplib-dev libboost-dev libsodium-dev
  libx11-dev libxtst-dev libxi-dev libxrandr-dev x11-xserver-utils
  libopenblas-dev libfftw3-dev libsamplerate0-dev libonig-dev libsndfile1-dev python3-numpy python3-regex
  portaudio19-dev sound-theme-freedesktop pulseaudio pulseaudio-utils libasound2-plugins espeak-ng
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin desktop-file-utils
  fonts-dejavu-core curl minisign xdg-utils yt-dlp obs-studio chromium
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
command -v npm >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
}

# The page, the end-to-end suite and the page benchmarks each keep their own lock file.
for dir in ui tests/e2e bench/web; do
  [[ -f "$here/$dir/package-lock.json" ]] && bash "$here/scripts/npm-ci-if-needed.sh" "$here/$dir"
done
exit 0
