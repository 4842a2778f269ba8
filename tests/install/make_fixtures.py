#!/usr/bin/python3
"""Writes the test packages of the install tests.

    make_fixtures.py <output folder> <program>

<program> is the small Windows program packed as Quillmere.exe where a test
needs a real program. Names are stored exactly as given (backslashes, colons
and ".." steps included), which is what the hostile cases need.
"""
import io
import os
import random
import sys
import zipfile

out, program_path = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
with open(program_path, "rb") as f:
    program = f.read()
rng = random.Random(5)


def blob(size):
    # Half random, half repetitive: exercises both deflate paths.
    half = size // 2
    data = bytes(rng.getrandbits(8) for _ in range(half)) + b"quill" * ((size - half) // 5 + 1)
    return data[:size]


def write_zip(name, entries, comment=b""):
    """entries: (name, data or None for a folder[, date_time[, dos attributes]])"""
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            stored, data = entry[0], entry[1]
            info = zipfile.ZipInfo(stored, date_time=entry[2] if len(entry) > 2 else (2024, 2, 29, 12, 34, 56))
            info.compress_type = zipfile.ZIP_DEFLATED
            if len(entry) > 3:
                info.create_system = 0
                info.external_attr = entry[3]
            if data is None:
                info.external_attr |= 0x10
                z.writestr(info, b"")
            else:
                z.writestr(info, data)
        z.comment = comment
    return path


def write_sized(name, size, entries):
    """A valid archive padded with its comment to exactly `size` bytes."""
    path = write_zip(name, entries)
    base = os.path.getsize(path)
    assert base <= size, (name, base)
    write_zip(name, entries, b"c" * (size - base))
    assert os.path.getsize(path) == size


write_zip("nested.zip", [
    ("Quillmere.exe", program),
    ("uninst.exe", b"uninstaller stand-in"),
    ("docs/", None),
    ("docs/readme.txt", b"read me\r\n"),
    ("docs/deep/a/b/c.txt", b"deep file"),
    ("data/big.bin", blob(1536 * 1024)),
    ("\u6587\u6863/\u8bf4\u660e.txt", "\u8bf4\u660e".encode("utf-8")),
    ("empty-dir/", None),
    ("dated.txt", b"dated", (2020, 5, 17, 10, 30, 42)),
    ("readonly.txt", b"read only", (2021, 1, 2, 3, 4, 6), 0x01 | 0x20),
])
write_zip("empty_file.zip", [
    ("Quillmere.exe", b"program stand-in"),
    ("empty.txt", b""),
    ("filler.bin", blob(2048)),
])
write_zip("zero_entries.zip", [], b"no entries here " * 40)
with open(os.path.join(out, "not_zip.bin"), "wb") as f:
    f.write(b"this is not a zip archive\n" * 200)
write_sized("size511.zip", 511, [("Quillmere.exe", b"program stand-in")])
write_sized("size512.zip", 512, [("Quillmere.exe", b"program stand-in")])
long_folder = "long/" + "L" * 120 + "/" + "M" * 120
write_zip("hostile.zip", [
    ("Quillmere.exe", b"program stand-in"),
    ("..\\..\\x1.txt", b"x1"),
    ("../../x2.txt", b"x2"),
    ("../x3.txt", b"x3"),
    ("..\\x4.txt", b"x4"),
    ("C:\\x5.txt", b"x5"),
    ("C:x6.txt", b"x6"),
    ("\\\\server\\share\\x7.txt", b"x7"),
    ("/abs/x8.txt", b"x8"),
    ("a/../../x9.txt", b"x9"),
    ("sub/..\\..\\x10.txt", b"x10"),
    ("a/./x11.txt", b"x11"),
    ("readme.txt:hidden", b"stream"),
    ("dots/.../x12.txt", b"x12"),
    ("nul", b"device"),
    (long_folder + "/" + "N" * 120 + ".txt", b"long name"),
    ("kept.txt", b"kept"),
])
write_zip("four.zip", [
    ("Quillmere.exe", b"program stand-in"),
    ("uninst.exe", b"uninstaller stand-in"),
    ("a.txt", blob(400)),
    ("b.txt", blob(400)),
])
write_zip("no_program.zip", [("readme.txt", blob(4096)), ("uninst.exe", b"uninstaller")])
write_zip("update.zip", [
    ("uninst.exe", b"new uninstaller"),
    ("data.bin", b"new data " * 100),
    ("Quillmere.exe", program),
])
