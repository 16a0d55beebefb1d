#!/usr/bin/env bash
# Makes the README's rectilux-scan pictures: draws the gallery photos with
# make_photos.py and runs rectilux-scan on them with each look. Every
# picture is written by the programs themselves: the "before" thumbnails by
# rectilux (-noperscrop -outsize, a plain scaled copy), the pages by
# rectilux-scan, then scaled down by rectilux so the gallery stays light.
#   docs/gallery/make_scan_gallery.sh [build folder]   (default build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Debian's python3 has cv2 (python3-opencv); another python3 on PATH may not.
/usr/bin/python3 "$here/make_photos.py" "$work"

# A page lying sideways in dim light, one half in shadow, one running out
# of the frame, a navy business card and a newsletter with blocks of colour.
for name in sideways shadow cut card band; do
  "$build/rectilux" -overwrite -noperscrop -outsize=288,216 -inter=area -png=9 \
    "$work/$name.jpg" "$here/scan_before_$name.png"
done
for look in document photo gray bw; do
  for name in sideways shadow cut card band; do
    "$build/rectilux-scan" --force --look "$look" --format png "$work/$name.jpg" -o "$work/$look/"
    # Scaled to 272 pixels across, the page's own shape kept.
    size=$(/usr/bin/python3 -c "import cv2,sys; i=cv2.imread(sys.argv[1]); print('%d,%d' % (272, round(272 * i.shape[0] / i.shape[1])))" "$work/$look/$name.png")
    "$build/rectilux" -overwrite -noperscrop -outsize="$size" -inter=area -png=9 \
      "$work/$look/$name.png" "$here/scan_${look}_$name.png"
  done
done
du -ch "$here"/scan_*.png | tail -1
