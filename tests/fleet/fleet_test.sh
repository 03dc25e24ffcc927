#!/usr/bin/env bash
# A fleet of three hosts on this machine, scanned with the example playbook
# over real SSH. Each host is a network namespace on a private bridge with a
# mount and host-name namespace of its own: overlays over /etc, /usr, /var
# and /srv keep what the role installs and writes inside the host, and each
# runs its own sshd with a host key and a login key made here.
#
#   fleet-web  10.231.15.2  serves the maker's site with nginx (deployed by
#                           the role) and searches one folder
#   fleet-b    10.231.15.3  searches two folders, one holding a broken link
#   fleet-c    10.231.15.4  cannot reach the site: its run fails
#
# Checks the fetched run folders, the merged CSV line for line and the
# merged page sorted by host in headless Chromium against what the trees
# hold, that the failing host is reported with Kivrane's message, that a
# second playbook run keeps the first merge and shows its files as still
# there, that a run of the set-up tasks changes nothing, and that no run file is
# left on a host. Namespaces, processes and the bridge are removed whatever
# happens.
#
# Usage: fleet_test.sh SOURCE_FOLDER BUILD_FOLDER
# BUILD_FOLDER is configured with KIVRANE_SERVER=10.231.15.2 and the sorting
# script at http://10.231.15.2/Vantrel/sorttable.js, built, and its package
# made with cpack (BUILD_FOLDER/kivrane_*.deb). Needs root.
set -uo pipefail

source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
net=10.231.15
bridge=kvfleet-br
hosts=(fleet-web fleet-b fleet-c)
declare -A address=([fleet-web]=${net}.2 [fleet-b]=${net}.3 [fleet-c]=${net}.4)

