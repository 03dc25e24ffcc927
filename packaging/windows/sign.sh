#!/bin/sh
# Signs a Windows program, module or MSI in place with osslsigncode
# (SHA-256 Authenticode), with the certificate and key of the PKCS#12 file
# KIVRANE_SIGN_PKCS12, the password in the file KIVRANE_SIGN_PASSWORD_FILE
# and a time stamp from KIVRANE_SIGN_TIMESTAMP (both may be empty).
#   sign.sh OSSLSIGNCODE FILE
set -e
tool=$1 file=$2
set -- -pkcs12 "${KIVRANE_SIGN_PKCS12}" -h sha256 -n Kivrane
if [ -n "${KIVRANE_SIGN_PASSWORD_FILE}" ]; then
  set -- "$@" -readpass "${KIVRANE_SIGN_PASSWORD_FILE}"
fi
if [ -n "${KIVRANE_SIGN_TIMESTAMP}" ]; then
  set -- "$@" -ts "${KIVRANE_SIGN_TIMESTAMP}"
fi
rm -f "${file}.signed"
"${tool}" sign "$@" -in "${file}" -out "${file}.signed" >/dev/null
mv "${file}.signed" "${file}"
