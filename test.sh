#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors, and runs every test through ctest.
#   ./test.sh              the normal build (build/test)
#   ./test.sh --sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
# Further arguments go to ctest (for example -R Settings).
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build/test
options=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_WERROR=ON -DVANTREL_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build_dir=build/asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_WERROR=ON -DVANTREL_SANITIZE=ON)
fi

scripts/setup.sh
scripts/build.sh "$build_dir" "${options[@]}"
cd "$build_dir"
ctest --output-on-failure --timeout 300 -j"$(nproc)" "$@"
