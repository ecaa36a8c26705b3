#!/usr/bin/env bash
# flarewake --render of a 30 s 320 x 240 clip beside gst-launch-1.0 of the
# same decode -> encode pipeline without the effect, in the same run: each
# is run in turn, the pair repeated, and the ratio of the median wall times
# printed.  The encoders' cost depends on what they are given, and the
# trail is not the ball; so the render's own output, decoded and encoded
# again the same way, is timed too: the render's time beside that one is
# what the effect itself adds.  usage: bench/render_ratio.sh BUILD_DIR [webm|mp4] [PAIRS]
set -euo pipefail

build=${1:?usage: render_ratio.sh BUILD_DIR [webm|mp4] [PAIRS]}
kind=${2:-webm}
pairs=${3:-5}
program=$build/app/flarewake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The encoder and muxer --render uses for each kind (gst/encoding.cpp).
case $kind in
webm) encode="vp8enc deadline=1000000 cpu-used=4 target-bitrate=0 ! webmmux" ;;
mp4) encode="x264enc speed-preset=faster bitrate=2000 ! mp4mux" ;;
*) echo "render_ratio.sh: kind is webm or mp4" >&2; exit 2 ;;
esac

gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=900 \
  ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert \
  ! vp8enc deadline=1 ! webmmux ! filesink location="$work/clip.webm"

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
# The same decode -> encode without the effect, of the given file.
plain() {
  # shellcheck disable=SC2086
  seconds gst-launch-1.0 -q filesrc location="$1" ! decodebin \
    ! videoscale add-borders=false ! videoconvert \
    ! video/x-raw,format=BGRx,width=320,height=240,pixel-aspect-ratio=1/1 \
    ! videoconvert ! video/x-raw,format=I420 ! $encode \
    ! filesink location="$work/plain.$kind"
}
"$program" --render "$work/clip.webm" "$work/trail.webm" 2>/dev/null
for _ in $(seq "$pairs"); do
  seconds "$program" --render "$work/clip.webm" "$work/out.$kind" >>"$work/render"
  rm -f "$work/out.$kind"
  plain "$work/clip.webm" >>"$work/plain"
  plain "$work/trail.webm" >>"$work/again"
done
render=$(median <"$work/render")
plain=$(median <"$work/plain")
again=$(median <"$work/again")
echo "load: $(uptime | sed 's/.*load average: //')"
echo "flarewake --render ($kind, 900 frames):       median $render s of $pairs"
echo "gst-launch-1.0 without the effect, the clip:  median $plain s"
echo "gst-launch-1.0 without the effect, the trail: median $again s"
echo "ratio to the clip's:  $(echo "scale=3; $render / $plain" | bc)"
echo "ratio to the trail's: $(echo "scale=3; $render / $again" | bc)"
