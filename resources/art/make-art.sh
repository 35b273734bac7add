#!/bin/sh
# Draws the page's pictures from their SVG sources with librsvg, which fills every edge pixel:
#   make-art.sh <output dir>  ->  <output dir>/PNG/logo.png (104 x 52, palette)
#                                 <output dir>/ICO/adminshield.ico (eight sizes)
#                                 and for screens at twice the scale, the two at twice the size the
#                                 page shows them: PNG/logo@2x.png (208 x 104), PNG/adminshield@2x.png (70 x 80)
# A picture is one line below: `png` for a PNG at one size, `ico` for an icon of several.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?output directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/PNG" "$out/ICO"

# png SOURCE WIDTH HEIGHT OUTPUT: the drawing at that size, as a palette PNG (exact colours,
# no dithering, no metadata).
png() {
  rsvg-convert --width "$2" --height "$3" --output "$work/$1-$2x$3.png" "$here/$1.svg"
  pngquant --nofs --strip --speed 1 --force --output "$4" -- "$work/$1-$2x$3.png"
}

# ico SOURCE OUTPUT SIZE...: one drawing per size; the 256-pixel image is kept as PNG, as
# icons of that size carry it.
ico() {
  source=$1 output=$2
  shift 2
  images=""
  for size in "$@"; do
    rsvg-convert --width "$size" --height "$size" --output "$work/$source-$size.png" "$here/$source.svg"
    if [ "$size" -ge 256 ]; then
      images="$images --raw=$work/$source-$size.png"
    else
      images="$images $work/$source-$size.png"
    fi
  done
  # shellcheck disable=SC2086  # the list holds no blanks: work directory and sizes only
  icotool --create --output="$output" $images
}

png logo 104 52 "$out/PNG/logo.png"
ico adminshield "$out/ICO/adminshield.ico" 256 64 48 40 32 24 20 16
png logo 208 104 "$out/PNG/logo@2x.png"
png adminshield 70 80 "$out/PNG/adminshield@2x.png"
