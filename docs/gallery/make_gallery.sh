#!/usr/bin/env bash
# Makes the README gallery: draws three photos with make_photos.py and runs
# rectilux on them. Every picture here is written by rectilux itself: the
# "before" thumbnails with -noperscrop -outsize (a plain scaled copy), the
# "after" pictures by the commands shown in the README, with a small
# -outsize so that the gallery stays light.
#   docs/gallery/make_gallery.sh [path/to/rectilux]   (default build/rectilux)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rectilux="${1:-$here/../../build/rectilux}"
photos="$(mktemp -d)"
trap 'rm -rf "$photos"' EXIT

# Debian's python3 has cv2 (python3-opencv); another python3 on PATH may not.
/usr/bin/python3 "$here/make_photos.py" "$photos"

small=(-outsize=272,352 -inter=area -png=9)
for name in angled sideways shadow; do
  "$rectilux" -overwrite -noperscrop -outsize=288,216 -inter=area -png=9 \
    "$photos/$name.jpg" "$here/before_$name.png"
done
"$rectilux" -overwrite "${small[@]}" "$photos/angled.jpg" "$here/after_angled.png"
"$rectilux" -overwrite -rotpre=270 -autocont=10 -levels=100,0,255,120 "${small[@]}" \
  "$photos/sideways.jpg" "$here/after_sideways.png"
"$rectilux" -overwrite -bin=256 "${small[@]}" "$photos/shadow.jpg" "$here/after_shadow_bin.png"
"$rectilux" -overwrite -autoconta=8,30 -bin=256 "${small[@]}" \
  "$photos/shadow.jpg" "$here/after_shadow.png"
du -ch "$here"/*.png | tail -1
