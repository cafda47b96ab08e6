#!/bin/sh
# Makes the test certificate authority and the certificates the local test service can present:
#   ca.pem        the test CA that the client trusts (the CA bundle of test and demo builds)
#   localhost.*   localhost and 127.0.0.1, signed by the test CA: the normal certificate
#   wronghost.*   a name that is not this machine, signed by the test CA: host-name mismatch
#   untrusted.*   localhost and 127.0.0.1, signed by a second CA that nobody trusts
# EC keys keep the build fast; nothing here is a secret worth anything outside the tests.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ca() { # name subject
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
        -subj "$2" -keyout "$1.key" -out "$1.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        2>/dev/null
}

leaf() { # name ca subject-alt-names
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -subj "/CN=$1" -keyout "$1.key" -out "$tmp/$1.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
        "$3" > "$tmp/$1.ext"
    openssl x509 -req -in "$tmp/$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 3650 -extfile "$tmp/$1.ext" -out "$1.pem" 2>/dev/null
}

ca ca "/CN=Skydesk Test CA"
ca rogue "/CN=Untrusted Test CA"
leaf localhost ca "DNS:localhost,IP:127.0.0.1"
leaf wronghost ca "DNS:wrong.invalid"
leaf untrusted rogue "DNS:localhost,IP:127.0.0.1"
rm -f ca.key rogue.key
chmod 600 ./*.key
