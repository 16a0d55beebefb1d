#!/usr/bin/env bash
# Replays the README's show-mode walk-through on a private X display (Xvfb)
# with xdotool, then runs the batch commands built from the echo lines and
# checks that they write the same files byte for byte. Also takes the
# screenshot of the corner panel used in the README.
#   docs/gallery/walkthrough.sh [path/to/rectilux]   (default build/rectilux)
# Needs Xvfb, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rectilux="$(realpath "${1:-$here/../../build/rectilux}")"
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
/usr/bin/python3 "$here/make_photos.py" "$work" >/dev/null

# A private display; Xvfb writes the number it picked to fd 3.
exec 3> >(cat > display.txt)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 display.txt)"

image_window="Press any key - Rectilux"
param_window="Set parameters - Rectilux"
# Waits until a window with exactly this title is mapped; prints its id.
window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "no window \"$1\"" >&2
  return 1
}
key() { xdotool windowfocus --sync "$(window "$image_window")" key "$1"; sleep "${2:-0.3}"; }

# Session 1: turn the sideways page, keep the auto contrast, raise the
# threshold from 160 to 180 with the Up arrow.
"$rectilux" -show -rotpre=0 -autocont=10 -bin=160 sideways.jpg page.png > echo1.txt &
session=$!
window "$param_window" >/dev/null; sleep 1
key Right; key Right; key Right 1       # P_Rotate: 0 -> 90 -> 180 -> 270
key Return 2                            # accept the pre-rotation panel
key Return 2                            # outline viewer
key Return 2                            # warped-page viewer
window "$param_window" >/dev/null; sleep 1
key Return 2                            # accept auto contrast as it is
window "$param_window" >/dev/null; sleep 1
for _ in $(seq 20); do key Up 0.15; done  # Bin_t: 160 -> 180
key Return
wait "$session"
echo "session 1 echo lines:"; cat echo1.txt

# Session 2: drag the four detected corners of the angled page outward with
# the mouse. The first run prints the detected corners (-test writes nothing).
read -r -a detected < <("$rectilux" -pos=0 -test angled.jpg x.png | tail -1 | tr ',' ' ')
"$rectilux" -show -show_n=show1 -pos=0 angled.jpg corners.png > echo2.txt &
session=$!
image=$(window "$image_window"); param=$(window "$param_window")
xdotool windowmove "$param" 700 0
xdotool windowsize "$image" 864 700; sleep 1
# The 1600 x 1200 photo fills the 864 pixel wide view below the 28 pixel
# tool bar: scale 0.54.
screen() { echo $(( $1 * 54 / 100 )) $(( $2 * 54 / 100 + 28 )); }
drag() {  # x y dx dy, in photo pixels and screen pixels
  read -r sx sy < <(screen "$1" "$2")
  xdotool mousemove "$sx" "$sy"; sleep 0.3; xdotool mousedown 1; sleep 0.3
  xdotool mousemove $((sx + $3 / 2)) $((sy + $4 / 2)); sleep 0.3
  xdotool mousemove $((sx + $3)) $((sy + $4)); sleep 0.3
  xdotool mouseup 1; sleep 0.5
}
drag "${detected[1]}" "${detected[2]}" -5 -5     # top-left
drag "${detected[4]}" "${detected[5]}" 5 -5      # top-right
drag "${detected[7]}" "${detected[8]}" -5 5      # bottom-left
drag "${detected[10]}" "${detected[11]}" 5 5     # bottom-right
import -window root shot.png
key Return 2                            # accept the corners
key Return                              # warped-page viewer
wait "$session"
echo "session 2 echo lines:"; cat echo2.txt
convert shot.png -crop 1100x700+0+0 +repage -resize 560x -colors 128 -strip \
  "PNG8:$here/show_corner_panel.png"

# The echo lines fed back as options, without windows.
read -r -a rot < <(grep '^RotatePre,' echo1.txt | tr ',' ' ')
read -r -a ac < <(grep '^AutoContrastClip,' echo1.txt | tr ',' ' ')
read -r -a bin < <(grep '^Bin,' echo1.txt | tr ',' ' ')
batch1=(-rotpre="${rot[1]}" -autocont="${ac[1]},${ac[3]}" -bin="${bin[1]}")
echo "batch: rectilux ${batch1[*]} sideways.jpg again.png"
"$rectilux" "${batch1[@]}" sideways.jpg again.png
pos=$(grep '^PosTopLeft,' echo2.txt | sed -E 's/(^|,)[A-Za-z]+,/\1/g')
echo "batch: rectilux -pos=1,$pos angled.jpg again2.png"
"$rectilux" -pos=1,"$pos" angled.jpg again2.png > /dev/null
cmp page.png again.png && cmp corners.png again2.png && echo "both batch runs match byte for byte"
