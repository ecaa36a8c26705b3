#!/usr/bin/env bash
# flarewake --render of a 30 s clip at its own size beside gst-launch-1.0 of
# the render's own pipeline without the effect, in the same run: each is run
# in turn, the pair repeated, and the medians of their wall times and of
# their CPU times (user + system of the whole process, every thread) are
# printed with the ratios of both.  The reference is the render's pipeline
# (app/render.cpp) with identity where the effect is: the same conversion
# to BGRx before it and to I420 after it, and the same four queues at
# GStreamer's default limits, as the render leaves them, so that it runs
# the same threads (decoding, the effect's place, conversion, encoding,
# muxing) and the difference is the effect's own work.  The encoders' cost
# depends on what they are given, and the trail is not the ball; so the
# render's own output, put through the reference, is timed too: the
# render's time beside that one is what the effect itself adds.  The clip
# is the ball at SIZE (320x240 by default), in VP8/WebM or H.264/MP4 as
# KIND says, and the render writes the same kind.
# usage: bench/render_ratio.sh BUILD_DIR [webm|mp4] [PAIRS] [SIZE]
#   e.g. bench/render_ratio.sh build/default mp4 3 1920x1080
set -euo pipefail

build=${1:?usage: render_ratio.sh BUILD_DIR [webm|mp4] [PAIRS] [SIZE]}
kind=${2:-webm}
pairs=${3:-5}
size=${4:-320x240}
width=${size%x*}
height=${size#*x}
program=$build/app/flarewake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The encoder and muxer --render uses for each kind (app/encoding.cpp), and
# a quicker one that makes the clip.
case $kind in
webm)
  encoder="vp8enc deadline=1000000 cpu-used=4 target-bitrate=0"
  muxer=webmmux
  make="vp8enc deadline=1 ! webmmux"
  ;;
mp4)
  encoder="x264enc speed-preset=faster bitrate=2000"
  muxer=mp4mux
  make="x264enc speed-preset=veryfast bitrate=8000 ! mp4mux"
  ;;
*) echo "render_ratio.sh: kind is webm or mp4" >&2; exit 2 ;;
esac

clip=$work/clip.$kind
# shellcheck disable=SC2086
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=900 \
  ! "video/x-raw,width=$width,height=$height,framerate=30/1" ! videoconvert \
  ! video/x-raw,format=I420 ! $make ! filesink location="$clip"

# Runs a command and adds a line "wall cpu" (seconds) to the file $1: the
# shell's own timing of its child, whose CPU time counts every thread the
# child ran.
timed() {
  local into=$1
  shift
  local times
  times=$({ TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1)
  echo "$times" | awk '{ printf "%s %.3f\n", $1, $2 + $3 }' >>"$into"
}

# The median of column $1 of the lines on stdin.
median() {
  awk -v c="$1" '{ print $c }' | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
  echo "scale=3; $1 / $2" | bc
}

: >"$work/render" ; : >"$work/plain" ; : >"$work/again"
# The render's pipeline, identity in the effect's place, of the given file.
plain() {
  # shellcheck disable=SC2086
  timed "$2" gst-launch-1.0 -q filesrc location="$1" ! decodebin \
    ! videoconvert n-threads=0 ! video/x-raw,format=BGRx ! queue ! identity ! queue \
    ! videoconvert n-threads=0 ! video/x-raw,format=I420 ! queue \
    ! $encoder ! queue ! $muxer ! filesink location="$work/plain.$kind"
}
"$program" --render "$clip" "$work/trail.$kind" 2>/dev/null
for _ in $(seq "$pairs"); do
  timed "$work/render" "$program" --render "$clip" "$work/out.$kind"
  rm -f "$work/out.$kind"
  plain "$clip" "$work/plain"
  plain "$work/trail.$kind" "$work/again"
done
render_wall=$(median 1 <"$work/render") ; render_cpu=$(median 2 <"$work/render")
plain_wall=$(median 1 <"$work/plain") ; plain_cpu=$(median 2 <"$work/plain")
again_wall=$(median 1 <"$work/again") ; again_cpu=$(median 2 <"$work/again")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %7s %7s\n' "$kind, $size, 900 frames, medians of $pairs" "wall s" "CPU s"
printf '%-44s %7.2f %7.2f\n' "flarewake --render" "$render_wall" "$render_cpu" \
  "the reference, of the clip" "$plain_wall" "$plain_cpu" \
  "the reference, of the render's output" "$again_wall" "$again_cpu"
printf '%-44s %7.3f %7.3f\n' "ratio to the reference of the clip" \
  "$(ratio "$render_wall" "$plain_wall")" "$(ratio "$render_cpu" "$plain_cpu")" \
  "ratio to the reference of the output" \
  "$(ratio "$render_wall" "$again_wall")" "$(ratio "$render_cpu" "$again_cpu")"
