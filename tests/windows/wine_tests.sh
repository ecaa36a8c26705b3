#!/usr/bin/env bash
# The Windows step of `make test`: flarewake.exe cross-built for x86-64 and
# i686 against the system's headers (the shape check of ours against them
# comes with that build), the fake-backed unit tests cross-built for x86-64
# and run under Wine, and the program itself under Wine on a virtual X
# screen.  Usage: wine_tests.sh BUILD JOBS, BUILD being the build folder
# whose default/ holds the Linux build with the Wine program test.
# Without the cross compilers or Wine it says so in one line and passes.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
jobs=${2:-4}
started=$(date +%s)

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
missing=()
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x "$wine" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "flarewake: Windows tests skipped: ${missing[*]} not installed; as root: apt-get install -y --no-install-recommends g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64"
  exit 0
fi

# Wine's own chatter off, no prompts to install Mono or Gecko (they would
# need the network), no sound driver to look for.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d"

# A fresh prefix in the build folder: nothing of an earlier run or of the
# user's own ~/.wine is used.  It is made while the builds run.
export WINEPREFIX=$PWD/$build/windows-tests/wineprefix
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
end_wineserver() {
  "$wineserver" -k >/dev/null 2>&1 || true
}
trap end_wineserver EXIT
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
(env -u DISPLAY timeout 120 "$wine" wineboot --init >/dev/null 2>&1) &
prefix_maker=$!

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$build/$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_RULE_MESSAGES=OFF "$@" >/dev/null
  cmake --build "$build/$dir" -j"$jobs" -- --no-print-directory
}
echo "flarewake: Windows: building flarewake.exe for x86-64 and i686, and the unit tests for x86-64"
configure_and_build windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
configure_and_build windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
configure_and_build windows-tests -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DFLAREWAKE_SYSTEM_HEADERS=OFF

if ! wait "$prefix_maker"; then
  echo "flarewake: Windows: the Wine prefix could not be made in $WINEPREFIX"
  exit 1
fi
# What the prefix's making started has no display: it must not be the
# desktop that the program's window later goes to.
end_wineserver

# Each unit test program once, side by side, bounded; a program Wine
# cannot even start counts as a failure.
programs=$(find "$build/windows-tests/tests" \( -name 'test_*.exe' -o -name 'contract_*.exe' \) | sort)
echo "$programs" | xargs -P "$jobs" -I{} sh -c \
  'env -u DISPLAY timeout 300 "$0" "{}" --gtest_brief=1 >"{}.log" 2>&1; echo $? >"{}.status"' "$wine"
passed=0
failed=0
for program in $programs; do
  if [ "$(cat "$program.status")" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "flarewake: under Wine, $(basename "$program") failed:"
    grep -v '^\[  DEATH' "$program.log" | tail -40
  fi
done
echo "flarewake: Windows unit tests under Wine: $passed programs passed, $failed failed"
end_wineserver

# The program under Wine on its own X server, through the Linux build's
# desktop harness.  A second try only when the first ran out of time or
# saw no window, which a loaded machine can cause; said when it happens.
run_program_test() {
  FLAREWAKE_WINDOWS_EXE=$PWD/$build/windows-x86_64/app/flarewake.exe FLAREWAKE_WINE=$wine \
    timeout 120 "$build/default/tests/windows/test_wine_program" --gtest_brief=1 \
    >"$build/windows-tests/wine_program.log" 2>&1
}
program_status=0
run_program_test || program_status=$?
if [ "$program_status" -ne 0 ]; then
  if [ "$program_status" -eq 124 ] || grep -q '(window) != (None)' "$build/windows-tests/wine_program.log"; then
    program_status=0
    echo "flarewake: the program under Wine showed no window in time; trying once more:"
    grep -v '^Running main' "$build/windows-tests/wine_program.log" | tail -20
    end_wineserver
    run_program_test || program_status=$?
  fi
fi
if [ "$program_status" -ne 0 ]; then
  cat "$build/windows-tests/wine_program.log"
fi
echo "flarewake: the program under Wine: $([ "$program_status" -eq 0 ] && echo passed || echo failed)"

echo "flarewake: Windows step took $(($(date +%s) - started)) s"
[ "$failed" -eq 0 ] && [ "$program_status" -eq 0 ]
