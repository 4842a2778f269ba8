#!/bin/sh
# Checks the shipped files of the 32-bit build: PE32 kinds, subsystem,
# manifest and version strings. Usage: check_deliverables.sh <dist dir>
set -u
dist=$1
objdump=i686-w64-mingw32-objdump
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

exe=$dist/quillsetup.exe
check "quillsetup.exe is PE32"          "$objdump -f '$exe' | grep -q 'file format pei-i386'"
check "quillsetup.exe is a GUI program" "$objdump -p '$exe' | grep -q 'Subsystem.*(Windows GUI)'"
for dll in flowtally.dll fetchcore.dll; do
  check "$dll is a PE32 DLL" "$objdump -f '$dist/$dll' | grep -q 'file format pei-i386' && $objdump -p '$dist/$dll' | grep -qP '^\\tDLL$'"
done
for needle in 'level="requireAdministrator" uiAccess="false"' '>True/PM<' \
              'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'processorArchitecture="x86"'; do
  check "manifest has $needle" "grep -aqF '$needle' '$exe'"
done
# Version strings are stored as UTF-16 in the resource.
has_u16() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$exe" "$1"; }
for s in FileVersion ProductVersion 1.25.3.11 OriginalFilename InternalName quillsetup.exe; do
  check "version resource has $s" "has_u16 '$s'"
done
check "no MinGW runtime DLL is needed" "! $objdump -p '$exe' '$dist/flowtally.dll' '$dist/fetchcore.dll' | grep -qiE 'DLL Name: (libgcc|libstdc|libwinpthread)'"
exit $fail
