#!/usr/bin/env bash
# Installs what Flarewake needs to build, run and test on Debian 12.
# Idempotent: asks apt for nothing when every package is already there.
set -euo pipefail

packages=(
  # build and test tools
  cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  # the desktop backend: SDL2 with the X11 pieces it cannot do alone
  libsdl2-dev libx11-dev libxi-dev libxss-dev
  # the camera backend
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  # desktop tests: a virtual X server, a window manager, input and screenshots
  xvfb openbox wmctrl xdotool x11-apps x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
