#!/usr/bin/env bash
# `make install` as a user meets it.  Staged (DESTDIR, prefix /usr): the
# program, its menu entry and icon, its manual page, the GStreamer plugin
# in GStreamer's system folder and the frei0r plugin in frei0r's, each
# usable.  Under a prefix of the
# user's own: nothing written outside it, the installed program renders
# with its own plugin and no setting, and `make uninstall` takes away what
# the install wrote and the folders it made.
# usage: install_test.sh BUILD MULTIARCH INSTALL_SCRIPT
set -u
build=$1 multiarch=$2 installer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || { echo "install failed"; exit 1; }
for f in bin/flarewake share/applications/flarewake.desktop \
  share/icons/hicolor/scalable/apps/flarewake.svg share/man/man1/flarewake.1.gz \
  lib/$multiarch/gstreamer-1.0/libgstflarewake.so lib/frei0r-1/flarewake.so; do
  [ -f "$stage/usr/$f" ] || say "not installed: $f"
done
[ -x "$stage/usr/bin/flarewake" ] || say "the program is not executable"
"$stage/usr/bin/flarewake" --version | grep -q '^flarewake [0-9]' || say "--version"
desktop-file-validate "$stage/usr/share/applications/flarewake.desktop" || fail=1
page=$(MANWIDTH=80 man -l "$stage/usr/share/man/man1/flarewake.1.gz" 2>&1)
for word in NAME SYNOPSIS ENVIRONMENT FLAREWAKE_CAMERA Escape; do
  case $page in *"$word"*) ;; *) say "the manual page has no $word" ;; esac
done

# A prefix of the user's own, below a folder that exists (the home folder's
# place here): the install makes .local and what is under it.
home=$work/home
mkdir "$home"
prefix=$home/.local
"$installer" install "$build" "$prefix" >/dev/null || { echo "install under $prefix failed"; exit 1; }
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
[ -z "$outside" ] || say "installed outside the prefix: $outside"
[ -f "$prefix/lib/$multiarch/gstreamer-1.0/libgstflarewake.so" ] || say "no plugin under the prefix"
[ -f "$prefix/lib/frei0r-1/flarewake.so" ] || say "no frei0r plugin under the prefix"
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=20 ! \
  video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc ! webmmux ! \
  filesink location="$work/in.webm" >/dev/null 2>&1 || { echo "cannot make the clip"; exit 1; }
"$prefix/bin/flarewake" --render "$work/in.webm" "$work/out.webm" >"$work/render.log" 2>&1 ||
  { say "the installed program cannot render:"; cat "$work/render.log"; }
[ -s "$work/out.webm" ] || say "the installed program's render wrote nothing"

"$installer" uninstall "$build" >/dev/null || say "uninstall failed"
left=$(cd "$home" && find . -mindepth 1)
[ -z "$left" ] || say "left after uninstall: $left"
[ -d "$home" ] || say "uninstall removed a folder that was there before"
exit $fail
