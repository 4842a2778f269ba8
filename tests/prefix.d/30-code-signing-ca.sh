#!/bin/sh
# Trusts the build's test code-signing authority (made by the build in
# $BUILD/codesign, or in $QUILL_CODESIGN_DIR) inside the Wine prefix only, so
# that the signed demo programs chain up to a trusted root there as they
# would on a maker's customer's system. Without it (no build yet) nothing is
# added.
set -eu
: "${BUILD:?}" "${WINE:?}" "${WINEPREFIX:?}"
. "$(dirname "$0")/trust_root.inc"
dir=${QUILL_CODESIGN_DIR:-$BUILD/codesign}
[ -f "$dir/ca.pem" ] || exit 0
trust_root "$dir/ca.pem"
