#!/usr/bin/python3
"""Draws the bundled sample photo: a printed page photographed at an angle
on a dark desk, with lighting fall-off and sensor noise. Run with Debian's
python3 (python3-opencv, python3-numpy): scripts/make-sample.py samples/photo.jpg"""
import sys
import numpy as np
import cv2

rng = np.random.RandomState(7)
W, H = 850, 1100  # page, pixels
page = np.full((H, W, 3), (236, 240, 242), np.uint8)
words = ["straighten", "document", "page", "photo", "corner", "margin", "contrast", "levels",
         "the", "of", "and", "a", "to", "in", "is", "scan", "paper", "light", "edge", "line"]
cv2.putText(page, "Quarterly Report", (80, 130), cv2.FONT_HERSHEY_DUPLEX, 1.6, (40, 40, 40), 2, cv2.LINE_AA)
cv2.line(page, (80, 160), (770, 160), (60, 60, 60), 2, cv2.LINE_AA)
y = 220
while y < 1000:
    if 560 < y < 760:  # a small table
        for r in range(5):
            yy = 580 + r * 36
            cv2.line(page, (80, yy), (770, yy), (90, 90, 90), 1, cv2.LINE_AA)
            for c in range(4):
                cv2.putText(page, str(rng.randint(100, 9999)), (100 + c * 170, yy + 26),
                            cv2.FONT_HERSHEY_SIMPLEX, 0.6, (50, 50, 50), 1, cv2.LINE_AA)
        y = 790
        continue
    x = 80
    while True:
        w = words[rng.randint(len(words))]
        (tw, _), _ = cv2.getTextSize(w, cv2.FONT_HERSHEY_SIMPLEX, 0.6, 1)
        if x + tw > 770:
            break
        cv2.putText(page, w, (x, y), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (45, 45, 50), 1, cv2.LINE_AA)
        x += tw + 12
    y += 30

PW, PH = 2000, 1500
yy, xx = np.mgrid[0:PH, 0:PW].astype(np.float32)
desk = np.dstack([45 + 25 * xx / PW, 55 + 20 * yy / PH, 70 + 15 * xx / PW]).astype(np.float32)
desk += rng.normal(0, 4, desk.shape)
src = np.float32([[0, 0], [W - 1, 0], [0, H - 1], [W - 1, H - 1]])
dst = np.float32([[640, 170], [1390, 240], [520, 1310], [1470, 1250]])
M = cv2.getPerspectiveTransform(src, dst)
warped = cv2.warpPerspective(page, M, (PW, PH), flags=cv2.INTER_LINEAR).astype(np.float32)
mask = cv2.warpPerspective(np.ones((H, W), np.float32), M, (PW, PH), flags=cv2.INTER_LINEAR)[..., None]
photo = warped * mask + desk * (1 - mask)
r = np.sqrt(((xx - PW * 0.45) / PW) ** 2 + ((yy - PH * 0.4) / PH) ** 2)
photo *= (1.0 - 0.35 * r ** 2)[..., None]
photo = cv2.GaussianBlur(photo, (0, 0), 0.8) + rng.normal(0, 2.5, photo.shape)
cv2.imwrite(sys.argv[1], np.clip(photo, 0, 255).astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, 88])
