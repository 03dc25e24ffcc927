#!/bin/sh
# Makes the Kivrane MSI from packaging/windows/kivrane.wxs with wixl.
#   make_msi.sh WIXL STAGE VERSION SERVER_TEXT OUTPUT
# STAGE holds the shipped files (see windows.cmake); VERSION is
# major.minor.patch; SERVER_TEXT becomes the package's comment. wixl takes
# the files from the folder of its input, so the input and the icon are
# copied into STAGE for the run.
set -e
here=$(cd "$(dirname "$0")" && pwd)
cp "${here}/kivrane.wxs" "$2/.kivrane.wxs"
cp "${here}/kivrane.ico" "$2/kivrane.ico"
status=0
"$1" -a x64 -D Version="$3" -D Server="$4" -o "$5" "$2/.kivrane.wxs" || status=$?
rm -f "$2/.kivrane.wxs" "$2/kivrane.ico"
exit "${status}"
