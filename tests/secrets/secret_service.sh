#!/bin/sh
# Runs a command against a private Secret Service setting, never the user's own:
#   secret_service.sh keyring  CMD...  a private session bus with a fresh, unlocked GNOME Keyring
#   secret_service.sh bare-bus CMD...  a private session bus on which no Secret Service exists
#   secret_service.sh no-bus   CMD...  no session bus at all
set -eu
mode=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/tavro-secrets-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config"
export XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
case "$mode" in
  keyring)
    # --unlock reads the new login keyring's password from standard input; --daemonize returns
    # once the daemon serves. It does not always leave with the bus, so it is ended here.
    dbus-run-session -- sh -c '
      printf "%s" tavro-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
      daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
        sed -n "s/.*uint32 //p")
      status=0
      "$@" || status=$?
      [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
      exit $status' sh "$@" || status=$?
    ;;
  bare-bus)
    # A session bus that can start no services: nothing owns org.freedesktop.secrets.
    sed "s|@LISTEN@|unix:dir=$dir/run|" "$(dirname "$0")/../fixtures/dbus/session-bus.conf" \
      >"$dir/bus.conf"
    dbus-run-session --config-file="$dir/bus.conf" -- "$@" || status=$?
    ;;
  no-bus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/no-such-bus" DISPLAY= "$@" || status=$?
    ;;
  *)
    echo "secret_service.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
exit $status
