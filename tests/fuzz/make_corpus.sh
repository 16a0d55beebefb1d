#!/usr/bin/env bash
# Regenerates the small starting corpus of the fuzz targets under
# tests/fuzz/corpus/<target>/. Images are tiny (8 x 6 pixels and similar)
# so that each folder stays at a few KB. Needs ImageMagick's `convert`.
#   tests/fuzz/make_corpus.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus"
rm -rf "$out/fuzz_cli" "$out/fuzz_read_stb" "$out/fuzz_read_opencv"
mkdir -p "$out/fuzz_cli" "$out/fuzz_read_stb" "$out/fuzz_read_opencv"

# Command lines: arguments separated by NUL bytes (argv[0] is added by the
# target). One file per line below; "|" stands for the separator.
cli_lines=(
  "-help"
  "in.jpg|out.jpg"
  "-overwrite|-pos=0|in.jpg|out.png"
  "-outsize=640,480|in.jpg|out.jpg"
  "-outsize=640,480,1280,960|-show|in.jpg|out.jpg"
  "-crop=0.1,0.1,5,5|-trim=1,2,3,4|in.tga|out.tga"
  "-margin=0.5,0.5,10,10,255,255,255|in.png|out.bmp"
  "-rotpre=90|-rotaft|-270|in.jpg|out.jpg"
  "-procw=500|-gblur=5|-canny=3|-line=80|in|out.tif"
  "-canny=30,90|-hvdeg=45,90|-outline=1,2,1,1|in.jpg|out.webp"
  "-pos=1,0.1,0.1,0.9,0.1,0.1,0.9,0.9,0.9|in.jpg|out.jpg"
  "-pos=0,+3,-4,0,0,0,0,0,0|-noperscrop|in.jpg|out.jpg"
  "-inter=cubic|-autocont=0.5|-autoconta=4,10,1|in.jpg|out.jpg"
  "-levels=100,0,255,120|-nlmeans=15,7,3|-gray|in.jpg|out.jpg"
  "-bin=128|-binadp=15,8|in.jpg|out.png"
  "-jpg=80|-jpgbo|-jpgp|-jpgs=444|in.jpg|out.JPG"
  "-png=9|-webp=101|-tga|-tif|in.jpg|out.tiff"
  "-show_win=10,20,800,600|-show_n=rotpre,canny,pos|-dline=3|in.jpg|out.jpg"
  "-test|-overwrite|in.jpg|out.gif"
  "-foo|-outsize=abc|in.jpg"
  "-rotpre=45|-jpgs=400|a|b|c"
)
i=0
for line in "${cli_lines[@]}"; do
  printf '%s' "$line" | tr '|' '\0' > "$out/fuzz_cli/cmdline_$(printf %02d $i)"
  i=$((i + 1))
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# -strip drops time stamps, so the files only change when the script does.
img() { convert -size "$1" "$2" -strip "${@:3}"; }

# stb route: TGA (run-length and plain, colour and grey), GIF (still and
# two frames), Photoshop.
img 8x6 gradient:red-blue -compress RLE "$out/fuzz_read_stb/rle.tga"
img 8x6 gradient:green-yellow -compress None "$out/fuzz_read_stb/plain.tga"
img 8x6 gradient:black-white -colorspace Gray -compress None "$out/fuzz_read_stb/grey.tga"
img 8x6 gradient:red-blue "$out/fuzz_read_stb/still.gif"
convert -size 6x4 xc:red xc:blue -loop 0 "$out/fuzz_read_stb/frames.gif"
img 8x6 gradient:red-blue "$out/fuzz_read_stb/colour.psd"

# OpenCV route: BMP, JPEG (plain, progressive, EXIF orientation), PNG
# (colour, grey, alpha, 16-bit), TIFF (LZW and plain), WebP (lossy and
# lossless).
img 8x6 gradient:red-blue "$out/fuzz_read_opencv/colour.bmp"
img 8x6 gradient:red-blue -quality 80 "$out/fuzz_read_opencv/baseline.jpg"
img 8x6 gradient:red-blue -interlace JPEG "$out/fuzz_read_opencv/progressive.jpg"
# The same JPEG with an EXIF block whose orientation tag (6) asks for a
# quarter turn, inserted right after the start-of-image marker.
{
  head -c 2 "$out/fuzz_read_opencv/baseline.jpg"
  printf '\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08'
  printf '\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
  tail -c +3 "$out/fuzz_read_opencv/baseline.jpg"
} > "$out/fuzz_read_opencv/rotated.jpg"
img 8x6 gradient:red-blue "$out/fuzz_read_opencv/colour.png"
img 8x6 gradient:black-white -colorspace Gray "$out/fuzz_read_opencv/grey.png"
img 8x6 gradient:red-none "$out/fuzz_read_opencv/alpha.png"
img 8x6 gradient:red-blue -depth 16 "$out/fuzz_read_opencv/deep.png"
img 8x6 gradient:red-blue -compress LZW "$out/fuzz_read_opencv/lzw.tif"
img 8x6 gradient:red-blue -compress None "$out/fuzz_read_opencv/plain.tif"
img 8x6 gradient:red-blue -quality 50 "$out/fuzz_read_opencv/lossy.webp"
img 8x6 gradient:red-blue -define webp:lossless=true "$out/fuzz_read_opencv/lossless.webp"

# Regression inputs found by fuzzing are kept in regressions/<target>/ and
# copied in, so every CI run replays them first.
for target in fuzz_cli fuzz_read_stb fuzz_read_opencv; do
  if [ -d "$here/regressions/$target" ]; then
    cp "$here/regressions/$target/"* "$out/$target/" 2>/dev/null || true
  fi
done
du -sh "$out"/*
