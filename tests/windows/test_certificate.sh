#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for the Windows build's
# signature test, once: FOLDER/kivrane-test.p12 (certificate and key, a
# PKCS#12 file) locked with the password in FOLDER/password.
#   test_certificate.sh FOLDER
set -euo pipefail
folder=$1
[ ! -f "${folder}/kivrane-test.p12" ] || exit 0
mkdir -p "${folder}"
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Kivrane test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "${scratch}/key.pem" -out "${scratch}/certificate.pem" 2>/dev/null
echo "throw-away" >"${folder}/password"
openssl pkcs12 -export -inkey "${scratch}/key.pem" -in "${scratch}/certificate.pem" \
  -passout "file:${folder}/password" -out "${folder}/kivrane-test.p12"
