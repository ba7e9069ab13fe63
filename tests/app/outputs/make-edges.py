#!/usr/bin/python3
# Writes edges.kss: the frozen log the output reference test reads. Random bytes reach every
# field's odd values (fractions, negatives, the ends of each range), fixed patterns its
# extremes; the reception times come in each form logs write, one beacon has none, and a
# block that is no beacon and one cut off by the end of the file sit between them.
import random

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def block(body):
    out = bytearray([FEND, 0x00])
    for b in body:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out + bytes([FEND]))


rng = random.Random(20261213)
beacon = lambda: bytes(rng.randrange(256) for _ in range(132))
out = bytearray()
out += block(beacon())
out += block(b"2017-06-30 12:34:56")
out += b"".join(block(beacon()) for _ in range(100))
out += block(b"30.06.2019 23:59:59")
for byte in (0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, FEND, FESC):
    out += block(bytes([byte]) * 132)
out += block(bytes([0x00, 0x80] * 66))
out += block(bytes([0xFF, 0x7F] * 66))
out += block(b"not a beacon")
out += block(b"2026-01-01 00:00:00 after the new year")
out += b"".join(block(beacon()) for _ in range(80))
out += block(b"2031/12/31 23:59:58")
out += b"".join(block(beacon()) for _ in range(10))
out += bytes([FEND, 0x00]) + beacon()[:40]
open("edges.kss", "wb").write(out)
