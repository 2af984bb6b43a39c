#!/usr/bin/env bash
# Sets up the machine, builds, and runs the product as an operator would: a sandboxed
# installation with a sample database of the time-clock product in its data folder, and the
# server monitor vtmanager, which installs and starts the database server service (and the
# monitor service) through the local service manager, connects and fills its panel.
#
# With a display the window stays open until you close it. Without one it runs under Xvfb and
# saves a picture of the window once the panel is filled (the path is printed), then ends.
# Either way the services are stopped and removed afterwards, so nothing keeps running.
# All machine state goes below VANTREL_SANDBOX (default: build/sandbox).
set -euo pipefail
cd "$(dirname "$0")"

headless=false
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=true
if $headless; then scripts/setup.sh xvfb xauth; else scripts/setup.sh; fi
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF

export VANTREL_SANDBOX=${VANTREL_SANDBOX:-$PWD/build/sandbox}
mkdir -p "$VANTREL_SANDBOX"
echo "Machine state: $VANTREL_SANDBOX"
bin=build/release/bin
vtctl=$bin/vtctl
$vtctl settings >/dev/null  # creates the folders and the backup schedule
data=$($vtctl settings | sed -n "s/^DataFolder=//p")

# Another sandbox on this machine may hold the server's port: this sandbox's server then listens
# on a free port, stored in the sandbox (the standard port is kept while it is free).
$vtctl settings --free-server-port
[ -f "${data}times.ff2" ] || $vtctl sample "$data"

manager_pid=$VANTREL_SANDBOX/vtmanager.pid
rm -f "$manager_pid"

# The window first: left running, its next check would install the services again.
stop_manager() {
  [ -f "$manager_pid" ] && kill "$(cat "$manager_pid")" 2>/dev/null || true
  rm -f "$manager_pid"
  wait 2>/dev/null || true
}

cleanup() {
  stop_manager
  for service in vtMonitorSvc FlashFilerService; do
    $vtctl service stop "$service" >/dev/null 2>&1 || true
    $vtctl service remove "$service" >/dev/null 2>&1 || true
  done
  echo "Services stopped and removed. The event log of this month: $($vtctl settings | sed -n "s/^AppDataFolder=//p")"
}
trap cleanup EXIT

# Runs vtmanager with the given launcher, noting its process id (exec keeps it).
run_manager() {
  "$@" sh -c 'echo $$ > "$0"; exec "$1"' "$manager_pid" "$bin/vtmanager"
}

if ! $headless; then
  run_manager
  exit 0
fi

screenshot=$PWD/build/release/vtmanager-window.png
rm -f "$screenshot"
output=$VANTREL_SANDBOX/vtmanager.out
VANTREL_SCREENSHOT=$screenshot run_manager xvfb-run -a -s "-screen 0 1280x800x24" >"$output" 2>&1 &
runner=$!
# The window says when the picture is saved.
for _ in $(seq 120); do
  grep -q "^Screenshot of the filled window" "$output" && break
  kill -0 $runner 2>/dev/null || break
  sleep 0.5
done
stop_manager
grep -q "^Screenshot of the filled window" "$output" || { cat "$output" >&2; echo "vtmanager did not fill its panel; see the event log" >&2; exit 1; }
echo "The window after its first refresh: $screenshot"
