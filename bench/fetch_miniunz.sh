#!/bin/sh
# fetch_miniunz.sh <minizip folder> <output folder>
# Puts miniunz.c, minizip's own extractor, into <output folder>, taken from
# the zlib source package whose minizip files are byte for byte the ones in
# <minizip folder>, so the reference extractor runs on the installer's very
# reader code. Uses the deb-src entry that scripts/setup made. Prints the
# package version it used.
set -eu
deps=$1
out=$2
if [ -f "$out/miniunz.c" ] && [ -f "$out/VERSION" ]; then
  cat "$out/VERSION"
  exit 0
fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work"
cd "$work"
for v in $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -u); do
  rm -rf ./*
  apt-get source --download-only "zlib=$v" >/dev/null 2>&1 </dev/null || continue
  dpkg-source --no-check -x zlib_*.dsc src >/dev/null 2>&1 </dev/null || continue
  same=1
  for f in unzip.c unzip.h ioapi.c ioapi.h iowin32.c iowin32.h; do
    cmp -s "src/contrib/minizip/$f" "$deps/$f" || same=0
  done
  if [ $same = 1 ] && [ -f src/contrib/minizip/miniunz.c ]; then
    cp src/contrib/minizip/miniunz.c "$out/miniunz.c"
    echo "zlib $v" > "$out/VERSION"
    cat "$out/VERSION"
    exit 0
  fi
done
echo "fetch_miniunz: no zlib source package matches $deps" >&2
exit 1
