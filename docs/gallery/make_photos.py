#!/usr/bin/python3
"""Draws the photos of the README gallery: printed pages photographed on a
desk, at an angle, under uneven light, with sensor noise. Run with Debian's
python3 (python3-opencv, python3-numpy):
    docs/gallery/make_photos.py OUTDIR
writes OUTDIR/angled.jpg, OUTDIR/sideways.jpg, OUTDIR/shadow.jpg, OUTDIR/cut.jpg,
OUTDIR/card.jpg and OUTDIR/band.jpg."""
import os
import sys

import cv2
import numpy as np

WORDS = ["straighten", "document", "page", "photo", "corner", "margin", "contrast", "levels",
         "the", "of", "and", "a", "to", "in", "is", "scan", "paper", "light", "edge", "line"]


def page_image(rng, title, table):
    """A 850 x 1100 page: a title, a rule, lines of words and an optional table."""
    W, H = 850, 1100
    page = np.full((H, W, 3), (236, 240, 242), np.uint8)
    cv2.putText(page, title, (80, 130), cv2.FONT_HERSHEY_DUPLEX, 1.6, (40, 40, 40), 2, cv2.LINE_AA)
    cv2.line(page, (80, 160), (770, 160), (60, 60, 60), 2, cv2.LINE_AA)
    y = 220
    while y < 1000:
        if table and 560 < y < 760:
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
            w = WORDS[rng.randint(len(WORDS))]
            (tw, _), _ = cv2.getTextSize(w, cv2.FONT_HERSHEY_SIMPLEX, 0.6, 1)
            if x + tw > 770:
                break
            cv2.putText(page, w, (x, y), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (45, 45, 50), 1, cv2.LINE_AA)
            x += tw + 12
        y += 30
    return page


def photograph(rng, page, size, corners, light, gain):
    """The page warped onto a desk of `size` at `corners` (TL, TR, BL, BR),
    darkened away from the point `light` (fractions of the frame), scaled by
    `gain`, blurred a little and given noise."""
    PW, PH = size
    H, W = page.shape[:2]
    yy, xx = np.mgrid[0:PH, 0:PW].astype(np.float32)
    desk = np.dstack([45 + 25 * xx / PW, 55 + 20 * yy / PH, 70 + 15 * xx / PW]).astype(np.float32)
    desk += rng.normal(0, 4, desk.shape)
    src = np.float32([[0, 0], [W - 1, 0], [0, H - 1], [W - 1, H - 1]])
    M = cv2.getPerspectiveTransform(src, np.float32(corners))
    warped = cv2.warpPerspective(page, M, (PW, PH), flags=cv2.INTER_LINEAR).astype(np.float32)
    mask = cv2.warpPerspective(np.ones((H, W), np.float32), M, (PW, PH))[..., None]
    photo = warped * mask + desk * (1 - mask)
    r = np.sqrt(((xx - PW * light[0]) / PW) ** 2 + ((yy - PH * light[1]) / PH) ** 2)
    photo *= (gain * (1.0 - 0.55 * r ** 2))[..., None]
    photo = cv2.GaussianBlur(photo, (0, 0), 0.8) + rng.normal(0, 2.5, photo.shape)
    return np.clip(photo, 0, 255).astype(np.uint8)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.RandomState(11)
    # A page photographed from the side, at an angle.
    angled = photograph(rng, page_image(rng, "Quarterly Report", True), (1600, 1200),
                        [[470, 140], [1110, 200], [380, 1080], [1190, 1020]], (0.45, 0.4), 1.0)
    cv2.imwrite(os.path.join(out, "angled.jpg"), angled, [cv2.IMWRITE_JPEG_QUALITY, 90])
    # A page lying sideways and dim: the camera was held in landscape.
    sideways = photograph(rng, page_image(rng, "Meeting Notes", False), (1600, 1200),
                          [[1180, 170], [1250, 1010], [260, 150], [330, 1060]], (0.5, 0.5), 0.62)
    cv2.imwrite(os.path.join(out, "sideways.jpg"), sideways, [cv2.IMWRITE_JPEG_QUALITY, 90])
    # A page under a strong light fall-off from one corner.
    shadow = photograph(rng, page_image(rng, "Invoice 2291", True), (1600, 1200),
                        [[430, 120], [1160, 150], [420, 1100], [1200, 1060]], (0.3, 0.2), 1.05)
    cv2.imwrite(os.path.join(out, "shadow.jpg"), shadow, [cv2.IMWRITE_JPEG_QUALITY, 90])
    # A page photographed too close: its top-left corner is out of the frame.
    cut = photograph(rng, page_image(rng, "Delivery Note", True), (1600, 1200),
                     [[-90, -70], [1100, 60], [110, 1140], [1260, 1040]], (0.5, 0.45), 1.0)
    cv2.imwrite(os.path.join(out, "cut.jpg"), cut, [cv2.IMWRITE_JPEG_QUALITY, 90])
    # A navy business card: light writing on dark paper.
    card = np.full((400, 700, 3), (110, 58, 28), np.uint8)
    cv2.putText(card, "Avery Smith", (60, 150), cv2.FONT_HERSHEY_DUPLEX, 1.7, (235, 235, 235), 2,
                cv2.LINE_AA)
    cv2.putText(card, "Paper Conservator", (60, 205), cv2.FONT_HERSHEY_SIMPLEX, 0.95,
                (200, 215, 225), 2, cv2.LINE_AA)
    cv2.putText(card, "+44 20 7946 0321   avery@example.com", (60, 330), cv2.FONT_HERSHEY_SIMPLEX,
                0.8, (235, 235, 235), 1, cv2.LINE_AA)
    card_photo = photograph(rng, card, (1600, 1200),
                            [[430, 330], [1180, 250], [500, 800], [1240, 700]], (0.2, 0.3), 1.1)
    cv2.imwrite(os.path.join(out, "card.jpg"), card_photo, [cv2.IMWRITE_JPEG_QUALITY, 90])
    # A newsletter: a blue heading band with its title in white, a yellow
    # box of text and a green bar, under light falling off to one side.
    news = page_image(rng, "", False)
    cv2.rectangle(news, (0, 0), (849, 190), (150, 95, 30), cv2.FILLED)
    cv2.putText(news, "School Newsletter", (80, 120), cv2.FONT_HERSHEY_DUPLEX, 1.8,
                (245, 245, 245), 2, cv2.LINE_AA)
    cv2.rectangle(news, (80, 420), (770, 600), (150, 230, 250), cv2.FILLED)
    for i, line in enumerate(["Sports day moves to Friday 14 June.",
                              "Bring a hat, water and a packed lunch."]):
        cv2.putText(news, line, (110, 490 + 50 * i), cv2.FONT_HERSHEY_SIMPLEX, 0.9, (40, 40, 45),
                    2, cv2.LINE_AA)
    cv2.rectangle(news, (80, 800), (500, 860), (80, 160, 60), cv2.FILLED)
    band = photograph(rng, news, (1600, 1200),
                      [[450, 110], [1150, 170], [400, 1090], [1180, 1050]], (0.15, 0.2), 1.05)
    cv2.imwrite(os.path.join(out, "band.jpg"), band, [cv2.IMWRITE_JPEG_QUALITY, 90])


if __name__ == "__main__":
    main()
