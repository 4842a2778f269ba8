#!/bin/sh
# Checks the shipped files of the 32-bit build: PE32 kinds, subsystem,
# process manifest and version strings, the exports of fetchcore.dll that both
# callers bind by name, and import tables that Windows XP, the oldest system
# the installer runs on, can satisfy. Usage: check_deliverables.sh <dist dir>
set -u
dist=$1
here=$(dirname "$0")
objdump=i686-w64-mingw32-objdump
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

exe=$dist/quillsetup.exe
check "quillsetup.exe is PE32"          "$objdump -f '$exe' | grep -q 'file format pei-i386'"
check "quillsetup.exe is a GUI program" "$objdump -p '$exe' | grep -q 'Subsystem.*(Windows GUI)'"
for dll in flowtally.dll fetchcore.dll; do
  check "$dll is a PE32 DLL" "$objdump -f '$dist/$dll' | grep -q 'file format pei-i386' && $objdump -p '$dist/$dll' | grep -qP '^\\tDLL$'"
done
# The manifest counts only as the process manifest (RT_MANIFEST, ID 1).
manifest=$(python3 "$here/pe_resources.py" "$exe")
check "quillsetup.exe has a process manifest" "[ -n \"\$manifest\" ]"
for needle in 'level="requireAdministrator" uiAccess="false"' '>True/PM<' \
              'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              'name="Microsoft.Windows.GdiPlus" version="1.0.0.0"' 'processorArchitecture="x86"'; do
  check "manifest has $needle" "printf '%s' \"\$manifest\" | grep -qF '$needle'"
done
check "manifest names no other processor" "! printf '%s' \"\$manifest\" | grep -q 'processorArchitecture=\"[^x]'"
# Version strings are stored as UTF-16 in the resource.
has_u16() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$exe" "$1"; }
for s in FileVersion ProductVersion 1.25.3.11 OriginalFilename InternalName quillsetup.exe; do
  check "version resource has $s" "has_u16 '$s'"
done
# The contract's exports (loader/http_api.h), plain names in 32-bit too.
fetch_exports=$($objdump -p "$dist/fetchcore.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for name in http_init http_init_log http_download_file create_content_request http_flush; do
  check "fetchcore.dll exports $name" "printf '%s\n' \"\$fetch_exports\" | grep -qE '\] $name\$'"
done
check "no MinGW runtime DLL is needed" "! $objdump -p '$exe' '$dist/flowtally.dll' '$dist/fetchcore.dll' | grep -qiE 'DLL Name: (libgcc|libstdc|libwinpthread)'"
python3 "$here/check_imports.py" "$dist" "$here/newer_calls.txt" || fail=1
exit $fail
