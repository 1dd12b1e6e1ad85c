#!/usr/bin/env bash
# The windows suite: cross-builds the core with MinGW-w64 and runs its tests under Wine.
#
#   1. cross build (cmake/mingw-w64.cmake) in build/windows: the core libraries, qvctl.exe and
#      the test programs (.exe), with GoogleTest compiled from /usr/src/googletest;
#   2. Linux programs at the far end of the COM ports, each on a pseudo-terminal with a stable
#      symlink to its slave side: the responder of tests/windows (pty_responder.cpp) on COM5 and
#      COM6, and the simulator qvsim (first family on COM7, second on COM8), built for the host;
#   3. a fresh Wine prefix inside the build folder, with the COM ports mapped to those links
#      (HKLM\Software\Wine\Ports) before the Wine server starts, so that SERIALCOMM and the DOS
#      device names list them;
#   4. ctest under Wine: the pure-logic tests of the core and tests/windows on COM5 and COM6;
#   5. qvctl.exe under Wine against the simulators: detection, codes, table writes and files,
#      and records kept on a PostgreSQL server started here (as the records' tests do);
#   6. qvcal.exe, the window, under Wine on a virtual display (Xvfb) driven with xdotool
#      against the simulators (scripts/test-windows-window.sh);
#   7. the packages: the portable zip's contents, and the installer run silently (/S) without
#      administrator rights, the installed qvctl.exe run, and a silent uninstall that leaves
#      nothing behind.
#
# Headless: the only display is a virtual one started here. Tests touch only the ports set up
# here; Wine also maps the machine's /dev/ttyS0 as COM1, which the window's automatic search
# probes like any listed port (nothing answers there).
# Usage: scripts/test-windows.sh [--window-only]   (QVCAL_WIN_BUILD overrides the build folder)
#   --window-only  skip steps 4 and 5: build, set up, and test the window only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVCAL_WIN_BUILD:-$root/build/windows}
jobs=$(nproc)
ports=(COM5 COM6)
window_only=0
[ "${1:-}" = "--window-only" ] && window_only=1

"$root/scripts/install-deps.sh" core windows

say() { printf '=== windows: %s\n' "$*"; }
fail() {
  printf '=== windows: FAILED: %s\n' "$*" >&2
  exit 1
}

# --- 1. cross build ----------------------------------------------------------------------
# The libraries of the records and of the certificates' PDF (libharu) from Debian's source
# packages, built once into build/windows-deps.
deps=${QVCAL_WIN_DEPS:-$root/build/windows-deps}
"$root/scripts/build-windows-deps.sh" "$deps"
"$root/scripts/build-windows-libharu.sh" "$deps"
say "cross build (MinGW-w64) in $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQVCAL_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVCAL_WERROR=ON \
  -DQVCAL_BUILD_UI=OFF -DQVCAL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
cmake --build "$build" -j "$jobs" --target windows_packages

# --- 2. far ends (Linux) ------------------------------------------------------------------
host="$build/host"
mkdir -p "$host"
say "far ends for the host: responder and simulator"
g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" \
  "$root/tests/windows/pty_responder.cpp" "$root/link/frame_codec.cpp" -o "$host/pty_responder"
# The main suite's build has the simulator already (brought up to date here); otherwise a
# small host build of our own, with the main suite's type and flags, so that the compiler
# cache serves it from the main build's objects (and the other way round) and it is held to
# the same warnings (build/host: as deep as build/main, so that the cache's relative paths
# match).
if [ -f "$root/build/main/CMakeCache.txt" ]; then
  sim_build="$root/build/main"
else
  sim_build="$root/build/host"
  cmake -S "$root" -B "$sim_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVCAL_WERROR=ON \
    -DQVCAL_BUILD_UI=OFF -DQVCAL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$sim_build" --target qvsim qvctl -j "$jobs"
qvsim="$sim_build/sim/qvsim"
qvctl_host="$sim_build/cli/qvctl"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
wine_log="$build/wine.log"

