#!/usr/bin/python3
"""Reads the process manifest of a PE file: the RT_MANIFEST resource with the
ID 1, the only one the loader applies when it starts a program. A manifest
stored under any other name is carried along and ignored.

Usage: pe_resources.py <exe>   prints the manifest; exits 1 when there is none.
"""

import struct
import sys

RT_MANIFEST = 24
PROCESS_MANIFEST_ID = 1


def _resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, address, _, offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return address, offset
    return None


def _entries(data, base, directory):
    """[(id or name, offset, is a directory)] of one resource directory."""
    named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
    entries = []
    for k in range(named + numbered):
        key, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * k)
        if key & 0x80000000:
            at = base + (key & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            key = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        entries.append((key, target & 0x7FFFFFFF, bool(target & 0x80000000)))
    return entries


def process_manifest(path):
    """The text of resource RT_MANIFEST/1 (any language), or None."""
    data = open(path, "rb").read()
    section = _resource_section(data)
    if section is None:
        return None
    address, base = section
    for kind, types, _ in _entries(data, base, 0):
        if kind != RT_MANIFEST:
            continue
        for name, languages, _ in _entries(data, base, types):
            if name != PROCESS_MANIFEST_ID:
                continue
            for _, leaf, is_directory in _entries(data, base, languages):
                if is_directory:
                    continue
                rva, size = struct.unpack_from("<II", data, base + leaf)
                start = base + rva - address
                return data[start:start + size].decode("utf-8", errors="replace")
    return None


if __name__ == "__main__":
    manifest = process_manifest(sys.argv[1])
    if manifest is None:
        sys.exit(1)
    sys.stdout.write(manifest)
