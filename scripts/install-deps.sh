#!/usr/bin/env bash
# Installs what Flarewake needs on Debian 12: `install-deps.sh run` what
# building and running the program needs, `install-deps.sh package` that
# and the package's tools, `install-deps.sh test` that and the test tools
# besides, and then, as far as they can be had, the Windows
# build's (the MinGW-w64 cross compilers and Wine): a machine without them
# runs the rest of the tests.  Idempotent: asks apt for nothing when every
# package is already there.
set -euo pipefail

run_packages=(
  # the compiler and the build
  cmake g++ make pkg-config
  # the desktop backend: SDL2 with the X11 pieces it cannot do alone
  libsdl2-dev libx11-dev libxext-dev libxi-dev libxss-dev
  # the camera backend, and the plugins that play common cameras and files
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-ugly
  # the frei0r plugin's header
  frei0r-plugins-dev
  # --virtual-camera's sink
  gstreamer1.0-pipewire
)
# the Debian package: dpkg-shlibdeps computes its dependencies
package_packages=(dpkg-dev)
test_packages=(
  # the build tool the test configurations' builds use (make's own without
  # it), and the faster linker they link with (GNU ld's without it)
  ninja-build lld
  # test and benchmark libraries, the fuzzer's compiler, the formatter
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
  # the benchmarks' peers: swscale for the converters, pixman for the pixel operations
  libswscale-dev libpixman-1-dev
  # GStreamer's command-line tools, which make the tests' clips, and ffmpeg,
  # which makes the clips of phones' and cameras' kinds (a display matrix, a
  # GIF) and whose ffprobe reads the renders back
  gstreamer1.0-tools ffmpeg
  # the parsers that the tests' clips are read back through (h264parse,
  # jpegparse), as a desktop's GStreamer has them
  gstreamer1.0-plugins-bad
  # desktop tests: a virtual X server, a window manager, input and screenshots
  xvfb openbox wmctrl xdotool x11-apps x11-utils imagemagick
  # the install and package tests: the desktop entry's checker and the
  # package's
  desktop-file-utils lintian
  # the whole-program benchmark's peer pipeline shows through ximagesink
  gstreamer1.0-x
  # the frei0r plugin's hosts besides ffmpeg: MLT's melt, the editors' engine
  melt
  # the virtual camera's test: a PipeWire daemon and its session manager
  # of its own, under a D-Bus session of their own
  pipewire wireplumber dbus
)

# The Windows build and its tests under Wine; optional.
windows_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64)

set_name=${1:-test}
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [run|package|test]" >&2
    exit 2
    ;;
esac

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$p"
    fi
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
windows_missing=()
if [ "$set_name" = test ]; then
  mapfile -t windows_missing < <(missing_of "${windows_packages[@]}")
fi

if [ ${#missing[@]} -eq 0 ] && [ ${#windows_missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    # Without the Windows tests' packages the Windows step says so itself,
    # in one line; the rest of the tests need nothing more.
    if [ ${#missing[@]} -eq 0 ]; then
      exit 0
    fi
    echo "install-deps: missing ${missing[*]}; as root, run: apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#windows_missing[@]} -gt 0 ]; then
  echo "install-deps: installing the Windows tests' ${windows_missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${windows_missing[@]}" >/dev/null 2>&1 || true
fi