far_pids=()
server_started=0
pg_dir=""
pg_run=()
cleanup() {
  local pid
  if [ -n "$pg_dir" ]; then
    "${pg_run[@]}" /usr/lib/postgresql/15/bin/pg_ctl -D "$pg_dir/data" -m fast -w stop \
      >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
  if [ "$server_started" -eq 1 ]; then
    wineserver -k 2>/dev/null || true  # this prefix's server only
  fi
  for pid in "${far_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# A server left running on this prefix by an interrupted run would keep the old registry.
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX" "$build/ports"
rm -f "$wine_log" "$build/wineserver.log" "$build/responder.log" "$build/qvsim.log"
mkdir -p "$build/ports"
chmod 700 "$build/ports"  # the simulator registers only in a folder no one else can write

for port in "${ports[@]}"; do
  "$host/pty_responder" "$build/ports/$port" "$host/$port.pid" 2>>"$build/responder.log" ||
    fail "the responder for $port did not start (see $build/responder.log)"
  far_pids+=("$(cat "$host/$port.pid")")
done

# qvsim prints "port ..." then "link ..." once its link is in place. Its console stays open
# (a fifo each way) for the window test, which sets loads, switches faults and reads the table
# held; the simulator ends when this script's end closes its input.
declare -A sim_in sim_out
start_sim() {
  local family=$1 port=$2 out="$host/qvsim-$2.out" in="$host/qvsim-$2.in" line wfd rfd
  rm -f "$out" "$in"
  mkfifo "$out" "$in"
  QVCAL_PORT_DIR="$build/ports" "$qvsim" --family "$family" --register "$port" \
    <"$in" >"$out" 2>>"$build/qvsim.log" &
  far_pids+=($!)
  exec {wfd}>"$in"
  exec {rfd}<"$out"
  sim_in[$port]=$wfd
  sim_out[$port]=$rfd
  while read -r -t 20 -u "$rfd" line; do
    [[ $line == link* ]] && return 0
  done
  fail "qvsim for $port did not start (see $build/qvsim.log)"
}
# sim_cmd PORT UNTIL COMMAND...: sends COMMAND to the simulator on PORT and collects its reply
# in sim_reply, up to the line that matches the extended regular expression UNTIL.
sim_reply=""
sim_cmd() {
  local port=$1 until=$2 line
  shift 2
  printf '%s\n' "$*" >&"${sim_in[$port]}"
  sim_reply=""
  while read -r -t 20 -u "${sim_out[$port]}" line; do
    sim_reply+="$line"$'\n'
    [[ $line =~ ^error ]] && fail "qvsim on $port refused '$*': $line"
    [[ $line =~ $until ]] && return 0
  done
  fail "qvsim on $port did not answer '$*' (got: $sim_reply)"
}
sim_ports=(COM7 COM8)
start_sim 1 COM7
start_sim 2 COM8

# --- 3. Wine prefix ----------------------------------------------------------------------
# The window test needs a display from the Wine server's start on (Wine's desktop process
# takes the display it was started with): a virtual one, on a free number.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$build/xvfb.log" 2>&1 &
far_pids+=($!)
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -S "/tmp/.X11-unix/X$display" ] || fail "Xvfb :$display did not start (see $build/xvfb.log)"
export DISPLAY=":$display" LANG=C.UTF-8
say "fresh Wine prefix (wineboot --init)"
server_started=1
wineboot --init >>"$wine_log" 2>&1 || fail "wineboot --init (see $wine_log)"
for port in "${ports[@]}" "${sim_ports[@]}"; do
  wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$build/ports/$port" /f \
    >>"$wine_log" 2>&1 || fail "registering $port"
done
# The ports are read when the server and its services start: end this session, then start the
# server for good before the first test (otherwise every program pays for its start). The
# server writes megabytes to its standard error on every pty hang-up: keep it in a file.
wineserver -w
wineserver -p 2>>"$build/wineserver.log"
wine cmd /c exit >>"$wine_log" 2>&1 || fail "starting the Wine services (see $wine_log)"
serialcomm=$(wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>>"$wine_log" | tr -d '\r')
for port in "${ports[@]}" "${sim_ports[@]}"; do
  grep -q "REG_SZ *$port\$" <<<"$serialcomm" || fail "$port is not in SERIALCOMM: $serialcomm"
done

