#!/usr/bin/env bash
# `make install` and `make uninstall`.  An install writes the files that
# `cmake --install` lists in the build's install_manifest.txt, and records
# beside it the folders it had to make (install_folders.txt); an uninstall
# removes those files, then those folders where they are empty, deepest
# first, and leaves every folder that was there before.  DESTDIR, as
# always, stages both.
# usage: install.sh install BUILD PREFIX | uninstall BUILD
set -euo pipefail
action=$1 build=$2
manifest=$build/install_manifest.txt
folders=$build/install_folders.txt
destdir=${DESTDIR:-}

case $action in
  install)
    prefix=$3
    # The folders the install will make: those of a staged install that do
    # not exist yet where it goes.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\.||') |
      while read -r folder; do
        [ -d "$destdir$folder" ] || echo "$folder"
      done >"$folders.new"
    cmake --install "$build" --prefix "$prefix"
    mv "$folders.new" "$folders"
    ;;
  uninstall)
    [ -f "$manifest" ] || { echo "flarewake: nothing installed from $build"; exit 1; }
    while read -r file || [ -n "$file" ]; do
      rm -f "$destdir$file"
    done <"$manifest"
    if [ -f "$folders" ]; then
      sort -r "$folders" | while read -r folder; do
        rmdir "$destdir$folder" 2>/dev/null || true
      done
    fi
    echo "flarewake: removed the files listed in $manifest and the folders the install made"
    ;;
  *)
    echo "usage: install.sh install BUILD PREFIX | uninstall BUILD" >&2
    exit 2
    ;;
esac