scratch=$(mktemp -d /tmp/kvfleet.XXXXXX)
chmod 0700 "${scratch}"
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Every process left in a host's namespace (sshd, nginx, anything a session
# started) ends with the namespace; the mounts go with the last of them.
cleanup() {
  local host pids socket
  # Ansible's SSH connections stay open for a while after a playbook.
  for socket in "${scratch}"/ansible-cp/*; do
    [ -S "${socket}" ] && ssh -O exit -o ControlPath="${socket}" kvfleet >/dev/null 2>&1
  done
  for host in "${hosts[@]}"; do
    if ip netns list | grep -qw "kvfleet-${host}"; then
      pids=$(ip netns pids "kvfleet-${host}" 2>/dev/null)
      # shellcheck disable=SC2086
      [ -n "${pids}" ] && kill -TERM ${pids} 2>/dev/null
    fi
  done
  sleep 0.5
  for host in "${hosts[@]}"; do
    if ip netns list | grep -qw "kvfleet-${host}"; then
      pids=$(ip netns pids "kvfleet-${host}" 2>/dev/null)
      # shellcheck disable=SC2086
      [ -n "${pids}" ] && kill -KILL ${pids} 2>/dev/null
      ip netns del "kvfleet-${host}" 2>/dev/null
    fi
    # The pair goes at once from this side, even while a closing connection
    # keeps the namespace's last sockets alive.
    ip link del "kv-${host#fleet-}" 2>/dev/null
  done
  ip link del "${bridge}" 2>/dev/null
  if [ -n "${KVFLEET_KEEP:-}" ]; then
    echo "kept ${scratch}"
  else
    rm -rf "${scratch}"
  fi
}
trap cleanup EXIT
cleanup_first() {
  # A run that was killed may have left its namespaces behind.
  local keep=${scratch}
  scratch=/nonexistent-kvfleet
  cleanup
  scratch=${keep}
}
cleanup_first

deb=$(ls "${build_dir}"/kivrane_*.deb 2>/dev/null | head -n 1)
if [ -z "${deb}" ]; then
  echo "FAILED: no package in ${build_dir}"
  exit 1
fi

# ---- Keys, trees and hosts ---------------------------------------------------
ssh-keygen -q -t ed25519 -N '' -C kvfleet-login -f "${scratch}/login" || exit 1
ssh-keygen -q -t ed25519 -N '' -C kvfleet-host -f "${scratch}/hostkey" || exit 1
cp "${scratch}/login.pub" "${scratch}/authorized_keys"

# The trees, written into each host's /srv overlay. SSNs 123-45-0001 to
# -0009 are valid by the served table; 4111111111111111 and
# 5500000000000004 are valid card numbers.
filler="Records as the office keeps them, one to a line, for the audit:"
put() { # host path content
  mkdir -p "$(dirname "${scratch}/$1/upper/srv/$2")"
  printf '%s\n%s\n' "${filler}" "$3" >"${scratch}/$1/upper/srv/$2"
}
for host in "${hosts[@]}"; do
  for layer in etc usr var srv; do
    mkdir -p "${scratch}/${host}/upper/${layer}" "${scratch}/${host}/work/${layer}"
  done
done
put fleet-web data/a/ledger.txt $'123-45-0001\n123-45-0002'
put fleet-web data/cards.csv 'card 4111111111111111 on file'
put fleet-web data/skipme.txt '123-45-0003 is skipped by skip_files.txt'
put fleet-web data/clean.txt 'nothing sensitive here at all, only words'
put fleet-b data/hr/staff\ \&\ co.txt $'123-45-0004\n123-45-0005\n123-45-0006'
put fleet-b data/finance/pay,roll.log 'paid with 5500 0000 0000 0004 today'
# A link to nothing: one exceptions-log line.
ln -s /nonexistent-kvfleet "${scratch}/fleet-b/upper/srv/data/finance/gone.txt"
put fleet-c data/notes.txt '123-45-0007'

cat >"${scratch}/host_init.sh" <<'INIT'
# Run inside the host's namespaces: the overlays, a private /run, the host
# name and address, then sshd in the foreground.
set -e
dir=$1 host=$2 addr=$3 scratch=$4
for layer in etc usr var srv; do
  mount -t overlay overlay \
    -o "lowerdir=/${layer},upperdir=${dir}/upper/${layer},workdir=${dir}/work/${layer}" "/${layer}"
done
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/sshd
hostname "${host}"
printf '127.0.0.1 localhost\n%s %s\n' "${addr}" "${host}" >/etc/hosts
exec /usr/sbin/sshd -D -e -f "${scratch}/sshd_config.${host}" >"${dir}/sshd.log" 2>&1
INIT

ip link add "${bridge}" type bridge || exit 1
ip addr add "${net}.1/24" dev "${bridge}"
ip link set "${bridge}" up
for host in "${hosts[@]}"; do
  ns=kvfleet-${host}
  ip netns add "${ns}" || exit 1
  ip link add "kv-${host#fleet-}" type veth peer name eth0 netns "${ns}" || exit 1
  ip link set "kv-${host#fleet-}" master "${bridge}" up
  ip -n "${ns}" addr add "${address[${host}]}/24" dev eth0
  ip -n "${ns}" link set eth0 up
  ip -n "${ns}" link set lo up
  cat >"${scratch}/sshd_config.${host}" <<CONF
ListenAddress ${address[${host}]}
Port 22
HostKey ${scratch}/hostkey
PidFile none
AuthorizedKeysFile ${scratch}/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp /usr/lib/openssh/sftp-server
CONF
  ip netns exec "${ns}" unshare --mount --uts --propagation private \
    bash "${scratch}/host_init.sh" "${scratch}/${host}" "${host}" "${address[${host}]}" \
    "${scratch}" </dev/null &
done
# fleet-c reaches the controller, but never the site.
ip -n kvfleet-fleet-c route add prohibit "${net}.2/32"

ssh_options=(-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o IdentitiesOnly=yes
  -o BatchMode=yes -o ConnectTimeout=5 -i "${scratch}/login")
for host in "${hosts[@]}"; do
  up=0
  for _ in $(seq 1 50); do
    if ssh "${ssh_options[@]}" "root@${address[${host}]}" true 2>/dev/null; then
      up=1
      break
    fi
    sleep 0.2
  done
  if [ "${up}" -ne 1 ]; then
    cat "${scratch}/${host}/sshd.log"
    echo "FAILED: no SSH to ${host}"
    exit 1
  fi
done
[ "$(ssh "${ssh_options[@]}" "root@${net}.3" hostname)" = fleet-b ] ||
  fail "fleet-b does not have its own host name"

echo "   hosts up after ${SECONDS} s"

# ---- The playbook -------------------------------------------------------------
control=${scratch}/control
mkdir -p "${control}"
cp -R "${source_dir}/deploy/ansible/." "${control}/"
cat >"${control}/inventory.yml" <<INV
all:
  vars:
    ansible_user: root
    kivrane_become: false
    ansible_python_interpreter: /usr/bin/python3
    ansible_ssh_private_key_file: ${scratch}/login
    ansible_ssh_common_args: -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o IdentitiesOnly=yes
    ansible_remote_tmp: /var/tmp/kvfleet-ansible
    ansible_async_dir: /var/tmp/kvfleet-ansible-async
    kivrane_deb: ${deb}
    kivrane_site_src: ${source_dir}/site
    kivrane_site_server_name: ${net}.2
    kivrane_run_name: fleettest
    kivrane_poll: 1
  children:
    kivrane_web:
      hosts:
        fleet-web:
          ansible_host: ${net}.2
    kivrane_scan:
      vars:
        kivrane_customisation:
          threshold.txt: 1
      hosts:
        fleet-web:
          kivrane_folders: [/srv/data]
          kivrane_customisation:
            skip_files.txt: [skipme.txt]
        fleet-b:
          ansible_host: ${net}.3
          kivrane_folders: [/srv/data/hr, /srv/data/finance]
          kivrane_search: all
        fleet-c:
          ansible_host: ${net}.4
          kivrane_folders: [/srv/data]
INV

export ANSIBLE_HOME=${scratch}/ansible-home
export ANSIBLE_LOCAL_TEMP=${scratch}/ansible-tmp
export ANSIBLE_SSH_CONTROL_PATH_DIR=${scratch}/ansible-cp
export ANSIBLE_NOCOLOR=1
export ANSIBLE_FORCE_COLOR=0
export PATH=${build_dir}:${PATH}

playbook() { # log, extra arguments
  local log=$1 start=${SECONDS} status
  shift
  (cd "${control}" && ansible-playbook fleet.yml -e "kivrane_merge=${build_dir}/kivrane-merge" "$@") \
    >"${log}" 2>&1
  status=$?
  echo "   ansible-playbook $* took $((SECONDS - start)) s"
  return "${status}"
}

# Check mode: the host is left as it is and nothing is fetched.
playbook "${scratch}/check.log" --check --limit fleet-b
[ ! -e "${control}/reports" ] || fail "check mode fetched reports"
[ ! -e "${scratch}/fleet-b/upper/usr/bin/kivrane" ] || fail "check mode installed kivrane"

playbook "${scratch}/run.log"
status=$?
[ "${status}" -eq 2 ] || fail "the playbook ended with ${status}, not 2 (one host failed)"
area_message=$'kivrane ended with status 1 searching /srv/data: Error - '
grep -q "fatal: \[fleet-c\]: FAILED! => .*${area_message}" "${scratch}/run.log" ||
  fail "fleet-c is not reported failed with Kivrane's message"
grep -Eq '^fleet-web +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=0' "${scratch}/run.log" ||
  fail "fleet-web did not finish"
grep -Eq '^fleet-b +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=0' "${scratch}/run.log" ||
  fail "fleet-b did not finish"
grep -Eq '^fleet-c +: .* failed=1' "${scratch}/run.log" || fail "fleet-c is not counted failed"

# ---- Fetched run folders ------------------------------------------------------
reports=${control}/reports
expect_runs=(fleet-web/fleettest-1 fleet-b/fleettest-1 fleet-b/fleettest-2)
for run in "${expect_runs[@]}"; do
  for file in Vantrel.csv Vantrel.txt .Vantrel_skip.txt .Vantrel_exceptions.txt; do
    [ -f "${reports}/${run}/${file}" ] || fail "no ${run}/${file}"
    [ "$(stat -c %a "${reports}/${run}/${file}" 2>/dev/null)" = 600 ] ||
      fail "${run}/${file} is not owner-only"
  done
  [ "$(stat -c %a "${reports}/${run}")" = 700 ] || fail "${run} is not owner-only"
done
for folder in "${reports}" "${reports}/fleet-b"; do
  [ "$(stat -c %a "${folder}")" = 700 ] || fail "${folder} is not owner-only"
done
[ "$(cd "${reports}" && find . -mindepth 2 -maxdepth 2 | sort | tr '\n' ' ')" = \
  "./fleet-b/fleettest-1 ./fleet-b/fleettest-2 ./fleet-web/fleettest-1 " ] ||
  fail "unexpected run folders: $(cd "${reports}" && find . -mindepth 1 | sort | tr '\n' ' ')"
grep -q 'skipme.txt' "${reports}/fleet-web/fleettest-1/.Vantrel_skip.txt" ||
  fail "skip_files.txt was not honoured on fleet-web"
grep -q "^targets .*'/srv/data/finance/gone.txt' while attempting" \
  "${reports}/fleet-b/fleettest-2/.Vantrel_exceptions.txt" || fail "the broken link gave no exceptions line"

# ---- Merged CSV -----------------------------------------------------------------
date_of() { # the Date column of a fetched CSV summary's first line of files
  sed -n '2p' "${reports}/$1/Vantrel.csv" | awk -F, '{ print $(NF-5) }'
}
web_date=$(date_of fleet-web/fleettest-1)
b1_date=$(date_of fleet-b/fleettest-1)
b2_date=$(date_of fleet-b/fleettest-2)
merged=${control}/fleet/fleet.csv
[ -f "${merged}" ] || fail "no merged fleet.csv"
header='Host,IP,Date,Search_For,Search_Path,#,Ext,Path'
expected_rows=$(printf '%s\r\n' \
  "fleet-web,${net}.2,${web_date},SSNs + CCNs,/srv/data,2,.txt,/srv/data/a/ledger.txt" \
  "fleet-web,${net}.2,${web_date},SSNs + CCNs,/srv/data,1,.csv,/srv/data/cards.csv" \
  "fleet-b,${net}.3,${b1_date},SSNs + CCNs,/srv/data/hr,3,.txt,/srv/data/hr/staff & co.txt" \
  "fleet-b,${net}.3,${b2_date},SSNs + CCNs,/srv/data/finance,1,.log,\"/srv/data/finance/pay,roll.log\"" |
  sort)
[ "$(head -n 1 "${merged}")" = "${header}"$'\r' ] || fail "fleet.csv header: $(head -n 1 "${merged}")"
actual_rows=$(tail -n +2 "${merged}" | sort)
if [ "${actual_rows}" != "${expected_rows}" ]; then
  fail "fleet.csv rows differ"
  diff <(echo "${expected_rows}") <(echo "${actual_rows}")
fi
[ "$(stat -c %a "${merged}")" = 600 ] || fail "fleet.csv is not owner-only"

# ---- Merged page, sorted by host in Chromium ------------------------------------
page=${control}/fleet/fleet.html
clicker=${scratch}/clicker.html
# A copy of the page with a script that clicks the Host heading of both
# tables once the page (and its sorting script from the web host) loaded.
sed 's|</body>|<script>window.addEventListener("load", function () {\
  var out = [];\
  document.querySelectorAll("table.sortable[summary]").forEach(function (t) {\
    t.rows[0].cells[0].click();\
    var rows = [];\
    for (var i = 1; i < t.rows.length; i++) rows.push(t.rows[i].cells[0].textContent + "\|" + t.rows[i].cells[t.rows[i].cells.length - 1].textContent);\
    out.push(rows.join("\\n"));\
  });\
  var p = document.createElement("pre"); p.id = "result";\
  p.textContent = "RES" + "ULT[" + out.join("\\n;\\n") + "]RES" + "ULT"; document.body.appendChild(p);\
});</script></body>|' "${page}" >"${clicker}"
chromium_flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --virtual-time-budget=10000
  "--user-data-dir=${scratch}/chromium")
if [ "$(id -u)" -eq 0 ]; then
  chromium_flags+=(--no-sandbox)
fi
start=${SECONDS}
dom=$(timeout 90 chromium "${chromium_flags[@]}" --dump-dom "file://${clicker}" 2>/dev/null)
echo "   chromium took $((SECONDS - start)) s"
result=${dom#*RESULT[}
result=${result%%]RESULT*}
# Each table's rows as "host|last cell", one a line; the tables apart by a
# line holding ";". Sorting keeps the order of rows with equal hosts.
runs_part=${result%%$'\n;\n'*}
files_part=${result#*$'\n;\n'}
# The dump writes the text of the page's <pre> HTML-escaped.
files_part=${files_part//&amp;/\&}
expected_runs=$'fleet-b|0\nfleet-b|1\nfleet-web|0'
[ "${runs_part}" = "${expected_runs}" ] ||
  fail "the runs table sorted by host: ${runs_part//$'\n'/, }"
[ "$(cut -d'|' -f1 <<<"${files_part}" | tr '\n' ' ')" = "fleet-b fleet-b fleet-web fleet-web " ] ||
  fail "the files table sorted by host: ${files_part//$'\n'/, }"
expected_files=$(printf '%s\n' "fleet-b|/srv/data/hr/staff & co.txt" \
  "fleet-b|/srv/data/finance/pay,roll.log" "fleet-web|/srv/data/a/ledger.txt" \
  "fleet-web|/srv/data/cards.csv" | sort)
[ "$(sort <<<"${files_part}")" = "${expected_files}" ] ||
  fail "the files table holds: ${files_part//$'\n'/, }"
timeout 90 chromium "${chromium_flags[@]}" --window-size=1200,900 \
  --screenshot="${build_dir}/fleet_report.png" "file://${clicker}" >/dev/null 2>&1

# ---- A second run, compared with the first -------------------------------------
first_csv=$(cat "${merged}")
playbook "${scratch}/second.log"
status=$?
[ "${status}" -eq 2 ] || fail "the second playbook ended with ${status}, not 2 (one host failed)"
[ "$(cat "${control}/fleet.previous/fleet.csv" 2>/dev/null)" = "${first_csv}" ] ||
  fail "the first merge is not kept in fleet.previous/"
[ "$(head -n 1 "${merged}")" = "${header},Since,#_Before"$'\r' ] ||
  fail "the second fleet.csv header: $(head -n 1 "${merged}")"
# Each row of the first run, still there with the same count.
expected_second=$(while IFS= read -r row; do
  row=${row%$'\r'}
  count=$(sed -E 's/^([^,]*,){5}([0-9]+),.*/\2/' <<<"${row}")
  printf '%s,still there,%s\r\n' "${row}" "${count}"
done <<<"${expected_rows}" | sort)
second_rows=$(tail -n +2 "${merged}" | sed -E 's/^([^,]*,[^,]*,)[^,]*/\1DATE/' | sort)
expected_second=$(sed -E 's/^([^,]*,[^,]*,)[^,]*/\1DATE/' <<<"${expected_second}" | sort)
if [ "${second_rows}" != "${expected_second}" ]; then
  fail "the second fleet.csv rows differ"
  diff <(echo "${expected_second}") <(echo "${second_rows}")
