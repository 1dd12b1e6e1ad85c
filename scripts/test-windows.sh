#!/usr/bin/env bash
# The windows suite: cross-builds the core with MinGW-w64 and runs its tests under Wine.
#
#   1. cross build (cmake/mingw-w64.cmake) in build/windows: the core libraries, qvctl.exe and
#      the test programs (.exe), with GoogleTest compiled from /usr/src/googletest;
#   2. a Linux responder (tests/windows/pty_responder.cpp) per COM port: each owns a
#      pseudo-terminal and keeps a stable symlink to its slave side;
#   3. a fresh Wine prefix inside the build folder, with COM5 and COM6 mapped to those links
#      (HKLM\Software\Wine\Ports) before the Wine server starts, so that SERIALCOMM and the DOS
#      device names list them;
#   4. ctest under Wine: the pure-logic tests of the core and tests/windows against the ports.
#
# Headless: no display is used. Tests touch only the ports set up here; Wine also maps the
# machine's /dev/ttyS0 as COM1, which nothing here opens.
# Usage: scripts/test-windows.sh   (QVCAL_WIN_BUILD overrides the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVCAL_WIN_BUILD:-$root/build/windows}
jobs=$(nproc)
ports=(COM5 COM6)

"$root/scripts/install-deps.sh" core windows

say() { printf '=== windows: %s\n' "$*"; }
fail() {
  printf '=== windows: FAILED: %s\n' "$*" >&2
  exit 1
}

# --- 1. cross build ----------------------------------------------------------------------
say "cross build (MinGW-w64) in $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVCAL_WERROR=ON \
  -DQVCAL_BUILD_UI=OFF -DQVCAL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# --- 2. responders -----------------------------------------------------------------------
host="$build/host"
mkdir -p "$host"
say "far-end responder (Linux)"
g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" \
  "$root/tests/windows/pty_responder.cpp" "$root/link/frame_codec.cpp" -o "$host/pty_responder"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine_log="$build/wine.log"

responder_pids=()
server_started=0
cleanup() {
  local pid
  for pid in "${responder_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ "$server_started" -eq 1 ]; then
    wineserver -k 2>/dev/null || true  # this prefix's server only
  fi
}
trap cleanup EXIT

# A server left running on this prefix by an interrupted run would keep the old registry.
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX" "$build/ports"
mkdir -p "$build/ports"

for port in "${ports[@]}"; do
  "$host/pty_responder" "$build/ports/$port" "$host/$port.pid" 2>>"$build/responder.log" ||
    fail "the responder for $port did not start (see $build/responder.log)"
  responder_pids+=("$(cat "$host/$port.pid")")
done

# --- 3. Wine prefix ----------------------------------------------------------------------
say "fresh Wine prefix (wineboot --init)"
server_started=1
wineboot --init >>"$wine_log" 2>&1 || fail "wineboot --init (see $wine_log)"
for port in "${ports[@]}"; do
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
for port in "${ports[@]}"; do
  grep -q "REG_SZ *$port\$" <<<"$serialcomm" || fail "$port is not in SERIALCOMM: $serialcomm"
done

# --- 4. tests ----------------------------------------------------------------------------
say "tests under Wine (ports ${ports[*]})"
status=0
QVCAL_TEST_PORTS=$(IFS=,; echo "${ports[*]}") \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 --no-tests=error \
  | tee "$build/ctest.log" || status=$?

summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" || true)
say "${summary:-no test summary}"
if [ "$status" -ne 0 ]; then
  fail "ctest (see $build/ctest.log; Wine's own output in $build/wineserver.log)"
fi
say "passed"
