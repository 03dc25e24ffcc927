#!/usr/bin/env bash
# Builds the Debian package from a configured and built build folder, unpacks
# it into a scratch root and checks what a user gets: the control fields and
# runtime dependencies, the file list, the installed binary's usage path,
# the desktop entry and the manual page, and that the program reaches its
# dialog module while linking no toolkit library itself.
#
# Usage: package_test.sh BUILD_FOLDER SOURCE_FOLDER VERSION
# Exits 0 when every check holds, 1 when one fails, 77 (skipped) on a system
# without the Debian packaging tools.
set -uo pipefail

build=$1
source=$2
version=$3

for tool in cpack dpkg dpkg-architecture dpkg-deb dpkg-shlibdeps objdump desktop-file-validate \
  groff; do
  if ! command -v "${tool}" >/dev/null; then
    echo "skipped: ${tool} is not installed"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The package goes to a scratch folder (CPack's own work files too), so the
# build folder keeps no package and two runs never meet.
if ! cpack -G DEB --config "${build}/CPackConfig.cmake" -B "${scratch}/out" \
    >"${scratch}/cpack.log" 2>&1; then
  cat "${scratch}/cpack.log"
  # CPack builds the project's targets first; show why that failed.
  find "${scratch}/out" -name PreinstallOutput.log -exec tail -n 30 {} \;
  fail "cpack -G DEB"
  exit 1
fi

arch=$(dpkg --print-architecture)
deb="${scratch}/out/kivrane_${version}_${arch}.deb"
if [ ! -f "${deb}" ]; then
  ls -l "${scratch}/out"
  fail "no package named $(basename "${deb}")"
  exit 1
fi

# Control fields.
field() { dpkg-deb --field "${deb}" "$1"; }
[ "$(field Package)" = kivrane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "${version}" ] || fail "Version is '$(field Version)', not ${version}"
[ "$(field Architecture)" = "${arch}" ] || fail "Architecture is '$(field Architecture)'"
for name in Maintainer Section Description; do
  [ -n "$(field "${name}")" ] || fail "${name} is empty"
done

# Runtime dependencies come from dpkg-shlibdeps and so name the shared
# libraries the binary links, and wxWidgets, which only the dialog module
# links.
depends=$(field Depends)
[ -n "${depends}" ] || fail "Depends is empty"
for library in libwx libzip libcurl; do
  [[ "${depends}" == *"${library}"* ]] || fail "Depends does not name ${library}: ${depends}"
done

# File list: every entry owned by root, nothing writable by group or others.
dpkg-deb --contents "${deb}" >"${scratch}/contents"
while read -r mode owner _; do
  [ "${owner}" = root/root ] || fail "an entry is owned by ${owner}"
  [[ "${mode:5:1}${mode:8:1}" == "--" ]] || fail "an entry has mode ${mode}"
done <"${scratch}/contents"

root="${scratch}/root"
dpkg -x "${deb}" "${root}"
module="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kivrane/kivrane_gui.so"
expected=(
  usr/bin/kivrane
  usr/bin/kivrane-merge
  "${module}"
  usr/share/man/man1/kivrane.1
  usr/share/man/man1/kivrane-merge.1
  usr/share/applications/kivrane.desktop
  usr/share/icons/hicolor/scalable/apps/kivrane.svg
  usr/share/icons/hicolor/48x48/apps/kivrane.png
  usr/share/doc/kivrane/README.md
)
while IFS= read -r -d '' file; do
  expected+=("usr/share/doc/kivrane/site/${file#"${source}/site/"}")
done < <(find "${source}/site" -type f -print0)
for file in "${expected[@]}"; do
  [ -f "${root}/${file}" ] || fail "the package lacks /${file}"
done
[ -x "${root}/usr/bin/kivrane" ] || fail "/usr/bin/kivrane is not executable"
# The merge tool runs from the package and answers --help.
merge_help=$("${root}/usr/bin/kivrane-merge" --help 2>&1) ||
  fail "kivrane-merge --help: status $?"
[[ "${merge_help}" == "Usage: kivrane-merge -o OUTPUT_FOLDER [--since PREVIOUS_FLEET_FOLDER] RUN_FOLDER..."* ]] ||
  fail "kivrane-merge --help prints: ${merge_help}"

# The toolkit is the dialog module's dependency, never the program's.
needed=$(objdump -p "${root}/usr/bin/kivrane" | awk '$1 == "NEEDED" { print $2 }')
[ -n "${needed}" ] || fail "objdump lists no libraries that /usr/bin/kivrane needs"
for library in libwx libgtk libgdk; do
  [[ "${needed}" != *"${library}"* ]] || fail "/usr/bin/kivrane links ${library}: ${needed}"
done
[[ "$(objdump -p "${root}/${module}" | awk '$1 == "NEEDED" { print $2 }')" == *libwx* ]] ||
  fail "/${module} does not link wxWidgets"

# The installed binary's usage path, without a display: each rejected
# command line gives status 1, nothing on standard output and exactly the
# expected text on standard error.
usage=$(printf '%s\n' "" "" \
  "Proper usage on Linux, Unix and Macs:" \
  "NoGUI: kivrane -p /search/folder -o /output/folder -t html -a" \
  "GUI: kivrane" \
  "" \
  "Proper usage on Windows:" \
  "NoGUI: Kivrane.exe -p c:/search/folder -o c:/output/folder -t html -a" \
  "GUI: Kivrane.exe" \
  "" \
  "Notes:" \
  "-p The folder to search." \
  "-o The folder to write reports to." \
  "-t may be html or csv" \
  "-a may be replaced by -s (search for SSNs only) or -c (search for CCNs only)")
missing="${scratch}/missing"
cases=(
  "-x|${usage}"
  "-p|${usage}"
  "-o ${scratch} -p ${scratch} -t html -a|${usage}"
  "-p ${missing} -o ${scratch} -t html -a|'${missing}' is not a valid path."
)
for case in "${cases[@]}"; do
  args=${case%%|*}
  want=${case#*|}
  # shellcheck disable=SC2086
  (cd "${scratch}" && env -u DISPLAY -u WAYLAND_DISPLAY "${root}/usr/bin/kivrane" ${args}) \
    >"${scratch}/stdout" 2>"${scratch}/stderr"
  status=$?
  [ "${status}" -eq 1 ] || fail "kivrane ${args}: status ${status}, not 1"
  [ ! -s "${scratch}/stdout" ] || fail "kivrane ${args}: wrote to standard output: $(cat "${scratch}/stdout")"
  if [ "$(cat "${scratch}/stderr"; echo x)" != "${want}"$'\n'"x" ]; then
    fail "kivrane ${args}: standard error differs from the expected text"
    diff <(printf '%s\n' "${want}") "${scratch}/stderr"
  fi
done

# GUI mode of the unpacked binary finds its module next to it in the
# unpacked tree: with an empty DISPLAY the toolkit's start is what fails.
(cd "${scratch}" && env DISPLAY= WAYLAND_DISPLAY= "${root}/usr/bin/kivrane") \
  >"${scratch}/stdout" 2>"${scratch}/stderr"
status=$?
[ "${status}" -eq 1 ] || fail "GUI mode without a display: status ${status}, not 1"
no_display="Error - The dialogs cannot be shown: no display could be opened."
grep -qxF "${no_display}" "${scratch}/stderr" ||
  fail "GUI mode without a display: standard error is not '${no_display}': $(cat "${scratch}/stderr")"

# The desktop entry validates without a hint and starts GUI mode with an
# icon that the package installs.
entry="${root}/usr/share/applications/kivrane.desktop"
validation=$(desktop-file-validate "${entry}" 2>&1) || fail "desktop-file-validate failed"
[ -z "${validation}" ] || fail "desktop-file-validate: ${validation}"
grep -qx 'Exec=kivrane' "${entry}" || fail "the desktop entry does not run plain 'kivrane'"
grep -qx 'Icon=kivrane' "${entry}" || fail "the desktop entry does not name the icon 'kivrane'"

# The manual page formats without a warning (-z alone skips the output
# stage, where undefined macros are reported) and covers what a user needs.
page="${root}/usr/share/man/man1/kivrane.1"
warnings=$( { groff -ww -man -z "${page}"; groff -ww -man -Tutf8 "${page}" >/dev/null; } 2>&1)
[ -z "${warnings}" ] || fail "groff warns: ${warnings}"
rendered=$(groff -man -Tascii -P-cbou "${page}" 2>/dev/null)
for text in "EXIT STATUS" .Vantrel_exceptions.txt .Vantrel_skip.txt Vantrel.txt Vantrel.html \
  Vantrel.csv skip_extensions.txt skip_files.txt skip_folders.txt skip_numbers.txt maxsize.txt \
  threshold.txt KIVRANE_SERVER KIVRANE_SORT_SCRIPT /Kivrane/areas_groups.txt; do
  [[ "${rendered}" == *"${text}"* ]] || fail "the manual page does not mention ${text}"
done

merge_page="${root}/usr/share/man/man1/kivrane-merge.1"
warnings=$( { groff -ww -man -z "${merge_page}"; groff -ww -man -Tutf8 "${merge_page}" >/dev/null; } 2>&1)
[ -z "${warnings}" ] || fail "groff warns on kivrane-merge.1: ${warnings}"
rendered=$(groff -man -Tascii -P-cbou "${merge_page}" 2>/dev/null)
for text in "EXIT STATUS" fleet.html fleet.csv Vantrel.html Vantrel.csv --since; do
  [[ "${rendered}" == *"${text}"* ]] || fail "kivrane-merge.1 does not mention ${text}"
done

if [ "${failures}" -ne 0 ]; then
  echo "${failures} package checks failed"
  exit 1
fi
echo "package $(basename "${deb}") checked: Depends: ${depends}"
