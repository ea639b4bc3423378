#!/usr/bin/env bash
# Makes a throw-away TLS identity set for the message server and its client:
#   ca.pem                 a certificate authority (its key is not kept)
#   server.pem server.key  the server, valid for 127.0.0.1, ::1 and localhost
#   client.pem client.key  the client
# The keys are RSA keys without pass phrase. Usage: make-certs.sh DIR [NAME]
# (NAME goes into the subjects, to tell sets apart).
set -euo pipefail

dir=${1:?usage: make-certs.sh DIR [NAME]}
name=${2:-zpcore test}
days=2
bits=2048

mkdir -p "$dir"
cd "$dir"
umask 077

openssl genrsa -traditional -out ca.key "$bits" 2>/dev/null
openssl req -new -x509 -key ca.key -sha256 -days "$days" -out ca.pem \
    -subj "/O=$name/CN=$name CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"

issue() {
    local who=$1 cn=$2 ext=$3
    openssl genrsa -traditional -out "$who.key" "$bits" 2>/dev/null
    openssl req -new -key "$who.key" -out "$who.csr" -subj "/O=$name/CN=$cn"
    printf '%s\n' "$ext" > "$who.ext"
    openssl x509 -req -in "$who.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
        -sha256 -days "$days" -extfile "$who.ext" -out "$who.pem" 2>/dev/null
    rm -f "$who.csr" "$who.ext"
}

issue server "localhost" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"

issue client "$name client" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=clientAuth"

rm -f ca.srl ca.key
chmod 644 ./*.pem
