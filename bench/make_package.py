#!/usr/bin/python3
"""Writes the benchmark package: a ZIP of about 200 MB holding about 5,000
files of mixed sizes in a folder tree, the same bytes on every run.

    make_package.py <out.zip> [program files...]

The program files (the application and its uninstaller, which an install
must find at the root of the package) are stored at the root first; they
come from the build, everything else from the generator.

What is in it, so extraction is judged on something like a real program
folder rather than one big file:
  - sizes spread log-uniformly from tens of bytes to a few MB, plus a handful
    of large files, and a few empty ones (they take the retry pass);
  - three kinds of content: text (compresses about 3:1), program-like data
    (runs of structure between random stretches, about 2:1) and media that
    does not compress at all;
  - folder entries as archivers write them, DOS attributes, one fixed time.
Everything comes from one seeded generator; nothing depends on the clock or
the machine, so the output is identical byte for byte.
"""

import os
import random
import sys
import zipfile

SEED = 20250902
FILE_COUNT = 5000
FOLDER_COUNT = 160
LARGE_FILES = (24 << 20, 16 << 20, 12 << 20, 8 << 20)
EMPTY_FILES = 6
UNCOMPRESSED_TARGET = 320 << 20   # gives a package of about 200 MB
STAMP = (2025, 9, 2, 12, 0, 0)
ATTR_FILE, ATTR_FOLDER = 0x20, 0x10

KINDS = (  # (share of files, extensions)
    (0.45, ("txt", "xml", "json", "js", "css", "ini", "html")),
    (0.30, ("dll", "exe", "dat", "bin", "pak")),
    (0.25, ("png", "jpg", "ogg", "mp4", "woff2")),
)


def make_corpus(rng, size):
    """Text with a skewed vocabulary, like source and documentation."""
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    words = ["".join(rng.choice(letters[:12 + rng.randrange(14)]) for _ in range(1 + int(rng.expovariate(0.25))))
             for _ in range(3000)]
    weights = [1.0 / (i + 1) for i in range(len(words))]
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choices(words, weights, k=8 + rng.randrange(10)))
        line = (" " * (2 * rng.randrange(4))) + line + ("\r\n" if rng.random() < 0.5 else ";\n")
        out.append(line)
        length += len(line)
    return "".join(out).encode("ascii")[:size]


def program_like(rng, size, corpus):
    """Stretches of structure (zero runs, repeated records, strings) between
    random stretches, roughly 2:1 under deflate."""
    out = bytearray()
    while len(out) < size:
        pick = rng.random()
        n = 64 + rng.randrange(4096)
        if pick < 0.45:
            out += rng.randbytes(n)
        elif pick < 0.6:
            out += bytes(n)
        elif pick < 0.8:
            record = rng.randbytes(8 + rng.randrange(24))
            out += record * (n // len(record) + 1)
        else:
            offset = rng.randrange(len(corpus) - n)
            out += corpus[offset:offset + n]
    return bytes(out[:size])


def text_like(rng, size, corpus):
    out = bytearray()
    while len(out) < size:
        n = min(size - len(out), 256 + rng.randrange(64 << 10))
        offset = rng.randrange(len(corpus) - n)
        out += corpus[offset:offset + n]
    return bytes(out)


def plan(rng):
    folders = [""]
    for i in range(FOLDER_COUNT):
        parent = rng.choice(folders[: 1 + len(folders) // 2])
        folders.append("%s%s%03d/" % (parent, rng.choice(("res", "lib", "data", "locale", "img", "mod")), i))
    sizes = [int(round(10 ** rng.uniform(1.5, 6.6))) for _ in range(FILE_COUNT - len(LARGE_FILES) - EMPTY_FILES)]
    scale = (UNCOMPRESSED_TARGET - sum(LARGE_FILES)) / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes] + list(LARGE_FILES) + [0] * EMPTY_FILES
    rng.shuffle(sizes)
    files = []
    for i, size in enumerate(sizes):
        r, acc = rng.random(), 0.0
        for kind, (share, extensions) in enumerate(KINDS):
            acc += share
            if r < acc or kind == len(KINDS) - 1:
                break
        name = "%sf%04d.%s" % (rng.choice(folders), i, rng.choice(extensions))
        files.append((name, size, kind))
    return folders[1:], files


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out, programs = sys.argv[1], sys.argv[2:]
    rng = random.Random(SEED)
    corpus = make_corpus(rng, 4 << 20)
    folders, files = plan(rng)
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for path in programs:
            info = zipfile.ZipInfo(os.path.basename(path), STAMP)
            info.create_system, info.external_attr = 0, ATTR_FILE
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read())
        for folder in folders:
            info = zipfile.ZipInfo(folder, STAMP)
            info.create_system, info.external_attr = 0, ATTR_FOLDER
            z.writestr(info, b"")
        for name, size, kind in files:
            if kind == 0:
                data = text_like(rng, size, corpus)
            elif kind == 1:
                data = program_like(rng, size, corpus)
            else:
                data = rng.randbytes(size)
            info = zipfile.ZipInfo(name, STAMP)
            info.create_system, info.external_attr = 0, ATTR_FILE
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    os.replace(tmp, out)
    total = sum(size for _, size, _ in files) + sum(os.path.getsize(p) for p in programs)
    count = len(files) + len(programs)
    print("entries=%d files=%d uncompressed=%d zip=%d" % (len(folders) + count, count, total, os.path.getsize(out)))


if __name__ == "__main__":
    main()
