#!/usr/bin/env bash
# The whole program beside a GStreamer pipeline of a peer effect, under an
# X server of this script's own, interleaved in one run.
#
# At each camera size, the program with a live 30 fps ball
# (videotestsrc pattern=ball is-live=true, asked for that size) and the
# pipeline a user would otherwise run, the peer effect at the same 320 x 240:
#   videotestsrc pattern=ball is-live=true ! SIZE ! videoscale ! videoconvert
#     ! video/x-raw,format=BGRx,width=320,height=240 ! radioactv ! videoconvert
#     ! fpsdisplaysink video-sink=ximagesink text-overlay=false
# run in turn, twice each for half the time, after a warm-up long enough
# that start-up threads are gone.  For each: CPU ms per camera frame and
# per picture shown (the pictures counted: the program's presents, the
# sink's rendered frames), both ratios, the X server's CPU per camera frame
# beside them, resident memory and threads.  In the same turns the ball
# source alone at that size, painted in BGRx as both paint it, into a sink
# that drops it: its CPU per camera frame over the pipeline's is the floor
# of the ratio per camera frame, below which no program fed by this source
# can go, the source's cost being in both.  Then the program's pace (the times between
# the pictures it presents, at the display's refresh rate), its passes per
# second with the pacing off at zoom 1, 2 and 4, and what it costs while
# its window is covered and while it is minimised, beside what the ball
# source alone costs.
#
# usage: bench/bench_program.sh BUILD_DIR [SECONDS]   (20 s a size by default)
# BENCH_PROGRAM=PATH runs another build of the program in place of BUILD_DIR's.
# BENCH_PROGRAM_PARTS=unseen runs only the last part: the source alone, and
# the program covered and minimised.
set -euo pipefail

build=${1:?usage: bench_program.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
program=${BENCH_PROGRAM:-$build/app/flarewake}
parts=${BENCH_PROGRAM_PARTS:-all}
preload=$(realpath "$build/bench/libpresent_times.so")
sizes="320x240 640x480 1280x720 1920x1080"
# Before each measurement: the pipeline reaches its pace, the window is
# open, and the threads that start-up makes (the device monitor's, the
# source's starter) are gone.
warm=5
rate=30
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
xvfb=
window_manager=

finish() {
  [ -n "$window_manager" ] && kill "$window_manager" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# An X server big enough for the pipeline's 1920 x 1080 window.
pipe=$work/display
mkfifo "$pipe"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$pipe" >/dev/null 2>&1 &
xvfb=$!
read -r -t 10 number <"$pipe"
export DISPLAY=":$number"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
status_of() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }

# Runs the command in the background for warm + SECONDS seconds; after
# the warm-up, ACTION (a shell function or "true") is run, and then the
# process's and the X server's CPU ticks, its RSS (kB) and threads are
# taken over SECONDS.  Prints "ticks x_ticks rss_kb threads"; the command's
# output is in $work/out, and the number of its lines at the start of the
# SECONDS in $work/out_start.
measure() {
  local secs=$1 action=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  sleep "$warm"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "bench_program: $* ended early:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  "$action" "$pid" >/dev/null
  local t0 x0 t1 x1 rss threads
  t0=$(ticks "$pid")
  x0=$(ticks "$xvfb")
  wc -l <"$work/out" >"$work/out_start"
  sleep "$secs"
  t1=$(ticks "$pid")
  x1=$(ticks "$xvfb")
  rss=$(status_of VmRSS "$pid")
  threads=$(status_of Threads "$pid")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $((x1 - x0)) $rss $threads"
}

flarewake() {
  # exec: the measured process is the one started in the background.
  exec env FLAREWAKE_CAMERA="videotestsrc pattern=ball is-live=true" FLAREWAKE_CAMERA_SIZE="$1" \
    "$program"
}

# The program with the presentation timer preloaded, counting the pictures
# it presents after the warm-up into $work/times.
counted() {
  PRESENT_TIMES_FILE=$work/times PRESENT_TIMES_SKIP_S=$warm LD_PRELOAD=$preload flarewake "$1"
}

# What the test source itself costs, which a real camera's hardware does
# not: the ball painted at the size and converted to BGRx (the format in
# which the source then paints it, as for the program and the pipeline),
# into a sink that drops it.
source_alone() {
  local width=${1%x*} height=${1#*x}
  exec gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
    ! "video/x-raw,width=$width,height=$height,framerate=$rate/1" ! videoconvert \
    ! video/x-raw,format=BGRx ! fakesink
}

pipeline() {
  local width=${1%x*} height=${1#*x}
  exec gst-launch-1.0 -v videotestsrc pattern=ball is-live=true \
    ! "video/x-raw,width=$width,height=$height,framerate=$rate/1" \
    ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=320,height=240 \
    ! radioactv ! videoconvert \
    ! fpsdisplaysink video-sink=ximagesink text-overlay=false fps-update-interval=250
}

# The pictures the pipeline's sink rendered over the measurement: its count
# in the last report before it and in the last one of all.
rendered_of() {
  local start
  start=$(cat "$work/out_start")
  awk -v start="$start" '
    /last-message = rendered:/ {
      n = $0; sub(/.*rendered: /, "", n); sub(/,.*/, "", n)
      if (NR <= start) before = n; else last = n
    }
    END { print last - before }' "$work/out"
}

# CPU ms per camera frame from ticks over seconds.
per_frame() { echo "$1 $2" | awk -v hz="$hz" -v rate="$rate" '{ printf "%.2f", $1 * 1000 / hz / ($2 * rate) }'; }
# CPU ms per picture from ticks and pictures.
per_picture() { echo "$1 $2" | awk -v hz="$hz" '{ printf "%.2f", ($2 > 0 ? $1 * 1000 / hz / $2 : 0) }'; }
ratio() { echo "$1 $2" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }'; }

echo "bench_program: $seconds s a size, load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$parts" = all ]; then
  printf '%-10s %18s %7s %18s %7s %10s %14s %12s %8s %15s %6s\n' size "ms/camera frame" ratio \
    "ms/picture shown" ratio "pictures" "X ms/frame" "RSS MB" threads "source ms/frame" floor
  printf '%-10s %18s %7s %18s %7s %10s %14s %12s %8s %15s %6s\n' "" "flarewake/pipeline" "" \
    "flarewake/pipeline" "" "f/p" "f/p" "f/p" "f/p" "alone" "s/p"
  half=$(echo "$seconds" | awk '{ printf "%g", $1 / 2 }')
  for size in $sizes; do
    f_ticks=0 f_x=0 f_pictures=0 p_ticks=0 p_x=0 p_pictures=0 s_ticks=0
    for _ in 1 2; do
      read -r t x f_rss f_threads < <(measure "$half" true counted "$size")
      read -r presents _ <"$work/times"
      f_ticks=$((f_ticks + t)) f_x=$((f_x + x)) f_pictures=$((f_pictures + presents))
      read -r t x p_rss p_threads < <(measure "$half" true pipeline "$size")
      p_ticks=$((p_ticks + t)) p_x=$((p_x + x)) p_pictures=$((p_pictures + $(rendered_of)))
      read -r t _ _ _ < <(measure "$half" true source_alone "$size")
      s_ticks=$((s_ticks + t))
    done
    f=$(per_frame "$f_ticks" "$seconds")
    p=$(per_frame "$p_ticks" "$seconds")
    s=$(per_frame "$s_ticks" "$seconds")
    fp=$(per_picture "$f_ticks" "$f_pictures")
    pp=$(per_picture "$p_ticks" "$p_pictures")
    printf '%-10s %18s %7s %18s %7s %10s %14s %12s %8s %15s %6s\n' "$size" "$f/$p" \
      "$(ratio "$f" "$p")" "$fp/$pp" "$(ratio "$fp" "$pp")" "$f_pictures/$p_pictures" \
      "$(per_frame "$f_x" "$seconds")/$(per_frame "$p_x" "$seconds")" \
      "$(echo "$f_rss $p_rss" | awk '{ printf "%.1f/%.1f", $1 / 1024, $2 / 1024 }')" \
      "$f_threads/$p_threads" "$s" "$(ratio "$s" "$p")"
  done
fi

# The program with the presentation timer preloaded; its summary is
# "presents seconds median_ms p99_ms p1_ms max_ms".
timed() {
  PRESENT_TIMES_FILE=$work/times LD_PRELOAD=$preload flarewake 320x240
}
unpaced() { FLAREWAKE_VSYNC=0 timed; }

# The window's menu from the keyboard (the focus follows the pointer with
# no window manager): Close, then zoom 1, 2 and 4.
window_centre() { xdotool mousemove 960 600; }
zoom_to() {
  window_centre
  xdotool key Menu
  sleep 0.3
  case $1 in
  2) xdotool key Down Down Return ;;
  4) xdotool key Down Down Down Return ;;
  esac
  sleep 0.5
}
zoom_1() { :; }
zoom_2() { zoom_to 2; }
zoom_4() { zoom_to 4; }

