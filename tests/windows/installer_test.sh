#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks what it laid
# out in Program Files and the Start menu and that the installed program
# runs, then uninstalls it silently and checks that nothing is left.
#   installer_test.sh WINE_RUN WINEPREFIX INSTALLER SOURCE_DIR
set -euo pipefail
wine_run=$1
prefix=$2
installer=$3
source=$4

fail() {
  echo "installer test: $*" >&2
  exit 1
}

"${wine_run}" "${prefix}" "${installer}" /S || fail "the silent install failed ($?)"
program_files="${prefix}/drive_c/Program Files/Kivrane"
menu="${prefix}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kivrane"
for f in kivrane.exe kivrane_gui.dll uninstall.exe README.md site/README.md \
  site/Kivrane/areas_groups.txt site/Vantrel/sorttable.js; do
  [ -f "${program_files}/${f}" ] || fail "Program Files\\Kivrane\\${f} is missing"
done
cmp -s "${source}/README.md" "${program_files}/README.md" || fail "README.md differs"
diff -r "${source}/site" "${program_files}/site" >/dev/null || fail "site differs"
[ -f "${menu}/Kivrane.lnk" ] || fail "the Start-menu entry is missing"
[ -f "${menu}/Uninstall Kivrane.lnk" ] || fail "the Start-menu uninstaller entry is missing"

# The installed program starts: a bad command line prints the usage text.
status=0
out=$("${wine_run}" "${prefix}" "C:\\Program Files\\Kivrane\\kivrane.exe" 2>&1 -x) || status=$?
[ "${status}" -eq 1 ] || fail "the installed program ended with ${status}: ${out}"
grep -q "Proper usage" <<<"${out}" || fail "the installed program printed: ${out}"

# The uninstaller copies itself away and returns at once; its copy removes
# the folder a moment later.
"${wine_run}" "${prefix}" "C:\\Program Files\\Kivrane\\uninstall.exe" /S ||
  fail "the silent uninstall failed ($?)"
for _ in $(seq 1 100); do
  [ -e "${program_files}" ] || [ -e "${menu}" ] || break
  sleep 0.2
done
[ ! -e "${program_files}" ] || fail "Program Files\\Kivrane is left: $(ls -R "${program_files}")"
[ ! -e "${menu}" ] || fail "the Start-menu folder is left"
echo "installer test: installed, ran and uninstalled"
