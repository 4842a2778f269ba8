#!/bin/sh
# Checks the export table of the shipped 32-bit flowtally.dll: the unmangled
# tongji and every member of TjHelper. Usage: check_exports.sh <dist dir>
set -u
dll=$1/flowtally.dll
exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
fail=0
for name in tongji \
            _ZN8TjHelperC1Ev _ZN8TjHelperC1ERKS_ _ZN8TjHelperD1Ev _ZN8TjHelperaSERKS_ \
            _ZN8TjHelper11GetInstanceEv _ZNK8TjHelper6getmacB5cxx11Ev \
            _ZNK8TjHelper7tjparamEPKcS1_S1_S1_S1_; do
  if printf '%s\n' "$exports" | grep -qE "\] $name\$"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
done
exit $fail
