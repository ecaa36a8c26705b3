#!/usr/bin/env bash
# Writes the registry of a test's own GStreamer, as its environment names
# it, before the tests that use it run; fails, naming them, when plugins
# the tests need are not there.
# usage: gst_registry.sh GST_INSPECT PLUGIN...
set -u
inspect=$1
shift
missing=()
for plugin in "$@"; do
  "$inspect" "$plugin" >/dev/null 2>&1 || missing+=("$plugin")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "not among the plugins linked in $GST_PLUGIN_SYSTEM_PATH_1_0 (or in" \
    "GST_PLUGIN_PATH_1_0=$GST_PLUGIN_PATH_1_0): ${missing[*]}; scripts/install-deps.sh test" \
    "installs the packages that hold them"
  exit 1
fi
