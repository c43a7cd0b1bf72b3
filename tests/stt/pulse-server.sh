#!/usr/bin/env bash
# A private PulseAudio for tests: a null sink "tavro_test" (48 kHz, stereo) whose monitor is
# the default source, reachable only through a socket in a folder of its own; never the
# user's sound server. Prints the socket path once the server answers (clients set
# PULSE_SERVER=unix:<path>), then stays until its standard input closes or it is terminated,
# and takes the server with it (so a test that dies leaves no server behind: give it a pipe).
# Works as root (as CI runs) and as a user.
# Usage: pulse-server.sh [folder]   (default: a new temporary folder, removed at the end)
set -euo pipefail

dir=${1:-}
owned=0
if [[ -z $dir ]]; then
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tavro-pulse-XXXXXX")
    owned=1
fi
mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir" "$dir/runtime"
socket=$dir/native

cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=tavro_test rate=48000 channels=2
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
set-default-sink tavro_test
set-default-source tavro_test.monitor
PA

pid=
cleanup() {
    # A second signal must not cut the clean-up short.
    trap '' TERM INT HUP
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if ((owned)); then rm -rf "$dir"; fi
}
trap cleanup EXIT
trap 'exit 0' TERM INT HUP

# Nothing of the caller's session: no cookie or config from $HOME, no session bus, no display
# (D-Bus would otherwise autolaunch a bus daemon that outlives the test).
env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/runtime" \
    PULSE_RUNTIME_PATH="$dir/runtime/pulse" PULSE_STATE_PATH="$dir/home/state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
    --realtime=false --high-priority=false --log-target=stderr -F "$dir/server.pa" \
    2>"$dir/pulse.log" &
pid=$!

# Ready when the socket answers; a server that dies on the way fails at once with its log.
for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "pulseaudio ended before it answered:" >&2
        cat "$dir/pulse.log" >&2
        exit 1
    fi
    if HOME="$dir/home" PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; then
        echo "$socket"
        read -r _ || true
        exit 0
    fi
    sleep 0.1
done
echo "pulseaudio did not answer on $socket" >&2
exit 1
