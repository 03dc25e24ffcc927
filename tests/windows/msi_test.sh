#!/usr/bin/env bash
# The MSI under Wine, silently as group policy installs it: an older build
# (the same files under a lower version and another README) is installed
# and then upgraded by this build's MSI, which must replace it; the
# installed program, started as the Start-menu shortcut starts it plus a
# command-line scan of the samples, writes into %LOCALAPPDATA%\Kivrane
# (made on this first start) the details file and summary report that the
# Linux build writes (tests/golden); the older MSI is then refused over the
# newer one, and the uninstall leaves nothing behind.
#   msi_test.sh WINE_RUN WINEPREFIX MSI STAGE SOURCE_DIR PORT WIXL
# STAGE is the folder the MSI was made from; PORT the loopback port the
# build fetches its area table from.
set -euo pipefail
wine_run=$1
prefix=$2
msi=$3
stage=$4
source=$5
port=$6
wixl=$7

fail() {
  echo "msi test: $*" >&2
  exit 1
}
if [ -z "${port}" ]; then
  echo "msi test: skipped: the build's server is no loopback host:port to serve the area table on"
  exit 77
fi

scratch=$(mktemp -d)
server=
cleanup() {
  [ -z "${server}" ] || kill "${server}" 2>/dev/null || true
  rm -rf "${scratch}"
}
trap cleanup EXIT

wine() { "${wine_run}" "${prefix}" "$@"; }
# The Windows path of a file of this machine (Wine's drive Z: is /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
msiexec() { wine msiexec "$@" /qn; }
# The installed products named Kivrane, one "{product code} version" line
# each.
installed() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null |
    tr -d '\r' | awk '/^HKEY/ { code = $0; sub(/.*\\/, "", code); name = ""; version = "" }
      /DisplayName/ { name = $NF } /DisplayVersion/ { version = $NF }
      name == "Kivrane" && version != "" { print code, version; name = "" }'
}
installed_versions() { installed | cut -d' ' -f2; }
# What a failed earlier run of the test left installed goes first.
for code in $(installed | cut -d' ' -f1); do
  msiexec /x "${code}" || fail "the uninstall of ${code}, left by an earlier run, failed"
done

# ---- An older build, upgraded ------------------------------------------------
cp -R "${stage}" "${scratch}/old"
echo "older build" >"${scratch}/old/README.md"
sh "${source}/packaging/windows/make_msi.sh" "${wixl}" "${scratch}/old" 1.0.0 "older build" \
  "${scratch}/old.msi"
msiexec /i "$(windows_path "${scratch}/old.msi")" || fail "the older MSI failed ($?)"
[ "$(installed_versions)" = 1.0.0 ] || fail "the older MSI is not installed: $(installed_versions)"
msiexec /i "$(windows_path "${msi}")" || fail "the upgrade failed ($?)"
version=$(installed_versions)
if [ "$(wc -l <<<"${version}")" -ne 1 ] || [ "${version}" = 1.0.0 ]; then
  fail "the upgrade did not replace the older build: ${version}"
fi

# ---- What it installed ------------------------------------------------------
program_files="${prefix}/drive_c/Program Files/Kivrane"
# The MSI asks for a per-machine install (ALLUSERS=1), which puts the entry
# into every user's Start menu on Windows; Wine's installer puts it into the
# installing user's.
msiinfo export "${msi}" Property | tr -d '\r' | grep -qx $'ALLUSERS\t1' || fail "the MSI is not per-machine"
menu="${prefix}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kivrane"
[ -e "${menu}" ] || menu=$(echo "${prefix}"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Kivrane)
# Every shipped file (the notices too) is installed.
for path in "${stage}"/*; do
  [ -f "${path}" ] || continue
  f=${path##*/}
  cmp -s "${path}" "${program_files}/${f}" || fail "Program Files\\Kivrane\\${f} differs"
