#!/usr/bin/env bash
# Runs the Windows build in GUI mode under Wine on a private Xvfb display
# with openbox, answers every dialog from the keyboard with xdotool (both
# kinds of number, the first report type, the folders typed into the
# system folder picker), against the maker's site served on the loopback
# port, and compares the details file with the one expected on Windows.
# Screenshots of every dialog go to ARTIFACTS.
#   dialog_test.sh WINE_RUN WINEPREFIX PROGRAM SOURCE_DIR PORT ARTIFACTS
# WINEPREFIX is the test's alone: its Wine session is ended at the end.
set -euo pipefail
wine_run=$1
prefix=$2
program=$3
source=$4
port=$5
artifacts=$6

fail() {
  echo "dialog test: $*" >&2
  exit 1
}

mkdir -p "${artifacts}"
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "${pid}" 2>/dev/null || true
  done
  WINEPREFIX=${prefix} wineserver -k 2>/dev/null || true
  rm -rf "${scratch}"
}
trap cleanup EXIT

# A display number no other X server holds.
display=
for n in $(seq 70 99); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
    display=:${n}
    break
  fi
done
[ -n "${display}" ] || fail "no free display"
Xvfb "${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=${display}
for _ in $(seq 1 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
openbox >/dev/null 2>&1 &
pids+=($!)

(cd "${source}/site" && exec python3 -m http.server "${port}" --bind 127.0.0.1) >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null && break
  sleep 0.1
done

mkdir -p "${scratch}/in" "${scratch}/out"
printf 'card 4111 1111 1111 1111 in a line long enough to be searched at all\n' >"${scratch}/in/a.txt"
windows_path() { echo "Z:${1//\//\\}"; }

"${wine_run}" "${prefix}" "${program}" >"${scratch}/stdout" 2>"${scratch}/stderr" &
run=$!
pids+=("${run}")

step=0
# Waits for a window whose title matches $1, shoots it, gives it the focus
# and types the rest of the arguments: text to type, or keys after "key".
answer() {
  local title=$1 window=
  shift
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name "${title}" 2>/dev/null | head -n 1) || true
    [ -n "${window}" ] && break
    kill -0 "${run}" 2>/dev/null || fail "the program ended before \"${title}\": $(cat "${scratch}/stderr")"
    sleep 0.1
  done
  [ -n "${window}" ] || fail "no window \"${title}\" appeared"
  sleep 0.5
  step=$((step + 1))
  import -window root "${artifacts}/${step}.png" 2>/dev/null || true
  xdotool windowfocus --sync "${window}" 2>/dev/null || true
  if [ "$1" = key ]; then
    shift
    xdotool key --delay 100 "$@"
  else
    xdotool type --delay 20 "$1"
    xdotool key Return
  fi
  # The next dialog may carry the same title: this one goes first.
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "${title}" 2>/dev/null | grep -qx "${window}" || break
    sleep 0.1
  done
}

answer "Vantrel 1.15 Start" key Return
answer "Search For?" key Down Down Return
answer "Select Report Type" key Return
answer "Step 3" "$(windows_path "${scratch}/in")"
answer "Step 4" "$(windows_path "${scratch}/out")"
answer "^Vantrel 1.15$" key Return
# The progress window has the same title as the closing notice: the notice
# is the one up once the summary report is complete.
for _ in $(seq 1 300); do
  grep -q '</html>' "${scratch}/out/Vantrel.html" 2>/dev/null && break
  sleep 0.1
done
sleep 1
answer "^Vantrel 1.15$" key Return

for _ in $(seq 1 300); do
  kill -0 "${run}" 2>/dev/null || break
  sleep 0.1
done
status=0
wait "${run}" || status=$?
[ "${status}" -eq 0 ] || fail "the program ended with ${status}: $(cat "${scratch}/stderr")"

expected=$(printf '\r\n\r\n%s \r\n4111 11** **** 1111 \r\n' "$(windows_path "${scratch}/in/a.txt")")
actual=$(cat "${scratch}/out/Vantrel.txt")
[ "${actual}" = "${expected}" ] || fail "the details file holds: $(od -c "${scratch}/out/Vantrel.txt" | head)"
[ -f "${scratch}/out/Vantrel.html" ] || fail "no summary report"
echo "dialog test: every dialog answered, the details file as expected"
