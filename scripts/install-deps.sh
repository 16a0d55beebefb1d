#!/usr/bin/env bash
# Installs every build, test and run dependency of Rectilux from Debian 12
# packages. Idempotent: when everything is present it only checks and exits.
# Works as root, or through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libopencv-dev libstb-dev libjpeg62-turbo-dev libpng-dev
  libgtest-dev googletest libbenchmark-dev
  libcli11-dev libtesseract-dev libleptonica-dev tesseract-ocr-osd tesseract-ocr-eng
  poppler-utils
  clang libclang-rt-14-dev clang-format
  xvfb xdotool python3-xlib x11-utils imagemagick
  man-db dpkg-dev file time
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
  sudo_cmd=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
