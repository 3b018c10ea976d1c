#!/usr/bin/env bash
# Makes a local test certificate authority and a server certificate for 127.0.0.1 and localhost,
# plus a second, "foreign" authority with its own server certificate (to prove refusal), in DIR:
#   DIR/pinned/orlumo_test_ca.pem      the authority to trust (a folder of pinned CA files)
#   DIR/foreign/foreign_test_ca.pem    the other authority
#   DIR/server.pem, DIR/server.key     signed by the test authority
#   DIR/foreign_server.pem, .key       signed by the foreign authority
#   DIR/private/                       the authorities' keys
# Certificates live 30 days; an existing set with more than a day left is kept.
set -euo pipefail
dir="${1:?usage: make-test-ca.sh DIR}"
if [ -f "$dir/server.pem" ] && [ -f "$dir/foreign_server.pem" ] &&
  openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1; then
  exit 0
fi
mkdir -p "$dir/pinned" "$dir/foreign" "$dir/private"
chmod 700 "$dir/private"
ext="$dir/private/server.ext"
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$ext"

authority() { # name cert key
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=$1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$3" -out "$2" 2>/dev/null
}
server() { # ca-cert ca-key cert key
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$4" -out "$dir/private/server.csr" 2>/dev/null
  openssl x509 -req -in "$dir/private/server.csr" -CA "$1" -CAkey "$2" -CAcreateserial \
    -CAserial "$dir/private/serial" -days 30 -extfile "$ext" -out "$3" 2>/dev/null
  chmod 600 "$4"
}

authority "Orlumo local test CA" "$dir/pinned/orlumo_test_ca.pem" "$dir/private/test_ca.key"
authority "Foreign test CA" "$dir/foreign/foreign_test_ca.pem" "$dir/private/foreign_ca.key"
server "$dir/pinned/orlumo_test_ca.pem" "$dir/private/test_ca.key" "$dir/server.pem" "$dir/server.key"
server "$dir/foreign/foreign_test_ca.pem" "$dir/private/foreign_ca.key" "$dir/foreign_server.pem" "$dir/foreign_server.key"
rm -f "$dir/private/server.csr"