fi
grep -q "0 new, 4 still there, 0 gone, 0 files of hosts not scanned" "${scratch}/second.log" ||
  fail "the second merge does not say that all 4 files are still there"
grep -q "<td>still there</td>" "${page}" || fail "the second page marks no file still there"
[ "$(stat -c %a "${control}/fleet.previous")" = 700 ] || fail "fleet.previous/ is not owner-only"

# ---- Idempotence and what is left on the hosts ------------------------------------
playbook "${scratch}/again.log" --skip-tags kivrane_scan
for host in fleet-web fleet-b fleet-c; do
  grep -Eq "^${host} +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0" "${scratch}/again.log" ||
    fail "a second run of the set-up tasks changed ${host}: $(grep -E "^${host} " "${scratch}/again.log")"
done
for host in "${hosts[@]}"; do
  left=$(find "${scratch}/${host}/upper" -type f \( -name 'Vantrel.*' -o -name '.Vantrel_*' \) \
    -not -path '*/usr/share/doc/*' -not -path '*/var/www/*' 2>/dev/null)
  [ -z "${left}" ] || fail "run files left on ${host}: ${left}"
done
[ -x "${scratch}/fleet-b/upper/usr/bin/kivrane" ] || fail "kivrane is not installed on fleet-b"
[ -x "${scratch}/fleet-b/upper/usr/bin/kivrane-merge" ] || fail "kivrane-merge is not installed"

if [ "${failures}" -ne 0 ]; then
  for log in check run second again; do
    echo "---- ${log}.log"
    tail -n 80 "${scratch}/${log}.log"
  done
  echo "${failures} fleet checks failed"
  exit 1
fi
echo "fleet of ${#hosts[@]} hosts checked"
