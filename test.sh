#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors, and runs every test through ctest.
#   ./test.sh              the normal build (build/test)
#   ./test.sh --sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   ./test.sh --windows    the Qt-free libraries (platform, storage, repair, sample), their tests
#                          and vtctl's table commands cross-built for Windows with MinGW-w64 and
#                          run under Wine (build/windows, from cmake/windows/CMakeLists.txt); the
#                          interchange test also runs the Linux vtctl of build/test, made first by
#                          ./test.sh (skipped without it)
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

if [ "${1:-}" = "--windows" ]; then
  shift
  build_dir=$PWD/build/windows
  wine_run=$PWD/cmake/windows/wine-run.sh
  scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 googletest
  cmake -S cmake/windows -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64.cmake" >/dev/null
  cmake --build "$build_dir" -- -j"$(nproc)"
  # The Linux side of the interchange test, brought up to date when the main build exists.
  if [ -f build/test/build.ninja ]; then
    cmake --build build/test --target vtctl table_dump -- -j"$(nproc)"
  fi
  "$wine_run" "$build_dir/wineprefix" --start
  trap '"$wine_run" "$build_dir/wineprefix" --stop' EXIT
  cd "$build_dir"
  ctest --output-on-failure --timeout 300 -j"$(nproc)" "$@"
  exit
fi

scripts/setup.sh
scripts/build.sh "$build_dir" "${options[@]}"
cd "$build_dir"
ctest --output-on-failure --timeout 300 -j"$(nproc)" "$@"