done
# The notices of the libraries linked into the programs go with them.
[ -s "${program_files}/THIRD-PARTY-NOTICES.txt" ] || fail "THIRD-PARTY-NOTICES.txt is not installed"
diff -r "${source}/site" "${program_files}/site" >/dev/null || fail "the site folder differs"
[ -f "${menu}/Kivrane.lnk" ] || fail "the Start-menu entry is missing"
# Every shipped binary has an icon (resource type 3) and version information
# (16); the programs have their manifest (24).
for f in kivrane.exe kivrane-merge.exe kivrane_gui.dll; do
  types=$(x86_64-w64-mingw32-objdump -p "${program_files}/${f}" |
    sed -n '/Resource Directory section/,$s/^0[0-9a-f][0-9a-f]   Entry: ID: 0x0*\([0-9a-f]*\).*/\1/p' | tr '\n' ' ')
  wanted="3 10"
  [ "${f}" = kivrane_gui.dll ] || wanted="3 10 18"
  for type in ${wanted}; do
    grep -q -w "${type}" <<<"${types}" || fail "${f} lacks resource type 0x${type} (has ${types})"
  done
done

# The shortcut: its target, arguments and working folder as Windows reads them.
IFS=$'\t' read -r target arguments _ < <(python3 "${source}/tests/windows/shortcut.py" "${menu}/Kivrane.lnk")
[ "${target}" = 'C:\Program Files\Kivrane\kivrane.exe' ] || fail "the shortcut starts ${target}"
[ "${arguments}" = /user-folder ] || fail "the shortcut's arguments are ${arguments}"

# ---- A scan by the installed program, as the shortcut starts it ----------------
rm -rf "${prefix}/drive_c/samples"
mkdir -p "${prefix}/drive_c/samples"
(cd "${source}/samples" && find . -type f -exec cp --parents {} "${prefix}/drive_c/samples/" \;)
(cd "${source}/site" && exec python3 -m http.server "${port}" --bind 127.0.0.1) >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null && break
  sleep 0.1
done
local_folder=
for folder in "${prefix}"/drive_c/users/*/AppData/Local; do
  [ "${folder}" = "${prefix}/drive_c/users/Public/AppData/Local" ] || local_folder=${folder}
done
[ -n "${local_folder}" ] || fail "no user's AppData\\Local in the prefix"
# What an earlier run of the test left goes first: the folder must be made
# by this first start.
rm -rf "${local_folder}/Kivrane"
status=0
out=$(wine "${target}" "${arguments}" -p 'C:\samples' -o . -t csv -a 2>&1) || status=$?
[ "${status}" -eq 0 ] || fail "the installed program ended with ${status}: ${out}"
reports="${local_folder}/Kivrane"
[ -f "${reports}/Vantrel.csv" ] || fail "no report in %LOCALAPPDATA%\\Kivrane: ${out}"

# The Linux build's files of the same scan (tests/golden), and this one's
# with Windows' line ends, separators and particulars undone.
golden_part() {
  awk -v part="== $1" '/^== / { on = ($0 == part); next } on' "${source}/tests/golden/a_csv.txt" | sort
}
windows_part() {
  tr -d '\r' <"${reports}/$1" | sed -e 's|C:\\samples|SAMPLES|g' -e 's|\\|/|g' |
    sed -E 's/,[^,]*,[^,]*,[A-Z][a-z]{2}_[A-Z][a-z]{2}_[0-9]{2}_[0-9]{4}_[0-9_]{8}_[AP]M,/,HOST,IP,TIME,/' |
    sort
}
for part in Vantrel.txt Vantrel.csv; do
  diff <(golden_part "${part}") <(windows_part "${part}") >"${scratch}/diff" ||
    fail "${part} differs from the Linux build's: $(cat "${scratch}/diff")"
done

# ---- No downgrade; uninstall -------------------------------------------------
if msiexec /i "$(windows_path "${scratch}/old.msi")"; then
  fail "the older MSI installed over the newer one"
fi
msiexec /x "$(windows_path "${msi}")" || fail "the uninstall failed ($?)"
[ ! -e "${program_files}" ] || fail "Program Files\\Kivrane is left: $(ls -R "${program_files}")"
[ ! -e "${menu}" ] || fail "the Start-menu folder is left"
[ -z "$(installed_versions)" ] || fail "Kivrane is still registered: $(installed_versions)"
if wine reg query 'HKLM\Software\Kivrane' /reg:64 >/dev/null 2>&1; then
  fail "HKLM\\Software\\Kivrane is left"
fi
echo "msi test: upgraded, scanned as the Linux build does, refused a downgrade, uninstalled clean"
