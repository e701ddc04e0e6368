#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (-DZOTA_SANITIZE=ON) into its own
# folder, ./build-sanitize (or $ZOTA_SANITIZE_BUILD_DIR), and runs every test in it. Extra arguments go to
# ctest. ZOTA_BUILD_JOBS and ZOTA_TEST_JOBS set the build's and the tests' parallelism (default: the
# build tool's, and as scripts/test.sh). Packages: scripts/setup.sh, once.
# The programs carry their sanitizer options (cmake/sanitizers/options.cpp): each stops at its first
# report; UBSan skips only Qt's and the web engine's own reports (cmake/sanitizers/ubsan.supp).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZOTA_SANITIZE_BUILD_DIR:-$here/build-sanitize}
started=$SECONDS
if [ ! -f "$build_dir/build.ninja" ]; then
  # The benchmarks measure nothing under the sanitizers; -Og as in CI's build, line tables for the reports.
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTA_DEBUG_INFO=lines \
    -DZOTA_CODE_OPTIMIZATION=-Og -DZOTA_SANITIZE=ON -DZOTA_BUILD_BENCHMARKS=OFF
fi
build_args=()
if [ -n "${ZOTA_BUILD_JOBS:-}" ]; then build_args+=(-j "$ZOTA_BUILD_JOBS"); fi
ZOTA_BUILD_DIR=$build_dir bash "$here/scripts/build.sh" "${build_args[@]}"
echo "test-sanitized.sh: configure and build took $((SECONDS - started)) s"
cores=$(nproc)
jobs=${ZOTA_TEST_JOBS:-$((cores < 8 ? cores * 2 : cores))}
cd "$build_dir"
exec bash "$here/scripts/with-test-env.sh" ctest --output-on-failure -j "$jobs" "$@"
