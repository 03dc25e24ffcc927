#!/bin/sh
# Makes the Kivrane MSI from packaging/windows/kivrane.wxs with wixl.
#   make_msi.sh WIXL STAGE VERSION SERVER_TEXT OUTPUT
# STAGE holds the shipped files (see windows.cmake); VERSION is
# major.minor.patch; SERVER_TEXT becomes the package's comment. wixl looks
# the files up in its working folder, so it runs in STAGE, with the input
# and the icon copied there for the run.
set -e
here=$(cd "$(dirname "$0")" && pwd)
output=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
cd "$2"
cp "${here}/kivrane.wxs" .kivrane.wxs
cp "${here}/kivrane.ico" kivrane.ico
status=0
"$1" -a x64 -D Version="$3" -D Server="$4" -o "${output}" .kivrane.wxs || status=$?
rm -f .kivrane.wxs kivrane.ico
exit "${status}"
