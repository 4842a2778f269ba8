#!/usr/bin/python3
"""Reads the import tables of the shipped 32-bit files and fails on every
static import that Windows XP (SP3), the oldest system the installer runs on,
cannot satisfy: the loader would refuse the whole program there.

A call counts as newer than XP when newer_calls.txt names it, or when the
cross compiler's own headers declare it only for systems after XP (the names
declared with _WIN32_WINNT at Windows 10 but not at XP). Each file may also
import only from libraries that XP has. Imports by ordinal are refused: their
meaning changes between versions. And every library imported statically must
be one that the loader takes from the system only (SYSTEM_ONLY below): the
rest is bound at run time from the system folder.

Usage: check_imports.py <dist dir> <newer_calls.txt> [compiler]
Prints one "ok"/"FAIL" line per file and check; exits 1 on any failure.
"""

import fnmatch
import os
import re
import subprocess
import sys
import tempfile

from pe_resources import process_manifest

FILES = ["quillsetup.exe", "flowtally.dll", "fetchcore.dll"]

# Libraries every supported system has (XP SP3 ships each of them).
XP_LIBRARIES = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "version.dll", "msvcrt.dll", "gdiplus.dll", "winhttp.dll",
    "comctl32.dll", "psapi.dll", "wintrust.dll", "crypt32.dll",
}

# Libraries that every supported system loads only from its own folder, never
# from the folder the installer was started from (a download folder that a web
# page or another program can drop a DLL into): the KnownDLLs of the supported
# systems, HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs,
# and, as Microsoft's "Dynamic-Link Library Search Order" says, the DLLs those
# load themselves. The first seven are on the list from XP to 11; msvcrt.dll and
# shlwapi.dll are on it from Vista and come with shell32.dll on XP.
# version.dll left the list in Windows 7, so it is bound at run time.
SYSTEM_ONLY = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "msvcrt.dll", "shlwapi.dll",
}
# Libraries that are no KnownDLL but a side-by-side assembly of the system, which
# the loader takes from the system's store when the process manifest names it.
SYSTEM_ASSEMBLIES = {"gdiplus.dll": 'name="Microsoft.Windows.GdiPlus"'}

# The C headers whose declarations the shipped files may import.
HEADERS = ["windows.h", "shlobj.h", "shellapi.h", "shlwapi.h", "winhttp.h", "tlhelp32.h", "psapi.h",
           "wincrypt.h", "wintrust.h", "ole2.h", "commctrl.h", "oleacc.h", "winver.h", "xmllite.h"]


def read_imports(objdump, path):
    """[(library, function or "#ordinal")] of one PE file, as objdump reads them."""
    text = subprocess.run([objdump, "-p", path], stdout=subprocess.PIPE, check=True,
                          universal_newlines=True).stdout
    imports, library = [], None
    for line in text.splitlines():
        named = re.match(r"\tDLL Name: (\S+)", line)
        if named:
            library = named.group(1).lower()
            continue
        if library is None:
            continue
        if not line.strip():
            continue
        entry = re.match(r"\t[0-9a-f]+\t\s*(\d+)\s+(\S+)?\s*$", line)
        if entry:
            imports.append((library, entry.group(2) or "#" + entry.group(1)))
        elif line.startswith("\tvma:") or line.startswith(" "):
            continue
        else:
            library = None  # the end of the import tables
    return imports


def declared_functions(compiler, version):
    """Function names the headers declare with _WIN32_WINNT = `version`."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "headers.c")
        listing = os.path.join(work, "declared.txt")
        with open(source, "w") as f:
            f.write("#define WIN32_LEAN_AND_MEAN\n")
            f.writelines("#include <%s>\n" % h for h in HEADERS)
        subprocess.run([compiler, "-fsyntax-only", "-D_WIN32_WINNT=%s" % version, "-DWINVER=%s" % version,
                        "-DNTDDI_VERSION=%s0000" % version, "-DUNICODE", "-D_UNICODE", "-aux-info", listing,
                        source], check=True, stderr=subprocess.DEVNULL)
        names = set()
        for line in open(listing, encoding="utf-8", errors="replace"):
            declaration = re.match(r"/\* .* \*/ (.*)", line)
            if declaration:
                names.update(re.findall(r"([A-Za-z_]\w*) \(", declaration.group(1))[:1])
        return names


def listed_calls(path):
    """[(library, pattern)] of newer_calls.txt."""
    calls = []
    for line in open(path):
        line = line.split("#", 1)[0].split()
        if len(line) == 2:
            calls.append((line[0].lower(), line[1]))
    return calls


def main():
    dist, listing = sys.argv[1], sys.argv[2]
    compiler = sys.argv[3] if len(sys.argv) > 3 else "i686-w64-mingw32-gcc"
    objdump = compiler.rsplit("-", 1)[0] + "-objdump"
    listed = listed_calls(listing)
    after_xp = declared_functions(compiler, "0x0A00") - declared_functions(compiler, "0x0501")

    def newer(library, function):
        if function in after_xp:
            return "declared after XP"
        for lib, pattern in listed:
            if lib == library and fnmatch.fnmatchcase(function, pattern):
                return "newer_calls.txt"
        return None

    failed = False
    for name in FILES:
        imports = read_imports(objdump, os.path.join(dist, name))
        problems = []
        if not imports:
            problems.append("no import table found")
        for library in sorted({lib for lib, _ in imports} - XP_LIBRARIES):
            problems.append("%s (a library XP lacks)" % library)
        manifest = process_manifest(os.path.join(dist, name)) or ""
        for library in sorted({lib for lib, _ in imports} - SYSTEM_ONLY):
            if SYSTEM_ASSEMBLIES.get(library, "\0") not in manifest:
                problems.append("%s (a DLL the loader may take from the program's folder)" % library)
        for library, function in imports:
            if function.startswith("#"):
                problems.append("%s!%s (by ordinal)" % (library, function))
            elif newer(library, function):
                problems.append("%s!%s (%s)" % (library, function, newer(library, function)))
        if problems:
            failed = True
            print("FAIL %s: %s" % (name, ", ".join(problems)))
        else:
            print("ok   %s: %d static imports, all present on Windows XP and loaded from the system only" %
                  (name, len(imports)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