if [ "$window_only" -eq 0 ]; then
# Records on a lab's server, for the store's tests and qvctl.exe: a PostgreSQL server of our
# own (Debian's postgresql-15, in a temporary folder, as nobody when run as root, on a free port
# of 127.0.0.1, which Wine's programs reach as the host's). The benches' role has a password, which the programs take from
# the pgpass file PGPASSFILE names, never from the URL.
pg_bin=/usr/lib/postgresql/15/bin
pg_dir=$(mktemp -d /tmp/qvcal-win-pg-XXXXXX)
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$pg_dir"
  pg_run=(runuser -u nobody --)
fi
pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pg_pass="bench-$RANDOM$RANDOM"
"${pg_run[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U qvcal --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --no-sync >"$build/postgres.log" 2>&1 &&
  "${pg_run[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 30 \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off" start \
    >>"$build/postgres.log" 2>&1 &&
  "${pg_run[@]}" psql -q -h "$pg_dir" -p "$pg_port" -U qvcal -d postgres \
    -c "ALTER ROLE qvcal PASSWORD '$pg_pass'" -c "CREATE DATABASE records" \
    >>"$build/postgres.log" 2>&1 || fail "the PostgreSQL server did not start (see $build/postgres.log)"
pgpass="$build/pgpass.conf"
printf '127.0.0.1:%s:*:qvcal:%s\n' "$pg_port" "$pg_pass" >"$pgpass"
chmod 600 "$pgpass"
export PGPASSFILE
PGPASSFILE=$(winepath -w "$pgpass" 2>>"$wine_log" | tr -d '\r')
fi

# --- 4. tests ----------------------------------------------------------------------------
status=0
ctest_summary="skipped"
checks=0
check_failures=0
if [ "$window_only" -eq 0 ]; then
say "tests under Wine (ports ${ports[*]})"
QVCAL_TEST_PORTS=$(IFS=,; echo "${ports[*]}") \
  QVCAL_TEST_POSTGRES="postgresql://qvcal@127.0.0.1:$pg_port/" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 --no-tests=error \
  | tee "$build/ctest.log" || status=$?

ctest_summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" || true)

# --- 5. qvctl.exe against the simulators ------------------------------------------------------
say "qvctl.exe under Wine against the simulators (COM7 first family, COM8 second)"
work="$build/qvctl-work"
rm -rf "$work"
mkdir -p "$work"
printf '0,4,400\n10,20,4000\n' >"$work/rows.csv"
# check NAME PATTERN ARGS...: runs qvctl.exe ARGS in the work folder; passes when it ends with
# status 0 and its output matches PATTERN (an extended regular expression).
check() {
  local name=$1 pattern=$2 out rc=0
  shift 2
  checks=$((checks + 1))
  out=$(cd "$work" && timeout 120 wine "$build/cli/qvctl.exe" "$@" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ] && grep -Eq "$pattern" <<<"$out"; then
    printf '  ok    %s\n' "$name"
  else
    printf '  FAIL  %s (status %s)\n%s\n' "$name" "$rc" "$out"
    check_failures=$((check_failures + 1))
  fi
}
# All four ports probed at once through the Win32 backend: the responders' ports stay silent.
check "scan COM5..COM8 at once" \
  'COM5[^}]*"silent".*COM6[^}]*"silent".*COM7[^}]*"family": 1.*COM8[^}]*"family": 2' \
  --json scan COM5 COM6 COM7 COM8
check "detect the first family" '"family": 1' --json --port COM7 detect
check "detect the second family" '"family": 2' --json --port COM8 detect
check "input code, first family" '"code": 400' --json --port COM7 code
check "input code, second family" '"code": 1000' --json --port COM8 code
check "write a table, first family" 'table written' --port COM7 write rows.csv
check "save the table (16 chunks)" '"check_ok": true' --json --port COM7 save first.trr
check "the saved file" '"kind": "QV2.x"' --json dump first.trr
check "load it back" 'table loaded' --port COM7 load first.trr
check "save the table, second family" '"check_ok": true' --json --port COM8 save second.trr
check "load it back, second family" 'table loaded' --port COM8 load second.trr
# Names in Cyrillic: the arguments are taken in UTF-16, whatever the code page.
check "build into a Cyrillic file name" 'Новый\.trr: QV2\.x table of 2 points' \
  build rows.csv --family 1 -o Новый.trr
