#!/usr/bin/env bash
# bench.sh [BENCH_OPTIONS...]: builds the table benchmark (Release, in build/bench) and runs it,
# printing the engine-vs-SQLite table. Options go to the benchmark (--records N, --memory-mb N,
# ...; see --help); VANTREL_BENCH_* environment variables work too. Installs the Debian packages
# it needs when they are missing. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build/bench"

"$root/scripts/setup.sh" libsqlite3-dev

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON \
  -DVANTREL_BUILD_TESTS=OFF >/dev/null
# Two jobs at most: the machines this runs on are shared.
cmake --build "$build_dir" --target vantrel_table_bench -- -j"${BENCH_JOBS:-2}"

# Below normal priority, so that others sharing the machine keep their share.
exec nice -n 10 "$build_dir/bench/vantrel_table_bench" "$@"
