#!/usr/bin/env bash
# flarewake --render of a 30 s clip at its own size beside gst-launch-1.0 of
# the same decode -> encode pipeline without the effect at the same size, in
# the same run: each is run in turn, the pair repeated, and the ratio of
# the median wall times printed.  The encoders' cost depends on what they
# are given, and the trail is not the ball; so the render's own output,
# decoded and encoded again the same way, is timed too: the render's time
# beside that one is what the effect itself adds.  The clip is the ball at
# SIZE (320x240 by default), in VP8/WebM or H.264/MP4 as KIND says, and the
# render writes the same kind.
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
  encode="vp8enc deadline=1000000 cpu-used=4 target-bitrate=0 ! queue ! webmmux"
  make="vp8enc deadline=1 ! webmmux"
  ;;
mp4)
  encode="x264enc speed-preset=faster bitrate=2000 ! queue ! mp4mux"
  make="x264enc speed-preset=veryfast bitrate=8000 ! mp4mux"
  ;;
*) echo "render_ratio.sh: kind is webm or mp4" >&2; exit 2 ;;
esac

clip=$work/clip.$kind
# shellcheck disable=SC2086
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=900 \
  ! "video/x-raw,width=$width,height=$height,framerate=30/1" ! videoconvert \
  ! video/x-raw,format=I420 ! $make ! filesink location="$clip"

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$work/render" ; : >"$work/plain" ; : >"$work/again"
# The same decode -> encode at the same size without the effect, of the
# given file, with a thread for decoding and one for encoding as the
# render has.
plain() {
  # shellcheck disable=SC2086
  seconds gst-launch-1.0 -q filesrc location="$1" ! decodebin ! queue ! videoconvert \
    ! video/x-raw,format=I420 ! $encode ! filesink location="$work/plain.$kind"
}
"$program" --render "$clip" "$work/trail.$kind" 2>/dev/null
for _ in $(seq "$pairs"); do
  seconds "$program" --render "$clip" "$work/out.$kind" >>"$work/render"
  rm -f "$work/out.$kind"
  plain "$clip" >>"$work/plain"
  plain "$work/trail.$kind" >>"$work/again"
done
render=$(median <"$work/render")
plain=$(median <"$work/plain")
again=$(median <"$work/again")
echo "load: $(uptime | sed 's/.*load average: //')"
echo "flarewake --render ($kind, $size, 900 frames): median $render s of $pairs"
echo "gst-launch-1.0 without the effect, the clip:   median $plain s"
echo "gst-launch-1.0 without the effect, the trail:  median $again s"
echo "ratio to the clip's:  $(echo "scale=3; $render / $plain" | bc)"
echo "ratio to the trail's: $(echo "scale=3; $render / $again" | bc)"
