#!/usr/bin/env bash
# The clips the render's tests read, made once before them: a light (a
# white square on black) moving up the left side of each picture as shown,
# in the shapes, containers and sounds that cameras and phones write, and
# pictures that are not video files of that kind.
#   phone.mp4   H.264 coded 320x180 with a display matrix that turns it to
#               a 180x320 portrait, AAC sound
#   wide.mp4    H.264 320x180 (16:9), AAC sound
#   box.webm    VP8 320x240 (4:3), Opus sound
#   vfr.mp4     H.264 320x240, frames 1/15 s apart for the first second and
#               1/30 s after, no sound
#   anim.gif    160x120, 4 s of frames 1/15 s apart, which a GIF keeps as
#               7/100 s each (GStreamer stamps each at 0)
#   still.jpg   one 320x240 picture
#   silent.webm VP8 320x240, no sound
# usage: make_clips.sh FOLDER
set -euo pipefail
dir=${1:?usage: make_clips.sh FOLDER}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# A light moving up the left side of a WxH picture over s seconds (2 by
# default), at rate r.
light() {
  local w=$1 h=$2 r=$3 s=${4:-2} side=$(($2 / 20 + 4))
  echo "color=c=black:s=${w}x${h}:r=$r:d=$s[bg];color=c=white:s=${side}x${side}:r=$r:d=$s[sq];" \
    "[bg][sq]overlay=x=$(($1 / 8)):y='$((h * 4 / 5))-$((h * 3 / 5 / s))*t',format=yuv420p"
}
tone() { echo "sine=frequency=440:sample_rate=48000:duration=2"; }

# The phone's picture is stored turned a quarter clockwise; its display
# matrix turns it back.
ff -f lavfi -i "$(tone)" -filter_complex "$(light 180 320 30),transpose=1[v]" -map "[v]" -map 0 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest coded.mp4
ff -i coded.mp4 -c copy -metadata:s:v:0 rotate=90 phone.mp4
rm coded.mp4
ff -f lavfi -i "$(tone)" -filter_complex "$(light 320 180 30)[v]" -map "[v]" -map 0 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest wide.mp4
ff -f lavfi -i "$(tone)" -filter_complex "$(light 320 240 30)[v]" -map "[v]" -map 0 \
  -c:v libvpx -b:v 1M -c:a libopus -shortest box.webm
ff -filter_complex "$(light 320 240 30),setpts='if(lt(N\,30)\,N*2\,N+30)/30/TB'[v]" -map "[v]" \
  -vsync vfr -c:v libx264 -pix_fmt yuv420p vfr.mp4
# GStreamer's GIF reader (libav's) never ends a 2 s GIF made this way; a
# 4 s one it reads to its end.
ff -filter_complex "$(light 160 120 15 4)[v]" -map "[v]" anim.gif
ff -filter_complex "$(light 320 240 30)[v]" -map "[v]" -frames:v 1 still.jpg
ff -filter_complex "$(light 320 240 30)[v]" -map "[v]" -c:v libvpx -b:v 1M silent.webm
