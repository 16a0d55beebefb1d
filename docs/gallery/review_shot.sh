#!/usr/bin/env bash
# Takes the README's screenshot of the review window (rectilux-scan
# --review) on a private X display (Xvfb, 1280 x 1024): a photo of an
# invoice on a desk, drawn with ImageMagick, as the window first shows it.
#   docs/gallery/review_shot.sh [path/to/rectilux-scan]   (default build/rectilux-scan)
# Needs Xvfb, xdotool and ImageMagick (scripts/install-deps.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scan="$(realpath "${1:-$here/../../build/rectilux-scan}")"
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

text() { echo "rotate 3 text $1,$2 '$3'"; }
convert -size 2000x1500 xc:'#4a3a2e' -fill '#f4f1ea' \
  -draw "polygon 420,230 1620,300 1560,1330 470,1270" \
  -font DejaVu-Sans -fill '#202020' -pointsize 52 -draw "$(text 560 420 'INVOICE No. 2026-117')" \
  -pointsize 38 -draw "$(text 570 540 'Paper and ink supplies')" \
  -draw "$(text 570 620 'Desk lamp, brass          39.00')" \
  -draw "$(text 570 700 'Notebooks, 5 pieces       12.50')" \
  -draw "$(text 570 780 'Fountain pen                 24.00')" \
  -pointsize 44 -draw "$(text 570 900 'Total                          75.50')" \
  -blur 0x1 invoice.jpg

# A private display; Xvfb writes the number it picked to fd 3.
exec 3> >(cat > display.txt)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 display.txt)"

"$scan" --review --no-turn invoice.jpg -o pages/ 2>/dev/null &
session=$!
id=""
for _ in $(seq 150); do
  id=$(xdotool search --onlyvisible --name '^Review - rectilux-scan$' 2>/dev/null | head -1 || true)
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "no review window" >&2; exit 1; }
xdotool windowmove "$id" 0 0
sleep 2
import -window "$id" "$here/review_window.png"
xdotool windowfocus --sync "$id" key Escape
wait "$session" || true
echo "wrote $here/review_window.png"
