#!/usr/bin/env bash
# `make package` as a user meets it: the .deb lists the program, the
# GStreamer plugin in GStreamer's system folder, the frei0r plugin in
# frei0r's, the menu entry, icon, manual page, copyright file and
# changelog; its dependencies are the libraries the binaries link and the
# plugin packages they use; lintian finds no error; and unpacked into a
# scratch root, its program renders a clip with the plugin beside it,
# gst-inspect finds its element there and FFmpeg draws through its frei0r
# plugin there.
# usage: package_test.sh BUILD MULTIARCH
set -u
build=$1 multiarch=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }

(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/flarewake_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no package made"; cat "$work/cpack.log"; exit 1; }

plugin=usr/lib/$multiarch/gstreamer-1.0/libgstflarewake.so
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/contents"
for file in usr/bin/flarewake "$plugin" usr/lib/frei0r-1/flarewake.so \
  usr/share/applications/flarewake.desktop \
  usr/share/icons/hicolor/scalable/apps/flarewake.svg usr/share/man/man1/flarewake.1.gz \
  usr/share/doc/flarewake/copyright usr/share/doc/flarewake/changelog.gz; do
  grep -qx "$file" "$work/contents" || say "the package lacks $file"
done
grep -v '/$' "$work/contents" | grep -v '^usr/' && say "the package has files outside /usr"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libsdl2 libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 libc6 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly; do
  case ", $depends," in *", $package"[\ ,\(-]*) ;; *) say "Depends lacks $package: $depends" ;; esac
done

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
  if grep -q '^E:' "$work/lintian"; then
    say "lintian finds errors:"
    grep '^E:' "$work/lintian"
  fi
else
  say "lintian is missing (scripts/install-deps.sh test installs it)"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=20 ! \
  video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc ! webmmux ! \
  filesink location="$work/in.webm" >/dev/null 2>&1 || { echo "cannot make the clip"; exit 1; }
"$root/usr/bin/flarewake" --render "$work/in.webm" "$work/out.webm" >"$work/render.log" 2>&1 ||
  { say "the package's program cannot render:"; cat "$work/render.log"; }
[ -s "$work/out.webm" ] || say "the render wrote nothing"
GST_PLUGIN_PATH_1_0="$root/usr/lib/$multiarch/gstreamer-1.0" gst-inspect-1.0 flarewake \
  >"$work/inspect" 2>&1 || { say "gst-inspect does not find the package's element:"; cat "$work/inspect"; }
FREI0R_PATH="$root/usr/lib/frei0r-1" ffmpeg -nostdin -v error -f lavfi \
  -i testsrc2=size=320x240:rate=30:duration=1 -vf frei0r=filter_name=flarewake \
  -f rawvideo -pix_fmt rgba "$work/frei0r.rgba" >"$work/frei0r.log" 2>&1 ||
  { say "FFmpeg cannot use the package's frei0r plugin:"; cat "$work/frei0r.log"; }
[ -s "$work/frei0r.rgba" ] || say "FFmpeg wrote nothing through the frei0r plugin"
exit $fail
