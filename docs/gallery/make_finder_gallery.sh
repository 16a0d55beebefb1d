#!/usr/bin/env bash
# Makes the README pictures of rectilux-find: draws the cluttered photo with
# make_finder_photo.py, draws what rectilux-find found (-debug) and
# straightens the page with the one-line round trip. Both pictures are
# written by rectilux itself: the "before" one a scaled copy of the debug
# picture (-noperscrop -outsize), the "after" one by the README command with
# a small -outsize so that the gallery stays light.
#   docs/gallery/make_finder_gallery.sh [build folder]   (default build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Debian's python3 has cv2 (python3-opencv); another python3 on PATH may not.
/usr/bin/python3 "$here/make_finder_photo.py" "$work"

"$bin/rectilux-find" -debug="$work/found.png" "$work/cluttered.jpg" >/dev/null
"$bin/rectilux" -overwrite -noperscrop -outsize=400,300 -inter=area -jpg=85 \
  "$work/found.png" "$here/before_cluttered.jpg" >/dev/null
"$bin/rectilux" -overwrite -outsize=272,352 -inter=area -png=9 \
  -pos="$("$bin/rectilux-find" "$work/cluttered.jpg")" "$work/cluttered.jpg" \
  "$here/after_cluttered.png" >/dev/null
du -ch "$here"/before_cluttered.jpg "$here"/after_cluttered.png | tail -1
