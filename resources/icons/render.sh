#!/bin/sh
# Renders the icon sources (SVG) to the PNG files the program bundles.
# Needs ImageMagick and rsvg-convert (librsvg2-bin); run from any folder after changing an SVG.
set -e
cd "$(dirname "$0")"
for f in toolbar/*.svg status/*.svg; do
    convert -background none -density 384 "$f" -resize "$(identify -format '%wx%h' "$f")" PNG32:"${f%.svg}.png"
done
for size in 16 32 48 64; do
    rsvg-convert -w $size -h $size app/mavrel.svg -o app/mavrel-$size.png
done
