#!/usr/bin/env bash
# bench.sh [server|repair|backup|manager|monitor] [BENCH_OPTIONS...]: builds a benchmark (Release,
# in build/bench, or in VANTREL_BENCH_BUILD_DIR) and runs it. Without a choice: the table engine against SQLite,
# with peak memory (options --records N, --memory-mb N, ...; see --help; VANTREL_BENCH_*
# environment variables work too). With `server`: the client components on the real ffsrvice
# over loopback against the server engine in process: round trips and a large copy (--records N,
# --runs N, --round-trips N). With `repair`: verification against SQLite's integrity checks and
# a sequential read (--records N, --random, --folder DIR, --keep). With `backup`: the full
# backup through ffsrvice against "zip -6" of the same table files (--employees N, --years N, --runs N). With `manager`:
# the server monitor's start-up to its first filled panel, and its peak memory, against the same
# work done with vtctl (--runs N). With `monitor`: CPU time and peak memory of the idle vtmonitor
# beside ffsrvice (--seconds N, --idle-seconds N). With `viewer`: the table viewer on 1,000,000
# "times" records against 10,000: time to the first rows painted, its memory, load all against a
# plain scan (--records N). Installs the Debian packages it needs when
# they are missing. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="${VANTREL_BENCH_BUILD_DIR:-$root/build/bench}"
target=vantrel_table_bench
case "${1:-}" in
  server) target=vantrel_server_bench; shift ;;
  repair) target=vantrel_repair_bench; shift ;;
  backup) target=vantrel_backup_bench; shift ;;
  manager) target=vantrel_manager_bench; shift ;;
  monitor) target=vantrel_monitor_bench; shift ;;
  viewer) target=vantrel_viewer_bench; shift ;;
esac

"$root/scripts/setup.sh" libsqlite3-dev zip

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON \
  -DVANTREL_BUILD_TESTS=OFF >/dev/null
# Two jobs at most: the machines this runs on are shared.
cmake --build "$build_dir" --target "$target" -- -j"${BENCH_JOBS:-2}"

# Below normal priority, so that others sharing the machine keep their share.
exec nice -n 10 "$build_dir/bench/$target" "$@"
