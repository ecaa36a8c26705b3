#!/usr/bin/env bash
# The render of each clip of the render tests' table (tests/gst/make_clips.sh:
# a phone's portrait clip with AAC sound, 16:9 H.264 MP4, 4:3 WebM, VFR, an
# animated GIF, a still picture, a clip without sound), as a user runs it:
# the wall time of each, and what ffprobe says of the clip and of the render
# (size, display matrix, codecs, length).  Then the load average, to set
# beside the times.
# usage: bench/render_table.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: render_table.sh BUILD_DIR}
program=$(realpath "$build/app/flarewake")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../tests/gst/make_clips.sh" "$work/clips"

facts() {
  ffprobe -v error -show_entries \
    stream=codec_type,codec_name,width,height:stream_side_data=rotation:format=duration \
    -of compact=p=0:nk=1 "$1" 2>/dev/null | tr '\n' ' '
}

for pair in phone.mp4:phone.mp4 wide.mp4:wide.webm box.webm:box.mkv vfr.mp4:vfr.mp4 \
  anim.gif:anim.mp4 still.jpg:still.mp4 silent.webm:silent.webm; do
  clip=${pair%%:*}
  out=$work/${pair#*:}
  start=$(date +%s.%N)
  said=$("$program" --render "$work/clips/$clip" "$out" 2>&1 | tail -1)
  status=$?
  end=$(date +%s.%N)
  echo "$clip: $(facts "$work/clips/$clip")"
  printf '  -> %s in %.2f s: %s\n' "${pair#*:}" "$(echo "$end - $start" | bc)" \
    "$( [ -f "$out" ] && facts "$out" || echo "$said")"
done
echo "load: $(uptime | sed 's/.*load average: //')"
