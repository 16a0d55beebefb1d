#!/usr/bin/python3
"""Draws the cluttered photo of the README's rectilux-find section: a page on
a wooden desk with plank seams, a second sheet running out of the frame, a
phone and a hand holding the page at its left edge. Run with Debian's python3
(python3-opencv, python3-numpy):
    docs/gallery/make_finder_photo.py OUTDIR
writes OUTDIR/cluttered.jpg (1600 x 1200)."""
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_photos import page_image  # noqa: E402


def wood(rng, size):
    """Planks at a slant: grain stripes, darker seams every 190 pixels."""
    PW, PH = size
    yy, xx = np.mgrid[0:PH, 0:PW].astype(np.float32)
    v = 0.93 * xx + 0.37 * yy
    turb = cv2.resize(rng.uniform(-1, 1, (PH // 80 + 2, PW // 80 + 2)).astype(np.float32),
                      (PW, PH), interpolation=cv2.INTER_CUBIC)
    grain = 0.84 + 0.09 * np.sin(2 * np.pi * (v / 13.0 + 1.5 * turb))
    seam = np.where(np.mod(v, 190.0) < 4.0, 0.5, 1.0)
    desk = np.dstack([62 * grain * seam, 98 * grain * seam, 150 * grain * seam])
    return desk.astype(np.float32)


def paste(photo, page, corners):
    """Warps `page` onto `corners` (TL, TR, BL, BR) of `photo`."""
    H, W = page.shape[:2]
    PH, PW = photo.shape[:2]
    src = np.float32([[0, 0], [W - 1, 0], [0, H - 1], [W - 1, H - 1]])
    M = cv2.getPerspectiveTransform(src, np.float32(corners))
    warped = cv2.warpPerspective(page, M, (PW, PH), flags=cv2.INTER_LINEAR).astype(np.float32)
    mask = cv2.warpPerspective(np.ones((H, W), np.float32), M, (PW, PH))[..., None]
    return warped * mask + photo * (1 - mask)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.RandomState(5)
    size = (1600, 1200)
    photo = wood(rng, size)
    # A second sheet, cut by the left edge of the frame.
    other = page_image(rng, "Delivery Note", False)
    photo = paste(photo, other, [[-380, 420], [330, 360], [-300, 1330], [420, 1260]])
    # The page, turned and seen at a slant.
    page = page_image(rng, "Quarterly Report", True)
    photo = paste(photo, page, [[560, 150], [1230, 250], [430, 1070], [1150, 1130]])
    # A phone on the desk beside the page.
    phone = np.array([[1330, 380], [1500, 430], [1400, 760], [1230, 710]], np.int32)
    cv2.fillConvexPoly(photo, phone, (28, 26, 30), cv2.LINE_AA)
    cv2.fillConvexPoly(photo, np.array([[1340, 410], [1475, 450], [1390, 730], [1255, 690]],
                                       np.int32), (60, 48, 40), cv2.LINE_AA)
    # A hand holding the page at its left edge: palm and four fingers on it.
    hand = np.zeros(size[::-1], np.float32)
    cv2.ellipse(hand, (380, 820), (120, 95), -20, 0, 360, 1.0, -1, cv2.LINE_AA)
    for k in range(4):
        y0 = 760 + 38 * k
        cv2.line(hand, (420, y0), (int(540 - 8 * abs(k - 1.5)), y0 + 12), 1.0, 30, cv2.LINE_AA)
    cv2.line(hand, (380, 820), (-100, 1000), 1.0, 170, cv2.LINE_AA)
    hand = cv2.GaussianBlur(hand, (0, 0), 1.5)[..., None]
    skin = np.float32([120, 150, 205])
    photo = photo * (1 - hand) + skin * hand
    # Light falling off towards the bottom right, blur and sensor noise.
    yy, xx = np.mgrid[0:size[1], 0:size[0]].astype(np.float32)
    r = np.sqrt(((xx - 0.35 * size[0]) / size[0]) ** 2 + ((yy - 0.3 * size[1]) / size[1]) ** 2)
    photo *= (1.0 - 0.45 * r ** 2)[..., None]
    photo = cv2.GaussianBlur(photo, (0, 0), 0.8) + rng.normal(0, 2.5, photo.shape)
    photo = np.clip(photo, 0, 255).astype(np.uint8)
    cv2.imwrite(os.path.join(out, "cluttered.jpg"), photo, [cv2.IMWRITE_JPEG_QUALITY, 90])


if __name__ == "__main__":
    main()
