#!/usr/bin/env bash
# Runs a command inside the environment the tests expect:
# scratch XDG folders, an Xvfb display when none is set (or always under CI), and a D-Bus session
# with an unlocked gnome-keyring Secret Service for the tests labelled "peer".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/test-programs.sh"
require_test_programs dbus-run-session gnome-keyring-daemon
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zota-test-env.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/runtime" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/home"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

if [ -z "${DISPLAY:-}" ] || [ "${CI:-}" = "true" ]; then
  require_test_programs Xvfb
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # Two environments starting together may pick one number: the display is ours only when the lock
    # names our server (the other one gives up), otherwise it would vanish with the other environment.
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  done
fi

export ZOTA_TEST_ENV=1
# Not exec: the EXIT trap must still stop Xvfb and remove the scratch folder.
status=0
dbus-run-session -- sh -c '
  eval "$(printf ci-password | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec "$@"' sh "$@" || status=$?
exit "$status"
