#!/usr/bin/env bash
# Configures and builds into ./build (or $ZOTA_BUILD_DIR). Extra arguments go to the build tool.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZOTA_BUILD_DIR:-$here/build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" "$@"
