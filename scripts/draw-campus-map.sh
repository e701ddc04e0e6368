#!/bin/bash
# Draws assets/campus/official-map.jpg, the app's fallback campus map, from the campus data file
# (testing/campus/demo_data/back_end/campus_map/campus.geojson). Run after changing that file; needs a
# configured build folder (default: build).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
ninja -C "$build" zota_draw_campus_map
mkdir -p "$here/assets/campus"
QT_QPA_PLATFORM=offscreen "$build/bin/zota_draw_campus_map" "$here/assets/campus/official-map.jpg" 2400 85