if [ "$parts" = all ]; then
  read -r _ _ _ _ < <(measure "$seconds" true timed)
  read -r presents span median p99 p1 longest <"$work/times"
  echo "pace at 320x240, zoom 1: $presents pictures in $span s, intervals median $median ms," \
    "99th percentile $p99 ms, 1st percentile $p1 ms, longest $longest ms"
  for zoom in 1 2 4; do
    read -r t _ _ _ < <(measure "$seconds" "zoom_$zoom" unpaced)
    read -r presents span _ _ _ _ <"$work/times"
    echo "pacing off, zoom $zoom: $(echo "$presents $span $t $seconds $warm" | awk -v hz="$hz" \
      '{ printf "%.0f passes/s at %.2f cores", $1 / $2, $3 / hz / $4 }')"
  done
fi

# Covered by another client's window over the whole screen; then, under a
# window manager, minimised.
cover() {
  xlogo -geometry 1920x1200+0+0 &
  echo $! >"$work/cover"
  sleep 0.5
}
minimise() {
  xdotool search --sync --name "^Flarewake$" windowminimize
  sleep 0.5
}
unseen() {
  local how=$1 t
  read -r t _ _ _ < <(measure "$seconds" "$how" timed)
  read -r presents _ _ _ _ _ <"$work/times"
  echo "$how: $(echo "$t $seconds" | awk -v hz="$hz" '{ printf "%.2f%% of one core", $1 * 100 / hz / $2 }')," \
    "$presents pictures presented in all ($((warm * 60)) or so before)"
}
read -r t _ _ _ < <(measure "$seconds" true source_alone 320x240)
echo "the ball source alone at 320x240: $(echo "$t $seconds" | awk -v hz="$hz" \
  '{ printf "%.2f%% of one core", $1 * 100 / hz / $2 }'), in the figures below"
unseen cover
kill "$(cat "$work/cover")"
openbox >/dev/null 2>&1 &
window_manager=$!
sleep 1
unseen minimise
echo "bench_program: load average $(cut -d' ' -f1-3 /proc/loadavg)"
