#!/usr/bin/env bash
# Sets up the machine, builds, and runs the project's main job as it stands: load the settings
# (creating the folders and the backup schedule), write a line to the event log, write a sample
# database of the time-clock product into the data folder, then install and start the database
# server as the service FlashFilerService (on loopback), ask it what the status panel shows, and
# stop and remove the service again.
# All machine state goes below VANTREL_SANDBOX (default: build/sandbox).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF

export VANTREL_SANDBOX=${VANTREL_SANDBOX:-$PWD/build/sandbox}
mkdir -p "$VANTREL_SANDBOX"
echo "Machine state: $VANTREL_SANDBOX"
vtctl=build/release/src/tools/vtctl/vtctl
data="$VANTREL_SANDBOX/appdata/Vantrel/Data/"
$vtctl settings
$vtctl log "Vantrel Server settings loaded."
$vtctl sample "$data" --replace

# The server listens on 127.0.0.1 only; its discovery answers stay on loopback too.
$vtctl service install FlashFilerService --program "$PWD/build/release/src/dbserver/ffsrvice"
trap '$vtctl service stop FlashFilerService; $vtctl service remove FlashFilerService' EXIT
$vtctl service start FlashFilerService
$vtctl service status FlashFilerService
echo "Server time: $($vtctl server-time)"
echo "Servers answering discovery: $($vtctl servers | paste -sd ' ')"
echo "Tables in $data: $($vtctl tables "$data" | paste -sd ' ')"
$vtctl stats
