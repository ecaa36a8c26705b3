#!/usr/bin/env bash
# `cmake --install` into a staging folder: the program, its menu entry and
# icon, and its manual page, each usable.
set -u
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || { echo "install failed"; exit 1; }
fail=0
for f in bin/flarewake share/applications/flarewake.desktop \
  share/icons/hicolor/scalable/apps/flarewake.svg share/man/man1/flarewake.1; do
  [ -f "$stage/usr/$f" ] || { echo "not installed: $f"; fail=1; }
done
[ -x "$stage/usr/bin/flarewake" ] || { echo "the program is not executable"; fail=1; }
"$stage/usr/bin/flarewake" --version | grep -q '^flarewake [0-9]' || { echo "--version"; fail=1; }
desktop-file-validate "$stage/usr/share/applications/flarewake.desktop" || fail=1
page=$(MANWIDTH=80 man -l "$stage/usr/share/man/man1/flarewake.1" 2>&1)
for word in NAME SYNOPSIS ENVIRONMENT FLAREWAKE_CAMERA Escape; do
  case $page in *"$word"*) ;; *) echo "the manual page has no $word"; fail=1 ;; esac
done
exit $fail
