#!/usr/bin/env bash
# Installs the Debian 12 packages Corvanel builds, runs and tests with.
# Idempotent: asks dpkg first and touches apt only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ ccache pkg-config make git
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-svg-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # Qt's own dialogs in Chinese
  qt6-translations-l10n
  # libraries
  libsqlite3-dev libsqlitecpp-dev zlib1g-dev
  libzip-dev zipcmp zipmerge ziptool
  libssl-dev libicu-dev libqrencode-dev qtkeychain-qt6-dev libpng-dev
  # calls: WebRTC on GStreamer (Opus, VP8, ICE), screen capture, and the Janus media server
  gstreamer1.0-nice gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev libnice-dev
  janus
  # the calls' tests start a sound server of their own (a null speaker and microphone), and read it
  pulseaudio pulseaudio-utils
  # the demo finds the machine's own address for the media server with ip
  iproute2
  # the test that stops the demo lists its processes (ps, pgrep, pkill)
  procps
  # global hot keys (X11), and XTest to press keys in their test
  libx11-dev libxtst-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # camera-sized JPEGs written row by row
  libjpeg-dev
  # a private session bus for the desktop-notice tests
  dbus
  # running headless and showing Chinese
  xvfb xauth fonts-wqy-microhei
)

if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
elif [ "${1:-}" = "--only" ]; then
  # Other scripts' own needs, installed the same way (CI's list above stays as it is).
  shift
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
