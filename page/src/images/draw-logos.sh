#!/usr/bin/env bash
# Draws the two logos of the editor page with ImageMagick (8-bit RGBA PNG on a transparent
# background). The PNG files are committed; run this only to redraw them.
#   product-logo.png  565 x 124: dark lettering beside a box in the primary yellow
#   maker-logo.png    526 x 135: a yellow emblem and black lettering
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
yellow='rgb(255,205,67)'
dark='rgb(34,34,34)'
# No time stamps or other text chunks, so that the files only change when the drawing does.
png_opts=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -define png:color-type=6 -define png:bit-depth=8)

# Product logo: a yellow box with a dark sine-like band mark, then the product name.
convert -size 565x124 xc:none \
  -fill "$yellow" -stroke "$dark" -strokewidth 6 -draw "roundrectangle 5,5 118,118 14,14" \
  -fill none -stroke "$dark" -strokewidth 9 \
  -draw "path 'M 22,84 C 40,84 44,40 62,40 S 84,84 102,84'" \
  -stroke none -fill "$dark" -draw "rectangle 22,96 102,104" \
  -font "$font" -pointsize 46 -fill "$dark" -stroke none -kerning 1 \
  -annotate +136+80 'TAVRIK CORVEL' \
  -fill "$yellow" -draw "rectangle 136,96 558,104" \
  "${png_opts[@]}" PNG32:product-logo.png

# Maker logo: a yellow diamond emblem with a dark notch, then the maker's name.
convert -size 526x135 xc:none \
  -fill "$yellow" -stroke none -draw "polygon 67,4 131,67 67,131 3,67" \
  -fill "$dark" -draw "polygon 67,34 100,67 67,100 34,67" \
  -fill "$yellow" -draw "polygon 67,52 82,67 67,82 52,67" \
  -font "$font" -pointsize 84 -fill black \
  -annotate +150+98 'TAVRIK' \
  "${png_opts[@]}" PNG32:maker-logo.png

identify product-logo.png maker-logo.png