check "dump it" 'file: +Новый\.trr' dump Новый.trr
check "save to Датчик-5.trr" '"check_ok": true' --json --port COM7 save Датчик-5.trr
check "load Датчик-5.trr" 'table loaded from Датчик-5\.trr' --port COM7 load Датчик-5.trr
# check_status NAME STATUS PATTERN ARGS...: as check, for a call that must end with STATUS.
check_status() {
  local name=$1 want=$2 pattern=$3 out rc=0
  shift 3
  checks=$((checks + 1))
  out=$(cd "$work" && timeout 120 wine "$build/cli/qvctl.exe" "$@" 2>&1) || rc=$?
  if [ "$rc" -eq "$want" ] && grep -Eq "$pattern" <<<"$out"; then
    printf '  ok    %s\n' "$name"
  else
    printf '  FAIL  %s (status %s)\n%s\n' "$name" "$rc" "$out"
    check_failures=$((check_failures + 1))
  fi
}
# "СОМ3" in Cyrillic letters looks like COM3 and is no port: said at once, the name intact.
check_status "a Cyrillic port name is named as typed" 3 'no such port: СОМ3' --port СОМ3 detect
# A calibration with its as-left run makes a certificate: the PDF with its font and the DCC.
# Nothing moves the simulator's load here, so the full-load row fails and the run is recorded
# as failed (status 1): the certificate then states that.
check "write a table to certify" 'table written' --port COM7 write rows.csv --serial SN-W1
checks=$((checks + 1))
out=$(cd "$work" && timeout 120 wine "$build/cli/qvctl.exe" --port COM7 verify rows.csv \
  --serial SN-W1 --on-load "exit 0" --tolerance 50 2>&1) || true
if grep -q '^as-left: FAIL' <<<"$out"; then
  printf '  ok    %s\n' "its as-left run, recorded"
else
  printf '  FAIL  %s\n%s\n' "its as-left run, recorded" "$out"
  check_failures=$((check_failures + 1))
fi
check "the certificate, PDF and DCC" 'cert.pdf: certificate .*conformity: fail' \
  report --serial SN-W1 -o cert.pdf --dcc cert.xml
checks=$((checks + 1))
if pdftotext -q "$work/cert.pdf" - 2>/dev/null | grep "page 1 of" >/dev/null &&
  xmllint --noout --nonet --schema "$root/tests/certificate/dcc/dcc.xsd" "$work/cert.xml" 2>/dev/null; then
  printf '  ok    %s\n' "the certificate's pages and the DCC's schema"
else
  printf '  FAIL  %s\n' "the certificate's pages and the DCC's schema"
  check_failures=$((check_failures + 1))
fi

pg_url="postgresql://qvcal@127.0.0.1:$pg_port/records"
check "a table written, recorded on the server" 'table written' \
  --db "$pg_url" --port COM7 write rows.csv --serial SN-PG1
check "the server's chain checked" "chain intact: 2 records in $pg_url" \
  --db "$pg_url" journal --check
check "the transmitter's history from the server" 'write +done' --db "$pg_url" history SN-PG1
# The same chain as Linux's qvctl reads it: one digest (CNG there, libcrypto here).
checks=$((checks + 1))
# (QVCAL_JOURNAL=off: this account's own journal of earlier versions stays out of the server.)
out=$(QVCAL_JOURNAL=off PGPASSFILE="$pgpass" "$qvctl_host" --db "$pg_url" journal --check 2>&1) ||
  true
if grep -q "chain intact: 2 records" <<<"$out"; then
  printf '  ok    %s\n' "the chain written by qvctl.exe checks under Linux"
else
  printf '  FAIL  %s\n%s\n' "the chain written by qvctl.exe checks under Linux" "$out"
  check_failures=$((check_failures + 1))
fi
unset PGPASSFILE
# Without the password: a clear refusal (status 2) before the transmitter is touched.
check_status "no password: the server refuses, nothing written" 2 'password' \
  --db "$pg_url" --port COM7 write rows.csv --serial SN-PG1
fi

# --- 6. the window, qvcal.exe, on a virtual display --------------------------------------------
# shellcheck source=scripts/test-windows-window.sh
source "$root/scripts/test-windows-window.sh"
window_test

