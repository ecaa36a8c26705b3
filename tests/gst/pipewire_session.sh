#!/usr/bin/env bash
# A PipeWire of a test's own: the daemon and its session manager
# (WirePlumber, which links a camera's node to the streams that read it)
# under a D-Bus session of their own (WirePlumber needs one), with
# RUNTIME_DIR, a folder of mode 0700 that the caller made, as their runtime,
# configuration and state folder: nothing of the user's session is read or
# written, and tests run side by side each with their own.  The session
# manager watches no device of the machine (sound cards, cameras,
# Bluetooth).  Runs until ended: it leads a process group of its own, which
# the caller kills.
# usage: pipewire_session.sh RUNTIME_DIR
set -eu
dir=$1
config=$dir/config/wireplumber
mkdir -p "$config/main.lua.d" "$config/bluetooth.lua.d" "$dir/state"
# After the stock 50-*-config.lua files, before 90-enable-all.lua.
printf '%s\n' "alsa_monitor.enabled = false" "v4l2_monitor.enabled = false" \
  "libcamera_monitor.enabled = false" >"$config/main.lua.d/60-no-devices.lua"
echo "bluez_monitor.enabled = false" >"$config/bluetooth.lua.d/60-no-devices.lua"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
# setsid: the process group (and session) that the caller ends, this very
# process (a child that leads no group keeps its pid through setsid).
# WirePlumber gives up at once when PipeWire's socket is not there yet, as
# it may not be on a busy machine: it starts once the socket is (for at most
# 10 s, after which it fails and says so).
exec setsid dbus-run-session -- bash -c 'pipewire &
  for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
  wireplumber & wait'
