#!/usr/bin/python3
"""Draws the bundled sample photo: a printed page photographed at an angle
on a dark desk, with lighting fall-off and sensor noise. Run with Debian's
python3 (python3-opencv, python3-numpy): scripts/make-sample.py samples/photo.jpg"""
import os
import sys

import numpy as np
import cv2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "gallery"))
from make_photos import page_image  # noqa: E402  (the gallery's page drawing)

rng = np.random.RandomState(7)
page = page_image(rng, "Quarterly Report", True)
H, W = page.shape[:2]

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
