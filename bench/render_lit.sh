#!/usr/bin/env bash
# How much of a small, fast light's trail flarewake --render keeps.
#
# A 6 s 1280 x 720 clip of videotestsrc's ball (30 fps, VP8 at a rate that
# keeps the ball's edge within a few levels of the source) is rendered
# through the effect; the render's 320 x 240 frames at 1, 2, 3, 4 and 5 s
# of stream time (at each, the last frame whose timestamp is at or before
# it) are decoded to BGRx and their lit pixels counted: those whose green
# is at least LIT_MIN (16 by default, above the codec's noise on black).
# The effect lights a pixel only after the light has stayed on it for a
# few passes, so the fewer passes a source frame gets, the less of a fast
# light is left; the counts show how much.  Then the load average, to set
# beside the figures when comparing runs.
#
# usage: bench/render_lit.sh FLAREWAKE [SCRATCH]
#   FLAREWAKE  the program, e.g. build/default/app/flarewake; its element is
#              taken from the build's gst folder beside app/ when there is one
#   SCRATCH    a folder for the clip, the render and the counted frames,
#              kept afterwards; a temporary one, removed, by default
# environment:
#   RENDER_ARGS="--pass-rate 60"  more arguments to the render, before --render
#   FEED_RATE=60   render the clip re-timed to this rate by videorate (each
#                  frame repeated), in place of the clip's own 30 fps
#   LIT_MIN=16     the least green a lit pixel has
# A --size in RENDER_ARGS counts the pixels of the scaled picture.
# Needs gst-launch-1.0 with plugins-base and plugins-good, and python3.
set -euo pipefail

usage="usage: render_lit.sh FLAREWAKE [SCRATCH]"
program=$(realpath "${1:?$usage}")
lit_min=${LIT_MIN:-16}
read -r -a render_args <<<"${RENDER_ARGS:-}"

gst=$(dirname "$program")/../gst
if [ -d "$gst" ]; then
  GST_PLUGIN_PATH=$(realpath "$gst")${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}
  export GST_PLUGIN_PATH
fi

if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

clip=$work/clip.webm
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=180 \
  ! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert \
  ! vp8enc deadline=1 target-bitrate=8000000 ! webmmux \
  ! filesink location="$clip"

# The clip's size as WIDTHxHEIGHT: from gst-discoverer-1.0 where it is
# installed (plugins-base-apps), otherwise from the decoded caps.
clip_size() {
  if command -v gst-discoverer-1.0 >/dev/null; then
    gst-discoverer-1.0 "$1" | awk '$1 == "Width:" { w = $2 } $1 == "Height:" { h = $2 }
      END { print w "x" h }'
  else
    gst-launch-1.0 -v filesrc location="$1" ! decodebin ! fakesink >"$work/caps.log"
    sed -n 's/.*video\/x-raw.*width=(int)\([0-9]*\), height=(int)\([0-9]*\).*/\1x\2/;T;p;q' \
      "$work/caps.log"
  fi
}
size=$(clip_size "$clip")
if [ "$size" != 1280x720 ]; then
  echo "render_lit.sh: the clip is '$size', not 1280x720" >&2
  exit 1
fi

feed=$clip
if [ -n "${FEED_RATE:-}" ]; then
  feed=$work/feed.webm
  gst-launch-1.0 -q filesrc location="$clip" ! decodebin ! videorate \
    ! "video/x-raw,framerate=$FEED_RATE/1" ! vp8enc deadline=1 target-bitrate=8000000 \
    ! webmmux ! filesink location="$feed"
fi

out=$work/out.webm
rm -f "$out"
if ! "$program" "${render_args[@]}" --render "$feed" "$out" >"$work/render.log" 2>&1; then
  cat "$work/render.log" >&2
  exit 1
fi

# Every frame of the render to its own BGRx file; multifilesink's message
# for each gives its index and stream time, printed by gst-launch's -m.
frames=$work/frames
rm -rf "$frames"
mkdir -p "$frames"
gst-launch-1.0 -m filesrc location="$out" ! decodebin ! videoconvert \
  ! video/x-raw,format=BGRx ! multifilesink post-messages=true \
  location="$frames/%05d.bgrx" | grep GstMultiFileSink >"$work/frames.log"

python3 - "$frames" "$work/frames.log" "$lit_min" <<'EOF'
import os
import re
import sys

frames, log, lit_min = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {}
for line in open(log):
    m = re.search(r"index=\(int\)(\d+),.*stream-time=\(guint64\)(\d+)", line)
    if m:
        times[int(m.group(1))] = int(m.group(2))
chosen = {}
for second in range(1, 6):
    before = [i for i, t in times.items() if t <= second * 1_000_000_000]
    if not before:
        sys.exit(f"render_lit.sh: the render has no frame at or before {second} s")
    chosen[second] = max(before, key=lambda i: times[i])
for second, index in chosen.items():
    with open(os.path.join(frames, f"{index:05d}.bgrx"), "rb") as f:
        green = f.read()[1::4]
    dark = sum(green.count(v) for v in range(lit_min))
    print(f"t={second}s lit={len(green) - dark}")
# Only the counted frames are kept.
for name in os.listdir(frames):
    if int(name.split(".")[0]) not in chosen.values():
        os.remove(os.path.join(frames, name))
EOF
echo "load: $(cat /proc/loadavg)"
