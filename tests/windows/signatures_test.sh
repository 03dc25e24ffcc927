#!/usr/bin/env bash
# Checks the Authenticode signature of every shipped binary and of the MSI
# with osslsigncode against the certificate they were signed with; skipped
# (77) when the build named no certificate.
#   signatures_test.sh OSSLSIGNCODE PKCS12 PASSWORD_FILE MSI STAGE FILE...
set -euo pipefail
tool=$1
pkcs12=$2
password=$3
msi=$4
stage=$5
shift 5

if [ -z "${pkcs12}" ]; then
  echo "signatures test: skipped: the build was given no certificate (KIVRANE_SIGN_PKCS12)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
pass=(-passin pass:)
if [ -n "${password}" ]; then
  pass=(-passin "file:${password}")
fi
openssl pkcs12 -in "${pkcs12}" "${pass[@]}" -nokeys -out "${scratch}/certificate.pem" 2>/dev/null ||
  openssl pkcs12 -legacy -in "${pkcs12}" "${pass[@]}" -nokeys -out "${scratch}/certificate.pem"

failed=0
for file in "${@/#/${stage}/}" "${msi}"; do
  if ! "${tool}" verify -CAfile "${scratch}/certificate.pem" -in "${file}" >"${scratch}/log" 2>&1; then
    echo "signatures test: ${file} does not verify:" >&2
    cat "${scratch}/log" >&2
    failed=1
  fi
done
[ "${failed}" -eq 0 ] || exit 1
echo "signatures test: $(($# + 1)) files verify"
