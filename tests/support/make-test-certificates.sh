#!/usr/bin/env bash
# Makes the certificates of the TLS tests in the folder given, with the
# openssl command: a CA (ca.pem) and, all for the same server key
# (server.key), a good certificate for 127.0.0.1, ::1 and localhost (good.pem,
# with the CA in good-chain.pem), an expired one (expired.pem), one for
# another name (wrongname.pem) and a self-signed one (selfsigned.pem).
set -euo pipefail
cd "$1"
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; }; }
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

quiet openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=peltools test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
quiet openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1"

cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[good]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
[other]
basicConstraints = CA:FALSE
subjectAltName = DNS:other.example
CNF
: > index.txt
echo 01 > serial
sign() {
  quiet openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key \
    -in server.csr -out "$1" "${@:2}"
}
sign good.pem -days 365 -extensions good
sign expired.pem -startdate 20200101000000Z -enddate 20200201000000Z -extensions good
sign wrongname.pem -days 365 -extensions other
quiet openssl req -x509 -key server.key -out selfsigned.pem -days 365 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"
cat good.pem ca.pem > good-chain.pem
# The pin of the server key, as sha256//<base64>.
openssl pkey -in server.key -pubout -outform DER 2>/dev/null |
  openssl dgst -sha256 -binary | openssl base64 -A > server.pin
