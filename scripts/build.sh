#!/usr/bin/env bash
# Configures and builds into ./build (or $ZOTA_BUILD_DIR). Extra arguments go to the build tool.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZOTA_BUILD_DIR:-$here/build}
# Let ccache reuse objects between clones and build folders of the same tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Objects built with a precompiled header are cached only with these relaxations.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
if [ ! -f "$build_dir/build.ninja" ]; then
  settings=()
  # CI builds to run the tests once and throws the build away: -Og compiles the code a quarter faster.
  if [ "${CI:-}" = "true" ]; then settings+=(-DZOTA_CODE_OPTIMIZATION=-Og); fi
  # Line tables only: the tests need backtraces, not variables (scripts/run.sh's own build keeps them).
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTA_DEBUG_INFO=lines "${settings[@]}"
fi
cmake --build "$build_dir" "$@"
