#!/bin/sh
# Draws the printer application's icons (48, 128 and 512 pixels square):
# an inkjet printer with a sheet of four ink bands, cyan, magenta, yellow
# and black. The PNGs are kept in the tree; run this (ImageMagick) only to
# change them.
set -e
cd "$(dirname "$0")"
convert -size 512x512 xc:none \
    -fill '#fafafa' -stroke '#90a4ae' -strokewidth 8 -draw 'rectangle 136,40 376,230' \
    -stroke none -fill '#37474f' -draw 'roundrectangle 40,180 472,400 36,36' \
    -fill '#263238' -draw 'rectangle 96,330 416,350' \
    -fill '#fafafa' -stroke '#90a4ae' -strokewidth 8 -draw 'rectangle 120,340 392,488' -stroke none \
    -fill '#00bcd4' -draw 'rectangle 150,362 362,384' \
    -fill '#e91e63' -draw 'rectangle 150,398 362,420' \
    -fill '#ffeb3b' -draw 'rectangle 150,434 362,456' \
    -fill '#212121' -draw 'rectangle 150,470 362,478' \
    -fill '#80cbc4' -draw 'circle 412,230 412,246' \
    icon-512.png
convert icon-512.png -resize 128x128 icon-128.png
convert icon-512.png -resize 48x48 icon-48.png
# No timestamps or tool names in the files, so a redraw changes them only
# when the picture changes.
for f in icon-512.png icon-128.png icon-48.png; do
    convert "$f" -depth 8 -strip -define png:exclude-chunks=date,time "$f"
done
