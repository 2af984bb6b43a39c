#!/usr/bin/env bash
# Sets up the machine, builds, and runs the project's main job as it stands: load the settings
# (creating the folders and the backup schedule), write a line to the event log, and write a
# sample database of the time-clock product into the data folder.
# All machine state goes below VANTREL_SANDBOX (default: build/sandbox).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF

export VANTREL_SANDBOX=${VANTREL_SANDBOX:-$PWD/build/sandbox}
mkdir -p "$VANTREL_SANDBOX"
echo "Machine state: $VANTREL_SANDBOX"
build/release/src/tools/vtctl/vtctl settings
build/release/src/tools/vtctl/vtctl log "Vantrel Server settings loaded."
build/release/src/tools/vtctl/vtctl sample "$VANTREL_SANDBOX/appdata/Vantrel/Data" --replace
