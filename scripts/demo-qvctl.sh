#!/usr/bin/env bash
# A short session of qvctl against simulated transmitters, for machines without a display:
# discovery, the live current, a table written from a rows file, save and dump, and for the
# second family a guided session (as-found verification, calibration captured by a script,
# as-left verification, the journal and the report).
#
# Usage: scripts/demo-qvctl.sh [BUILD_DIR]   (default build/main; qvctl and qvsim are built
#                                             there first when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QVCAL_BUILD_DIR:-$root/build/main}}
[[ $build = /* ]] || build=$root/$build

if [ ! -x "$build/cli/qvctl" ] || [ ! -x "$build/sim/qvsim" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DQVCAL_BUILD_UI=OFF >/dev/null
  cmake --build "$build" --target qvctl qvsim
fi
qvctl=$build/cli/qvctl
qvsim=$build/sim/qvsim

# A port folder of the demo's own: the automatic search sees only the simulators started here
# (before the machine's own serial ports, which it never reaches since a simulator answers).
work=$(mktemp -d)
chmod 700 "$work"
export QVCAL_PORT_DIR=$work/ports
mkdir -m 700 "$QVCAL_PORT_DIR"
# The demo's table writes go to records and backups of its own, not the account's (a QVCAL_DB
# of the account's environment included).
export QVCAL_DB=$work/records.db QVCAL_JOURNAL=$work/journal.jsonl QVCAL_BACKUP_DIR=$work/backup
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    exec 3>&- || true
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

show() {
  echo
  echo "\$ qvctl $*"
  "$qvctl" "$@"
}

# Starts qvsim registered as DEMO with its console on a pipe (descriptor 3), and waits until the
# port is registered.
start_sim() {
  rm -f "$work/console" "$work/sim.log"
  mkfifo "$work/console"
  "$qvsim" --stdin --register DEMO "$@" <"$work/console" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  exec 3>"$work/console"
  wait_for "the simulator to register" test -L "$QVCAL_PORT_DIR/DEMO"
}

stop_sim() {
  echo quit >&3
  exec 3>&-
  wait "$sim_pid" || true
  sim_pid=
}

# Sends one console command and waits for its answer.
answers=0
sim_cmd() {
  echo "$*" >&3
  answers=$((answers + 1))
  wait_for "qvsim to answer '$*'" sh -c "[ \$(grep -c '^ok\|^error' '$work/sim.log') -ge $answers ]"
}

wait_for() {
  local what=$1
  shift
  for _ in $(seq 1 200); do
    "$@" && return 0
    sleep 0.05
  done
  echo "demo: timed out waiting for $what" >&2
  exit 1
}

echo "=== First family: qvsim --register DEMO --load 5"
answers=0
start_sim --load 5
show ports
show detect
show monitor --count 5
echo
echo "\$ cat scripts/demo-rows.csv"
cat "$root/scripts/demo-rows.csv"
show --port DEMO write "$root/scripts/demo-rows.csv"
show --port DEMO monitor --count 3
show --port DEMO save "$work/first.trr"
show dump "$work/first.trr"
stop_sim

echo
echo "=== Second family: qvsim --family 2 --register DEMO --settle-ms 300 --noise 1,"
echo "=== a guided calibration and its verification, the force machine a script"
answers=0
start_sim --family 2 --settle-ms 300 --noise 1
# The force machine: a command that puts the load on the simulator's console and returns once
# the simulator has taken it (qvctl runs it for each row, {load} replaced by the row's load).
cat >"$work/set-load" <<EOF
#!/bin/sh
count() { grep -c '^ok\|^error' "$work/sim.log"; }
before=\$(count)
echo "load \$1" >"$work/console"
for _ in \$(seq 1 200); do
  [ "\$(count)" -gt "\$before" ] && exit 0
  sleep 0.02
done
exit 1
EOF
chmod +x "$work/set-load"
on_load="$work/set-load {load}"
show --json detect
# The answers so far, those to set-load included (grep -c says 0, with status 1, before any).
set_load_answers() { answers=$(grep -c '^ok\|^error' "$work/sim.log" || true); }
echo
echo "(the transmitter as it comes in: its simulated sensor has a hysteresis of 100 codes, the way"
echo " down reading higher than the way up; it is taken away before the adjustment)"
set_load_answers
sim_cmd hysteresis 100
show --port DEMO verify --serial DEMO-1 "$root/scripts/demo-rows.csv" --on-load "$on_load" --tolerance 0.25 \
  --cycles 2 --as-found || echo "(exit status $?)"
set_load_answers
sim_cmd hysteresis 0
echo
echo "\$ cat scripts/demo-rows.csv    # calibrate captures every row's input code afresh"
cat "$root/scripts/demo-rows.csv"
show --port DEMO calibrate --serial DEMO-1 "$root/scripts/demo-rows.csv" --on-load "$on_load" -o "$work/captured.csv"
echo
echo "\$ cat captured.csv"
cat "$work/captured.csv"
show --port DEMO verify --serial DEMO-1 "$root/scripts/demo-rows.csv" --on-load "$on_load" --tolerance 0.25
show journal
show report -o "$work/report.html"
echo
echo "\$ grep -o '<h2>[^<]*' report.html    # the certificate's sections"
grep -o '<h2>[^<]*' "$work/report.html" | sed 's/<h2>//'
set_load_answers
sim_cmd load 5
show --port DEMO --json monitor --count 3
show --port DEMO save "$work/second.trr"
show dump "$work/second.trr"
stop_sim
echo
echo "Demo finished."
