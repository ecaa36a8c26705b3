#!/usr/bin/env bash
# The whole program, built with a sanitizer, for a few seconds each in the
# ways it runs and ends: the ball, a source that fails and one that ends
# mid-run (each ended by Escape), a live output whose sink blocks for good
# (left behind at the end), SIGTERM, and the X server killed under it.
# Each run must end with its status and no sanitizer report.
# usage: sanitized_runs.sh PROGRAM
set -u
program=$1
fail=0
reports='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer'
# A virtual X server has no GPU: the picture goes through SDL's software
# renderer and the window's own surface, not through Mesa's software
# rasteriser, whose threads are not built with the sanitizers.
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

# An X server of this script's own, on the display number it picks.
start_x() {
  local pipe
  pipe=$(mktemp -u)
  mkfifo "$pipe"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$pipe" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 number <"$pipe"
  rm -f "$pipe"
  export DISPLAY=":$number"
}

# Runs the program on source $2 until $3 ends it; expects status $4.  With
# $5, the window's picture also goes to that sink (--output).
run() {
  local what=$1 camera=$2 ending=$3 want=$4 sink=${5:-} err
  local options=()
  [ -n "$sink" ] && options=(--output "$sink")
  err=$(mktemp)
  start_x
  FLAREWAKE_CAMERA=$camera "$program" "${options[@]}" 2>"$err" &
  local pid=$!
  sleep 4
  case $ending in
    escape) xdotool keydown Escape; sleep 0.2; xdotool keyup Escape ;;
    sigterm) kill -TERM "$pid" ;;
    xkill) kill -KILL "$xvfb" ;;
  esac
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 150 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$what: still running"; kill -KILL "$pid"; fail=1
  fi
  wait "$pid"
  local status=$?
  [ "$status" -eq "$want" ] || { echo "$what: status $status, not $want"; fail=1; }
  if grep -qE "$reports" "$err"; then
    echo "$what: a sanitizer report:"; cat "$err"; fail=1
  fi
  kill -KILL "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -f "$err"
}

run "the ball" "videotestsrc pattern=ball" escape 0
run "a source that fails" "videotestsrc pattern=ball ! identity error-after=40" escape 0
run "a source that ends" "videotestsrc pattern=ball num-buffers=40" escape 0
run "a live output that blocks" "videotestsrc pattern=ball" escape 0 \
  "identity sleep-time=60000000 ! fakesink"
run "SIGTERM" "videotestsrc pattern=ball" sigterm 0
run "the X server killed" "videotestsrc pattern=ball" xkill 1
exit $fail
