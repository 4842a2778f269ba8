#!/bin/sh
# Makes a test certificate authority and a "localhost" server certificate in
# $BUILD/certs, plus a self-signed "localhost" certificate that nothing trusts,
# and trusts the test authority inside the Wine prefix only (its Root store in
# the prefix registry). Keys are made fresh for each run and never committed.
set -eu
: "${BUILD:?}" "${WINE:?}" "${WINEPREFIX:?}"
. "$(dirname "$0")/trust_root.inc"
dir=$BUILD/certs
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
quiet() { "$@" >/dev/null 2>&1 </dev/null; }

quiet openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 \
  -keyout ca.key -out ca.pem -subj "/CN=Quill Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
quiet openssl req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr -subj "/CN=localhost"
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
  -extfile server.ext -out server.pem

# The same name, but signed by nobody the prefix trusts.
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 \
  -keyout untrusted.key -out untrusted.pem -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"

trust_root ca.pem
rm -f ca.key ca.srl server.csr server.ext
