#!/usr/bin/env bash
# The install script for a user who is neither root nor has sudo: it must
# name what is missing and the line to run, and fail, without trying apt.
# `id` and `dpkg-query` are stand-ins on a PATH that has no sudo.
set -u
script=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in bash grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat > "$bin/id" <<'ID'
#!/bin/sh
echo 1000
ID
# Every package is there but libsdl2-dev.
cat > "$bin/dpkg-query" <<'DPKG'
#!/bin/sh
for last; do :; done
[ "$last" = libsdl2-dev ] && exit 1
printf 'install ok installed'
DPKG
cat > "$bin/apt-get" <<'APT'
#!/bin/sh
echo "apt-get was run" >&2
exit 0
APT
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"

err=$(PATH="$bin" bash "$script" run 2>&1 >/dev/null)
status=$?
fail=0
[ "$status" -ne 0 ] || { echo "exit status 0 without a way to install"; fail=1; }
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || { echo "not one line: $err"; fail=1; }
case $err in
  *"missing libsdl2-dev"*"apt-get install -y --no-install-recommends libsdl2-dev"*) ;;
  *) echo "the line does not name the package and the command: $err"; fail=1 ;;
esac
case $err in *"apt-get was run"*) echo "apt-get ran"; fail=1 ;; esac

# Only the Windows tests' packages missing: the rest of the tests can run,
# so the script succeeds and leaves the word to the Windows step.
cat > "$bin/dpkg-query" <<'DPKG'
#!/bin/sh
for last; do :; done
[ "$last" = wine64 ] && exit 1
printf 'install ok installed'
DPKG
err=$(PATH="$bin" bash "$script" test 2>&1 >/dev/null)
status=$?
[ "$status" -eq 0 ] || { echo "the Windows packages alone missing is not a success"; fail=1; }
[ -z "$err" ] || { echo "said more than the Windows step's line: $err"; fail=1; }

# A usage error for anything but run or test.
PATH="$bin" bash "$script" everything >/dev/null 2>&1
[ $? -eq 2 ] || { echo "an unknown set is not a usage error"; fail=1; }
exit $fail
