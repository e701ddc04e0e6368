#!/usr/bin/env bash
# Draws the campus-life hub's own pictures into assets/qx_life with ImageMagick: the five built-in category
# tiles, active (filled) and inactive (tinted), and the header artwork fallbacks, light and dark. Run it
# again after changing a drawing; the PNGs are committed.
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/assets/qx_life
mkdir -p "$out"

# tile <file> <background> <ink> <drawing primitives...>: a 192 px rounded square with the pictogram.
tile() {
  local file=$1 background=$2 ink=$3
  shift 3
  convert -size 192x192 xc:none -fill "$background" -draw "roundrectangle 8,8 183,183 44,44" \
    -stroke "$ink" -strokewidth 10 -fill none -draw "stroke-linecap round stroke-linejoin round $*" \
    -depth 8 -strip "$out/$file"
}

buildings="polyline 46,82 96,50 146,82 line 52,140 140,140 line 60,92 60,134 line 82,92 82,134 line 110,92 110,134 line 132,92 132,134"
food="path 'M 44,98 L 148,98 Q 148,146 96,146 Q 44,146 44,98 Z' line 74,84 82,52 line 104,84 120,50"
club="line 60,148 60,46 path 'M 60,50 L 138,66 L 60,98' line 42,148 80,148"
offcampus="path 'M 96,150 Q 50,104 50,82 A 46,46 0 1 1 142,82 Q 142,104 96,150 Z' circle 96,82 96,98"
events="roundrectangle 48,58 144,146 14,14 line 48,86 144,86 line 72,44 72,68 line 120,44 120,68 circle 76,110 79,110 circle 96,110 99,110 circle 116,110 119,110 circle 76,128 79,128"

for item in "campus-buildings:$buildings" "food-and-shops:$food" "club-fair:$club" "off-campus:$offcampus" \
            "all-events:$events"; do
  id=${item%%:*}
  drawing=${item#*:}
  tile "$id-active.png" "#2F6FDE" "#FFFFFF" "$drawing"
  tile "$id-inactive.png" "#DCE5F5" "#3B5B94" "$drawing"
done

# header <file> <sky top> <sky bottom> <hills> <buildings>: a wide, calm campus skyline.
header() {
  local file=$1 top=$2 bottom=$3 hills=$4 houses=$5
  convert -size 1600x480 gradient:"$top"-"$bottom" \
    -fill "$hills" -draw "path 'M 0,360 Q 260,250 520,330 T 1040,320 T 1600,300 L 1600,480 L 0,480 Z'" \
    -fill "$houses" \
    -draw "rectangle 180,300 300,420 rectangle 320,260 420,420 polygon 310,262 370,214 430,262" \
    -draw "rectangle 640,280 760,420 rectangle 700,220 730,280 rectangle 980,300 1160,420 polygon 970,302 1070,240 1170,302" \
    -draw "rectangle 1300,320 1420,420 circle 1480,360 1480,330" \
    -fill "$hills" -draw "rectangle 0,420 1600,480" -depth 8 -strip "$out/$file"
}
header header-campus.png "#D9E6FB" "#F6F9FF" "#BFD3F2" "#9DB7E3"
header header-campus-dark.png "#142036" "#1D2A44" "#22365A" "#2C4672"