# --- 7. the packages ---------------------------------------------------------------------------
say "the packages: the portable zip, the installer and the uninstaller (silent, per user)"
package_checks=0
package_failures=0
package_verdict() {
  package_checks=$((package_checks + 1))
  if [ "$2" -eq 0 ]; then
    printf '  ok    %s\n' "$1"
  else
    printf '  FAIL  %s\n%s\n' "$1" "${3:-}"
    package_failures=$((package_failures + 1))
  fi
}
version=$(sed -n 's/^#define QVCAL_VERSION "\(.*\)"$/\1/p' "$build/generated/qvcal_version.h")
zip_list=$(unzip -Z1 "$build/qvcal-$version-windows-x64.zip" | LC_ALL=C sort | tr '\n' ' ') || true
rc=0
fonts="fonts/DejaVuSans-Bold.ttf fonts/DejaVuSans.ttf fonts/LICENSE.txt"
[ "$zip_list" = "README.txt $fonts qvcal.exe qvctl.exe " ] || rc=1
package_verdict "the zip holds qvcal.exe, qvctl.exe, README.txt and the font" $rc "  $zip_list"
win_dir() { winepath -u "$(wine cmd /c echo "%$1%" 2>>"$wine_log" | tr -d '\r')"; }
inst_dir="$(win_dir LOCALAPPDATA)/Programs/qvcal"
shortcut="$(win_dir APPDATA)/Microsoft/Windows/Start Menu/Programs/Калибровка QV.lnk"
uninst_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\qvcal'
rc=0
timeout 120 wine "$build/qvcal-$version-setup.exe" /S >>"$wine_log" 2>&1 || rc=$?
package_verdict "the installer ends with status 0" $rc
rc=0
for f in qvcal.exe qvctl.exe README.txt uninstall.exe fonts/DejaVuSans.ttf fonts/DejaVuSans-Bold.ttf fonts/LICENSE.txt; do [ -f "$inst_dir/$f" ] || rc=1; done
package_verdict "installed under %LOCALAPPDATA%\\Programs\\qvcal" $rc "  $(ls -la "$inst_dir" 2>&1)"
rc=0
[ -f "$shortcut" ] || rc=1
package_verdict "the Start-menu shortcut" $rc
out=$(wine "$inst_dir/qvctl.exe" --version 2>&1 | tr -d '\r') || true
rc=0
[ "$out" = "qvctl $version" ] || rc=1
package_verdict "the installed qvctl.exe --version says qvctl $version" $rc "  $out"
rc=0
listed=$(wine reg query "$uninst_key" /v DisplayVersion 2>>"$wine_log") || true
grep -q "$version" <<<"$listed" || rc=1
package_verdict "listed among the user's installed programs" $rc
# The uninstaller copies itself to a temporary folder and works from there: wait for its end.
timeout 60 wine "$inst_dir/uninstall.exe" /S >>"$wine_log" 2>&1 || true
for _ in $(seq 1 600); do
  [ -e "$inst_dir" ] || break
  sleep 0.1
done
rc=0
[ ! -e "$inst_dir" ] && [ ! -e "$shortcut" ] || rc=1
package_verdict "the uninstaller removes the folder and the shortcut" $rc "  $(ls -la "$inst_dir" 2>&1)"
rc=0
! { wine reg query "$uninst_key" >/dev/null 2>&1; } || rc=1
package_verdict "and its entry among the installed programs" $rc

# --- summary -----------------------------------------------------------------------------------
say "ctest: ${ctest_summary:-no test summary}"
say "qvctl.exe: $((checks - check_failures)) of $checks checks passed"
say "qvcal.exe: $((window_checks - window_failures)) of $window_checks window checks passed"
say "packages: $((package_checks - package_failures)) of $package_checks checks passed"
[ "$status" -eq 0 ] || fail "ctest (see $build/ctest.log; Wine's own output in $build/wineserver.log)"
[ "$check_failures" -eq 0 ] || fail "qvctl.exe against the simulators"
[ "$window_failures" -eq 0 ] || fail "qvcal.exe under Wine (see $build/window-test)"
[ "$package_failures" -eq 0 ] || fail "the Windows packages"
say "passed"
