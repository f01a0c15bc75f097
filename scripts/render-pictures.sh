#!/usr/bin/env bash
# Renders the drawn pictures into the PNG files the build uses: the toolbar glyphs at twice their
# size (the 16-pixel ones are hand-set XPM) and the application icon at every hicolor size.
# Run it after changing an SVG file and commit what it writes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }

for drawing in "$root"/resources/glyphs/svg/*.svg; do
    name=$(basename "$drawing" .svg)
    rsvg-convert --width 32 --height 32 --output "$root/resources/glyphs/$name@2x.png" "$drawing"
done

for size in 16 22 24 32 48 64 128 256; do
    folder="$root/resources/icons/${size}x${size}"
    mkdir -p "$folder"
    rsvg-convert --width "$size" --height "$size" --output "$folder/ordelo.png" \
        "$root/resources/ordelo.svg"
done
