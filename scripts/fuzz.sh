#!/usr/bin/env bash
# fuzz.sh [SECONDS] [read|change] [LIBFUZZER_OPTIONS...]: fuzzes the table file engine for
# SECONDS (600 unless given) on one core: `read` (the default) opens, self-checks and reads damaged
# tables, `change` deletes, inserts and updates in them. Installs Clang and libFuzzer when
# missing, builds build/fuzz, makes the seed tables, and keeps what the fuzzer learns in
# build/fuzz/corpus/TARGET between runs. A crash, leak, out-of-memory or timeout leaves its input
# in build/fuzz/findings and makes the script fail; replay it with
# build/fuzz/fuzz/TARGET FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
target=table_file_fuzz
case "${1:-}" in
  read) shift ;;
  change) target=table_change_fuzz; shift ;;
esac
build_dir="$root/build/fuzz"

"$root/scripts/setup.sh" clang-14 libclang-rt-14-dev

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target "$target" make_seed_corpus -- -j"$(nproc)"

seeds="$build_dir/seeds"
corpus="$build_dir/corpus/$target"
findings="$build_dir/findings"
"$build_dir/fuzz/make_seed_corpus" "$seeds"
mkdir -p "$corpus" "$findings"

# The input file is rewritten for every run: memory beats the disk when there is some.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
# New inputs go to the first folder; the seeds are read but never changed.
"$build_dir/fuzz/$target" "$corpus" "$seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@"
