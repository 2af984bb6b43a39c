#!/usr/bin/env bash
# fuzz.sh [SECONDS] [read|change|repair|protocol] [LIBFUZZER_OPTIONS...]: fuzzes for SECONDS (600
# unless given) on one core: `read` (the default) opens, self-checks and reads damaged tables,
# `change` deletes, inserts and updates in them, `repair` verifies, repairs and verifies them
# again with the repair engine, `protocol` sends request streams to the database server's
# request handler on a sample database. Installs Clang and libFuzzer when missing,
# builds build/fuzz (VANTREL_FUZZ_BUILD_DIR overrides it; FUZZ_JOBS sets the build's jobs), makes
# the seeds, and keeps what the fuzzer learns in BUILD/corpus/TARGET between runs. A crash,
# leak, out-of-memory or timeout leaves its input in BUILD/findings and makes the script fail;
# replay it with BUILD/fuzz/TARGET FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
target=table_file_fuzz
case "${1:-}" in
  read) shift ;;
  change) target=table_change_fuzz; shift ;;
  repair) target=table_repair_fuzz; shift ;;
  protocol) target=protocol_fuzz; shift ;;
esac
build_dir="${VANTREL_FUZZ_BUILD_DIR:-$root/build/fuzz}"

"$root/scripts/setup.sh" clang-14 libclang-rt-14-dev

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF >/dev/null

corpus="$build_dir/corpus/$target"
findings="$build_dir/findings"
mkdir -p "$corpus" "$findings"
# The input file is rewritten for every run: memory beats the disk when there is some.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

if [ "$target" = protocol_fuzz ]; then
  cmake --build "$build_dir" --target "$target" -- -j"${FUZZ_JOBS:-$(nproc)}"
  # The target writes its own seeds (request sequences it has run) and its dictionary.
  seeds="$build_dir/protocol-seeds"
  VANTREL_PROTOCOL_SEEDS="$seeds" "$build_dir/fuzz/$target" >/dev/null
  set -- -dict="$seeds/protocol.dict" "$@"
  seeds="$seeds/seeds"
else
  cmake --build "$build_dir" --target "$target" make_seed_corpus -- -j"${FUZZ_JOBS:-$(nproc)}"
  seeds="$build_dir/seeds"
  "$build_dir/fuzz/make_seed_corpus" "$seeds"
fi

# New inputs go to the first folder; the seeds are read but never changed.
"$build_dir/fuzz/$target" "$corpus" "$seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@"
