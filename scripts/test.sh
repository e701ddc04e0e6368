#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Extra arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZOTA_BUILD_DIR:-$here/build}
started=$SECONDS
bash "$here/scripts/setup.sh"
echo "test.sh: set-up took $((SECONDS - started)) s"
started=$SECONDS
bash "$here/scripts/build.sh"
echo "test.sh: configure and build took $((SECONDS - started)) s"
cores=$(nproc)
# The tests mostly wait on servers, child processes and timers: on a small machine twice as many keep
# the cores busy (2 cores: 440 s instead of 596 s). Larger machines are already fed.
jobs=$((cores < 8 ? cores * 2 : cores))
cd "$build_dir"
exec bash "$here/scripts/with-test-env.sh" ctest --output-on-failure -j "$jobs" "$@"
