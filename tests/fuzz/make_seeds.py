#!/usr/bin/python3
"""Writes the seeds the install fixtures lack.

    make_seeds.py <archive seed folder> <entry-name seed folder> [<journal seed folder>]

Archives: small packages with what the big fixture package has (folders made
on DOS and Unix hosts, UTF-8 names, attributes), plus ZIP64 fields, a data
descriptor, comments, malformed UTF-8 in a name and a long name. Entry names:
the hostile names of the install tests as UTF-16LE units. Journals: one of
each record, and the planted ones of the install tests.
"""
import io
import os
import struct
import sys
import zipfile
import zlib

archives, names = sys.argv[1], sys.argv[2]
os.makedirs(archives, exist_ok=True)
os.makedirs(names, exist_ok=True)


def entry(name, data, system=0, attr=0, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=(2024, 2, 29, 12, 34, 56))
    info.compress_type, info.create_system, info.external_attr = method, system, attr
    return info, data


def save(name, entries, comment=b"", stream=False):
    buffer = io.BytesIO()
    # A stream that cannot seek makes zipfile write data descriptors.
    target = buffer if not stream else type("Unseekable", (io.RawIOBase,), {
        "writable": lambda self: True, "write": lambda self, b: buffer.write(b)})()
    with zipfile.ZipFile(target, "w") as z:
        for info, data in entries:
            z.writestr(info, data)
        z.comment = comment
    data = buffer.getvalue().replace(b"@BADUTF8", b"\xc0\xaf..\xed\xa0\x80\xff")
    with open(os.path.join(archives, name), "wb") as f:
        f.write(data)


save("features.zip", [
    entry("docs/", b"", attr=0x10),
    entry("unix-dir", b"", system=3, attr=0o040755 << 16),
    entry("docs/readme.txt", b"read me\r\n" * 20),
    entry("\u6587\u6863/\u8bf4\u660e\U0001F600.txt", "\u8bf4\u660e".encode()),
    entry("readonly.txt", b"read only", attr=0x01 | 0x20),
    entry("stored.bin", bytes(range(256)), method=zipfile.ZIP_STORED),
    entry("@BADUTF8/x.txt", b"odd name"),
], comment=b"package comment")


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def save_zip64(name, files):
    """files: (name, data, method). Every size and offset in ZIP64 fields, and
    the ZIP64 end records: zipfile writes those only for packages past 2 GiB."""
    local, central = b"", b""
    for stored, data, method in files:
        packed = data if method == 0 else deflate(data)
        crc, raw = zlib.crc32(data), stored.encode()
        sizes = struct.pack("<QQ", len(data), len(packed))
        central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 45, 45, 0, method, 0x6000, 0x585d,
                               crc, 0xFFFFFFFF, 0xFFFFFFFF, len(raw), 28, 0, 0, 0, 0, 0xFFFFFFFF) \
            + raw + struct.pack("<HH", 1, 24) + sizes + struct.pack("<Q", len(local))
        local += struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 45, 0, method, 0x6000, 0x585d, crc,
                             0xFFFFFFFF, 0xFFFFFFFF, len(raw), 20) + raw + struct.pack("<HH", 1, 16) + sizes + packed
    count = len(files)
    end64 = struct.pack("<4sQHHIIQQQQ", b"PK\6\6", 44, 45, 45, 0, 0, count, count, len(central), len(local))
    locator = struct.pack("<4sIQI", b"PK\6\7", 0, len(local) + len(central), 1)
    end = struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(os.path.join(archives, name), "wb") as f:
        f.write(local + central + end64 + locator + end)


save_zip64("zip64.zip", [("a.txt", b"a" * 300, 8), ("b/c.txt", b"stored " * 6, 0)])
save("descriptor.zip", [entry("a.txt", b"streamed " * 30), entry("b.txt", b"")], stream=True)
save("long_name.zip", [entry("a/" * 6000 + "x.txt", b"x")])

for i, name in enumerate([
    "docs/readme.txt", "..\\..\\x.txt", "../../x.txt", "C:\\x.txt", "C:x.txt",
    "\\\\server\\share\\x.txt", "\\\\?\\C:\\x.txt", "/abs/x.txt", "a/../../x.txt",
    "sub/..\\..\\x.txt", "a/./x.txt", "readme.txt:hidden", "dots/.../x.txt",
    "spaces/ . /x.txt", "a/.. /x.txt", "a//b.txt", "folder/", "nul",
    "..name/x..y.txt", "\u6587\u6863/\u8bf4\u660e.txt", "\ud800/..\\\udfff",
]):
    with open(os.path.join(names, "name%02d" % i), "wb") as f:
        f.write(name.encode("utf-16-le", "surrogatepass"))

if len(sys.argv) > 3:
    journals = sys.argv[3]
    os.makedirs(journals, exist_ok=True)
    header = "quillsetup journal 1\n"
    for i, body in enumerate([
        "root\tcreated\nparent\tC:\\Apps\nkeep\t~Quillmere-Setup-1\nfolder\tdata\nfile\tdata\\a.txt\n"
        "park\tQuillmere.exe\t1.52.del\tC:\\T\\1.72.del\ncommit\n",
        "file\t\u6587\u6863\\\u8bf4\u660e.txt\nfile\tb.txt",
        "park\tmine.txt\t1.5.del\tC:\\T\\outside.txt\nfile\t..\\outside.txt\nfile\tmine.txt\n",
    ]):
        with open(os.path.join(journals, "journal%02d" % i), "wb") as f:
            f.write((header + body).encode("utf-8"))
