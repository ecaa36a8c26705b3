#!/usr/bin/env bash
# The whole program, built with a sanitizer, in one of the ways it runs and
# ends, on an X server of its own: started on a camera source, it is ended
# once what the run needs has happened, and must end with the expected
# status and no sanitizer report.
# usage: sanitized_run.sh PROGRAM CAMERA AWAIT ENDING STATUS [SINK]
#   AWAIT:  "trail" (the window shows the light's trail, so pictures have
#           gone through the effect) or "says:WORDS" (WORDS on stderr too)
#   ENDING: escape, sigterm, or xkill (the X server killed under it)
#   SINK:   the window's picture also goes to this sink (--output)
set -u
program=$1 camera=$2 await=$3 ending=$4 want=$5 sink=${6:-}
options=()
[ -n "$sink" ] && options=(--output "$sink")
reports='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer'
# How long the program may take to show what the run waits for, and to end:
# a sanitized build on a loaded machine is many times slower than a plain one.
start_limit_s=90
exit_limit_s=30
# A virtual X server has no GPU: the picture goes through SDL's software
# renderer and the window's own surface, not through Mesa's software
# rasteriser, whose threads are not built with the sanitizers.
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

work=$(mktemp -d)
err=$work/stderr
xvfb=
pid=
# The X server is ended with a signal it handles, so that it removes its
# socket and gives up its display number in order.
end_xvfb() {
  [ -n "$xvfb" ] || return 0
  kill -TERM "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=
}
end() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  end_xvfb
  rm -rf "$work"
}
trap end EXIT
# A run ended from outside (ctest's timeout) still ends its X server and program.
trap 'exit 1' TERM INT HUP

# Polls `$1` every 50 ms until it succeeds or $2 seconds have passed.
wait_for() {
  local check=$1 limit=$(($2 * 20)) tries=0
  until $check; do
    tries=$((tries + 1))
    [ $tries -lt $limit ] || return 1
    sleep 0.05
  done
}

# An X server of this run's own, on the display number it picks, with a
# black root window so that only the program's window can show light. It
# must not reset when its last client leaves: SDL opens and closes a probe
# connection before its real one, and a real one that arrives during the
# reset is refused ("x11 not available"), now and then on a loaded machine.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -noreset -nolisten tcp 3>"$work/displayfd" >"$work/xvfb" 2>&1 &
xvfb=$!
read -r -t 10 number <"$work/displayfd" || { echo "Xvfb did not start:"; cat "$work/xvfb"; exit 1; }
export DISPLAY=":$number"
# The program starts once the server answers a client, not merely once it
# has announced its number.
answers() { xdpyinfo >/dev/null 2>&1; }
wait_for answers 10 || { echo "Xvfb on $DISPLAY does not answer:"; cat "$work/xvfb"; exit 1; }

FLAREWAKE_CAMERA=$camera "$program" "${options[@]}" 2>"$err" &
pid=$!

running() { kill -0 "$pid" 2>/dev/null; }
# True when the program's window has a pixel other than black: xwd's file is
# a header of header_size bytes (a big-endian word at 0), ncolors colour
# entries of 12 bytes (the word at 76), then the pixels.
window_lit() {
  xwd -silent -name Flarewake >"$work/shot.xwd" 2>/dev/null || return 1
  local header colors
  read -r header < <(od -An -tu1 -j0 -N4 "$work/shot.xwd" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  read -r colors < <(od -An -tu1 -j76 -N4 "$work/shot.xwd" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  [ -n "$header" ] && [ -n "$colors" ] || return 1
  [ "$(tail -c +$((header + colors * 12 + 1)) "$work/shot.xwd" | tr -d '\0' | head -c 1 | wc -c)" -eq 1 ]
}
says() { grep -qF -- "${await#says:}" "$err"; }
happened() {
  running || return 0  # ended before its time: the status below tells
  case $await in
    trail) window_lit ;;
    says:*) says ;;
  esac
}
if ! wait_for happened $start_limit_s; then
  echo "the program did not show what the run waits for ($await) in $start_limit_s s:"
  cat "$err"
  exit 1
fi

# Escape is held until the program has ended, as the program reads the
# keyboard's state between its passes.
case $ending in
  escape) xdotool keydown Escape ;;
  sigterm) kill -TERM "$pid" ;;
  xkill) end_xvfb ;;
esac
ended() { ! running; }
fail=0
if ! wait_for ended $exit_limit_s; then
  echo "still running $exit_limit_s s after the $ending"
  fail=1
fi
[ "$ending" = escape ] && xdotool keyup Escape
running && kill -KILL "$pid"
wait "$pid"
status=$?
pid=
[ "$status" -eq "$want" ] || {
  echo "status $status, not $want; the program said:"
  cat "$err"
  echo "its X server ($DISPLAY) said:"
  cat "$work/xvfb"
  fail=1
}
if grep -qE "$reports" "$err"; then
  echo "a sanitizer report:"
  cat "$err"
  fail=1
fi
exit $fail
