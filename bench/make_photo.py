#!/usr/bin/python3
"""Writes a deterministic photo of a document on a desk, for benchmarks.

    make_photo.py WIDTH HEIGHT OUT.jpg [--quality 90]

A white A4 sheet with a heading, paragraphs of text and a table is seen
under perspective on a dark desk, with lighting fall-off toward one
corner and mild sensor noise. Every random number comes from a generator
with a fixed start value, so the same size always gives the same file.
The sheet covers about 60 % of the frame and its edges are well inside the
photo, so the default page detection finds it.

Needs Debian's python3 with the cv2 and numpy modules (python3-opencv).
"""
import argparse
import sys

import cv2
import numpy as np

WORDS = ("the of and to in is that for it as was with be by on not he this are "
         "or his from at which but have an they you were her she there been one "
         "all we their has would when if so no out up into document margin page "
         "invoice total amount account number reference payment summary").split()


def page_content(width, height, rng):
    """The upright sheet: heading, text lines, a ruled table and a signature."""
    page = np.full((height, width, 3), 247, np.uint8)
    u = width / 1000.0  # layout unit: 1/1000 of the sheet width
    font = cv2.FONT_HERSHEY_SIMPLEX
    cv2.putText(page, "QUARTERLY STATEMENT", (int(80 * u), int(130 * u)), font, 2.0 * u,
                (30, 30, 30), max(1, int(5 * u)), cv2.LINE_AA)
    y = 220 * u
    line_step = 34 * u
    scale = 0.75 * u
    thick = max(1, int(2 * u))
    for paragraph in range(3):
        for _ in range(7):
            x = 80 * u
            while True:
                word = WORDS[rng.integers(len(WORDS))]
                (tw, _), _ = cv2.getTextSize(word, font, scale, thick)
                if x + tw > width - 80 * u:
                    break
                cv2.putText(page, word, (int(x), int(y)), font, scale, (40, 40, 45), thick,
                            cv2.LINE_AA)
                x += tw + 14 * u
            y += line_step
        y += line_step * 0.8
        if paragraph == 1:
            # A ruled table of 6 rows by 4 columns.
            top = int(y)
            rows, cols = 6, 4
            cell_h = int(46 * u)
            left, right = int(80 * u), int(width - 80 * u)
            for r in range(rows + 1):
                yy = top + r * cell_h
                cv2.line(page, (left, yy), (right, yy), (60, 60, 60), thick, cv2.LINE_AA)
            for c in range(cols + 1):
                xx = left + (right - left) * c // cols
                cv2.line(page, (xx, top), (xx, top + rows * cell_h), (60, 60, 60), thick,
                         cv2.LINE_AA)
            for r in range(rows):
                for c in range(cols):
                    text = "%d.%02d" % (rng.integers(10, 9999), rng.integers(100))
                    xx = left + (right - left) * c // cols + int(12 * u)
                    cv2.putText(page, text, (xx, top + r * cell_h + int(32 * u)), font, scale,
                                (40, 40, 45), thick, cv2.LINE_AA)
            y = top + rows * cell_h + 2 * line_step
    # Signature scribble.
    pts = []
    for i in range(40):
        t = i / 39.0
        pts.append((int((600 + 250 * t) * u), int(y + (40 + 25 * np.sin(t * 14)) * u)))
    cv2.polylines(page, [np.array(pts, np.int32)], False, (120, 60, 20), max(1, int(3 * u)),
                  cv2.LINE_AA)
    return page


def desk(width, height, rng):
    """A dark desk top: a smooth brown gradient with low-contrast mottling."""
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]
    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    base = 0.9 + 0.1 * np.sin(2.1 * x + 1.3 * y)
    small = rng.normal(0.0, 1.0, size=(max(2, height // 64), max(2, width // 64))).astype(np.float32)
    mottle = cv2.resize(cv2.GaussianBlur(small, (0, 0), 1.5), (width, height),
                        interpolation=cv2.INTER_CUBIC)
    g = base * (1.0 + 0.06 * mottle)
    img = np.empty((height, width, 3), np.float32)
    img[..., 0] = 62 * g
    img[..., 1] = 88 * g
    img[..., 2] = 120 * g
    return img


def make_photo(width, height, draw=20240601):
    rng = np.random.default_rng(draw)
    # Sheet at about the photo's resolution so that text stays sharp.
    sheet_w = int(min(width, height * 1.3) * 0.62)
    sheet_h = int(sheet_w * 1.4142)
    page = page_content(sheet_w, sheet_h, rng)

    # Corners of the sheet in the photo: a page tilted away from the camera.
    W, H = float(width), float(height)
    dst = np.float32([[0.31 * W, 0.08 * H], [0.70 * W, 0.11 * H],
                      [0.26 * W, 0.93 * H], [0.76 * W, 0.89 * H]])
    src = np.float32([[0, 0], [sheet_w - 1, 0], [0, sheet_h - 1], [sheet_w - 1, sheet_h - 1]])
    m = cv2.getPerspectiveTransform(src, dst)
    warped = cv2.warpPerspective(page, m, (width, height), flags=cv2.INTER_AREA)
    mask = cv2.warpPerspective(np.full((sheet_h, sheet_w), 255, np.uint8), m, (width, height),
                               flags=cv2.INTER_LINEAR)
    alpha = (mask.astype(np.float32) / 255.0)[..., None]

    img = desk(width, height, rng)
    # Soft shadow of the sheet on the desk.
    shadow = cv2.GaussianBlur(mask, (0, 0), max(2.0, width / 400.0)).astype(np.float32) / 255.0
    shadow = np.roll(shadow, (int(H * 0.006), int(W * 0.006)), axis=(0, 1))
    img *= (1.0 - 0.35 * shadow)[..., None]
    img = img * (1.0 - alpha) + warped.astype(np.float32) * alpha

    # Lighting fall-off toward the bottom-right corner.
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]
    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    light = 1.0 - 0.22 * (0.5 * x + 0.5 * y) ** 2
    img *= light[..., None]
    img += rng.normal(0.0, 2.5, size=(height, width, 1)).astype(np.float32)
    return np.clip(img + 0.5, 0, 255).astype(np.uint8), dst


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("width", type=int)
    ap.add_argument("height", type=int)
    ap.add_argument("out")
    ap.add_argument("--quality", type=int, default=90)
    a = ap.parse_args()
    img, _ = make_photo(a.width, a.height)
    if not cv2.imwrite(a.out, img, [cv2.IMWRITE_JPEG_QUALITY, a.quality]):
        sys.exit("make_photo: could not write " + a.out)


if __name__ == "__main__":
    main()
