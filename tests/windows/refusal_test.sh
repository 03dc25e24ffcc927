#!/usr/bin/env bash
# scripts/windows refuses, before it changes anything, a build without the
# maker's server address, and says how to give one.
#   refusal_test.sh SOURCE_DIR
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT

for options in "" "-DKIVRANE_SERVER=" "-DKIVRANE_SORT_SCRIPT=https://files.example.net/s.js"; do
  status=0
  # shellcheck disable=SC2086
  out=$(bash "${source}/scripts/windows" "${scratch}/build" ${options} 2>&1) || status=$?
  if [ "${status}" -ne 2 ] || ! grep -q -- '-DKIVRANE_SERVER=host' <<<"${out}"; then
    echo "refusal test: scripts/windows ${options} ended with ${status}: ${out}" >&2
    exit 1
  fi
  if [ -e "${scratch}/build" ]; then
    echo "refusal test: scripts/windows ${options} made the build folder" >&2
    exit 1
  fi
done
echo "refusal test: refused without a server address"
