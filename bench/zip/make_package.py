#!/usr/bin/env python3
"""Makes the benchmark package: about 2,000 files and 290 MB uncompressed, deflate level 6.

Usage: make_package.py OUT.zip

Many small text files, some large compressible binaries and a few incompressible ones, all
from a fixed seed with fixed times, so every run makes the same archive.
"""
import random
import sys
import zipfile

OUT = sys.argv[1]
rng = random.Random(20261230)
WORDS = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))
         for _ in range(3000)]


def text_file(size):
    lines = []
    total = 0
    while total < size:
        indent = b"    " * rng.randint(0, 3)
        line = indent + b" ".join(rng.choices(WORDS, k=rng.randint(3, 12))) + b";\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


# Binary pieces reused with small changes, as code and resources in executables are: bytes
# skewed towards small values, and a vocabulary that a deflate window mostly holds.
BYTE_WEIGHTS = [40 if b == 0 else 6 if b < 16 else 3 if b < 128 else 1 for b in range(256)]
PIECES = [bytes(rng.choices(range(256), BYTE_WEIGHTS, k=rng.randint(16, 256)))
          for _ in range(1500)]


def binary_file(size):
    parts = []
    total = 0
    while total < size:
        piece = PIECES[min(int(rng.expovariate(1 / 120)), len(PIECES) - 1)]
        if rng.random() < 0.3:
            piece = piece[:8] + rng.randbytes(8) + piece[16:]
        parts.append(piece)
        total += len(piece)
    return b"".join(parts)[:size]


def add(z, name, data):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = (0o100644 << 16)
    z.writestr(info, data, compresslevel=6)


with zipfile.ZipFile(OUT, "w") as z:
    # Entries grouped by directory, in the order a tool walking the tree writes them.
    names = sorted("resources/%02d/%02d/file%04d.txt" % (i % 23, i % 7, i) for i in range(1900))
    for name in names:
        add(z, name, text_file(int(rng.lognormvariate(9.3, 0.9))))
    for i in range(85):
        add(z, "bin/module%02d.dll" % i, binary_file(2400000 + rng.randint(0, 400000)))
    for i in range(6):
        add(z, "media/clip%d.bin" % i, rng.randbytes(7000000))
