#!/usr/bin/env bash
# The Windows step of `make test`: flarewake.exe cross-built for x86-64 and
# i686 against the system's headers (the shape check of ours against them
# comes with that build), the fake-backed unit tests cross-built for x86-64
# and run under Wine, and the program itself under Wine on a virtual X
# screen.  Usage: wine_tests.sh BUILD JOBS [BUILD_JOBS], BUILD being the
# build folder whose default/ holds the Linux build with the Wine program
# test, JOBS how many unit test shards run at once and BUILD_JOBS (JOBS
# unless given) how many jobs each of its builds runs, as `make test` runs
# it beside the other configurations' builds.
# Without the cross compilers or Wine it says so in one line and passes.
# BUILD/windows-tests/failed lists what failed, one a line, failures.log
# holds what the failing programs wrote, and
# BUILD/windows-tests/skipped says why the step did not run, for the
# summary of `make test`.
set -euo pipefail
# The build folder as an absolute path, a relative one being the caller's:
# the Wine prefixes and the program's path are handed to programs that run
# elsewhere.
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
cd "$root"
jobs=${2:-4}
build_jobs=${3:-$jobs}
started=$(date +%s)
state=$build/windows-tests
mkdir -p "$state"
rm -f "$state/failed" "$state/skipped" "$state/failures.log"

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
missing=()
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x "$wine" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "flarewake: Windows tests skipped: ${missing[*]} not installed; as root: apt-get install -y --no-install-recommends g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64"
  echo "${missing[*]} not installed" >"$state/skipped"
  exit 0
fi

# Wine's own chatter off, no prompts to install Mono or Gecko (they would
# need the network), no sound driver to look for.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d"
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

# Fresh prefixes in the build folder, so that nothing of an earlier run or
# of the user's own ~/.wine is used: one for the unit tests, which need no
# display, and one for the program, whose desktop must be the test's X
# screen (a prefix's first program decides that).  Both are made while the
# builds run, the second as a copy of the first, which Wine's first boot
# takes ten times as long to make; their servers are ended when the step
# ends.
unit_prefix=$state/wineprefix-units
program_prefix=$state/wineprefix-program
end_wineservers() {
  for prefix in "$unit_prefix" "$program_prefix"; do
    WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true
  done
}
trap end_wineservers EXIT
rm -rf "$unit_prefix" "$program_prefix"
make_prefix() {
  WINEPREFIX=$1 env -u DISPLAY timeout 120 "$wine" wineboot --init >/dev/null 2>&1 &&
    WINEPREFIX=$1 "$wineserver" -k >/dev/null 2>&1
}
(make_prefix "$unit_prefix" && cp -a "$unit_prefix" "$program_prefix") &
prefix_maker=$!

# The programs and the unit tests build side by side; each build's output
# is shown only when it fails.  A new build folder is made for Ninja where
# it is installed, as the Makefile makes the Linux ones.
configure_and_build() {
  local dir=$1 generator=()
  shift
  if [ ! -f "$build/$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  else
    generator=(-DCMAKE_RULE_MESSAGES=OFF)
  fi
  cmake -S . -B "$build/$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$build/$dir" -j"$build_jobs"
}
echo "flarewake: Windows: building flarewake.exe for x86-64 and i686, and the unit tests for x86-64"
(configure_and_build windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake &&
  configure_and_build windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake) \
  >"$state/build-programs.log" 2>&1 &
programs_build=$!
# The unit tests' build is for them alone: each target's sources compiled
# as one, as the Linux builds for the tests compile theirs.
(configure_and_build windows-tests -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DFLAREWAKE_SYSTEM_HEADERS=OFF -DCMAKE_UNITY_BUILD=ON) >"$state/build-tests.log" 2>&1 &
tests_build=$!
built=true
for part in "programs:$programs_build" "tests:$tests_build"; do
  if ! wait "${part#*:}"; then
    built=false
    echo "flarewake: Windows: the ${part%%:*}' build failed:"
    tail -40 "$state/build-${part%%:*}.log"
    echo "the build of the ${part%%:*}" >>"$state/failed"
  fi
done
if ! wait "$prefix_maker"; then
  built=false
  echo "flarewake: Windows: the Wine prefixes could not be made"
  echo "the Wine prefixes" >>"$state/failed"
fi
$built
ready=$(date +%s)

# The program under Wine on its own X server, through the Linux build's
# desktop harness, while the unit tests run; through ctest, which gives the
# test its GStreamer of its own and bounds it.
run_program_test() {
  WINEPREFIX=$program_prefix FLAREWAKE_WINDOWS_EXE=$build/windows-x86_64/app/flarewake.exe \
    FLAREWAKE_WINE=$wine ctest --test-dir "$build/default" -L wine --output-on-failure \
    >"$state/wine_program.log" 2>&1
}
run_program_test &
program_test=$!

# Each unit test program in as many shards as there are jobs (a death test
# starts a Windows process of its own, which Wine makes slowly), the shards
# side by side, each bounded.  A shard that Wine ended before the program
# said a word (seen once in many runs, with every core busy) is started
# once more; one that Wine cannot start then either counts as a failure.
programs=$(find "$build/windows-tests/tests" \( -name 'test_*.exe' -o -name 'contract_*.exe' \) | sort)
for program in $programs; do
  for shard in $(seq 0 $((jobs - 1))); do
    echo "$program $shard"
  done
done | WINEPREFIX=$unit_prefix GTEST_TOTAL_SHARDS=$jobs xargs -P "$jobs" -L 1 sh -c \
  'run() { GTEST_SHARD_INDEX=$2 env -u DISPLAY timeout 300 "$0" "$1" --gtest_brief=1 >"$1.$2.log" 2>&1; }
   run "$@"; status=$?
   if [ $status -ne 0 ] && ! grep -q "Running main()" "$1.$2.log"; then run "$@"; status=$?; fi
   echo $status >"$1.$2.status"' "$wine"
passed=0
failed=0
for program in $programs; do
  ok=true
  for shard in $(seq 0 $((jobs - 1))); do
    if [ "$(cat "$program.$shard.status")" != 0 ]; then
      ok=false
      echo "flarewake: under Wine, $(basename "$program") (shard $shard of $jobs) failed:"
      grep -v '^\[  DEATH' "$program.$shard.log" | tail -40
      cat "$program.$shard.log" >>"$state/failures.log"
    fi
  done
  if $ok; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    basename "$program" >>"$state/failed"
  fi
done
echo "flarewake: Windows unit tests under Wine: $passed programs passed, $failed failed"

# A second try only when the first ran out of time or saw no window,
# which a loaded machine can cause; said when it happens.
program_status=0
wait "$program_test" || program_status=$?
if [ "$program_status" -ne 0 ]; then
  if grep -qE '\*\*\*Timeout|\(window\) != \(None\)' "$state/wine_program.log"; then
    echo "flarewake: the program under Wine showed no window in time; trying once more:"
    grep -v '^Running main' "$state/wine_program.log" | tail -20
    WINEPREFIX=$program_prefix "$wineserver" -k >/dev/null 2>&1 || true
    program_status=0
    run_program_test || program_status=$?
  fi
fi
if [ "$program_status" -ne 0 ]; then
  cat "$state/wine_program.log"
  echo "the program under Wine" >>"$state/failed"
fi
echo "flarewake: the program under Wine: $([ "$program_status" -eq 0 ] && echo passed || echo failed)"

echo "flarewake: Windows step took $(($(date +%s) - started)) s ($((ready - started)) s to build and make the prefixes)"
[ "$failed" -eq 0 ] && [ "$program_status" -eq 0 ]
