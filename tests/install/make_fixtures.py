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


def spoil(name, entry, patch):
    """Rewrites the archive `name` after `patch(data, local header offset)` of `entry`."""
    path = os.path.join(out, name)
    with zipfile.ZipFile(path) as z:
        offset = z.getinfo(entry).header_offset
    data = bytearray(open(path, "rb").read())
    patch(data, offset)
    with open(path, "wb") as f:
        f.write(data)


def stored_zip(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_STORED) as z:
        for stored, data in entries:
            z.writestr(stored, data)


def flip_first_data_byte(data, offset):
    name_length, extra_length = int.from_bytes(data[offset + 26:offset + 28], "little"), \
        int.from_bytes(data[offset + 28:offset + 30], "little")
    data[offset + 30 + name_length + extra_length] ^= 0xFF


def mark_encrypted(entry):
    def patch(data, offset):
        data[offset + 6] |= 1  # local header
        central = data.find(b"PK\x01\x02")
        while central >= 0:
            length = int.from_bytes(data[central + 28:central + 30], "little")
            if data[central + 46:central + 46 + length] == entry.encode():
                data[central + 8] |= 1
            central = data.find(b"PK\x01\x02", central + 46)
    return patch


# The stored bytes of one entry no longer match its CRC; the rest is sound.
stored_zip("bad_crc.zip", [("Quillmere.exe", b"program stand-in"), ("uninst.exe", b"uninstaller stand-in"),
                           ("data/damaged.bin", b"payload whose check value no longer matches " * 20),
                           ("z.txt", b"last")])
spoil("bad_crc.zip", "data/damaged.bin", flip_first_data_byte)
# An entry that says it is encrypted: this installer has no password.
stored_zip("encrypted.zip", [("Quillmere.exe", b"program stand-in"), ("secret.bin", b"s" * 600)])
spoil("encrypted.zip", "secret.bin", mark_encrypted("secret.bin"))


def claim_longer(entry, size):
    """Says in both headers that `entry` holds `size` bytes, with another CRC:
    its data then stops short of what the archive promises."""
    def patch(data, offset):
        for header in (offset, data.find(b"PK\x01\x02")):
            while header >= 0:
                central = data[header:header + 4] == b"PK\x01\x02"
                name_at, length_at = (46, 28) if central else (30, 26)
                length = int.from_bytes(data[header + length_at:header + length_at + 2], "little")
                if data[header + name_at:header + name_at + length] == entry.encode():
                    crc_at, size_at = (16, 24) if central else (14, 22)
                    data[header + crc_at:header + crc_at + 4] = (0x12345678).to_bytes(4, "little")
                    data[header + size_at:header + size_at + 4] = size.to_bytes(4, "little")
                header = data.find(b"PK\x01\x02", header + 4) if central else -1
    return patch


# An entry whose data ends before the size its headers give: the CRC is
# never checked, so only the length shows the damage.
write_zip("short_entry.zip", [("Quillmere.exe", b"program stand-in"), ("filler.bin", blob(1400)),
                             ("short.txt", b"hello" * 10)])
spoil("short_entry.zip", "short.txt", claim_longer("short.txt", 1000))

# Enough entries, in folders and with empty files among them, that several
# writers are under way at once; the second has a damaged entry half-way.
many = []
for folder in range(8):
    many.append(("part%d/" % folder, None))
    for index in range(30):
        size = 0 if index % 13 == 0 else 200 + 97 * index
        many.append(("part%d/file%02d.bin" % (folder, index), blob(size) if size else b""))
write_zip("many.zip", many)
stored_zip("many_damaged.zip", [(n, d) for n, d in many if d is not None])
spoil("many_damaged.zip", "part4/file05.bin", flip_first_data_byte)
