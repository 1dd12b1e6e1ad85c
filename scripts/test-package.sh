#!/usr/bin/env bash
# The Debian package end to end: builds it from a release build, checks it with lintian (errors
# fail, warnings are listed), installs it with dpkg, runs the installed programs (their versions,
# a qvctl session against the installed qvsim) and removes it, checking that nothing is left.
# Needs root (dpkg); the machine's qvcal package, if any, is replaced and then removed.
# Usage: scripts/test-package.sh [BUILD_DIR]   (default build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
[[ $build = /* ]] || build=$root/$build
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

fail() {
  echo "package: $*" >&2
  exit 1
}

# Debian's build flags (optimisation -O2, all hardening) as its own packages get them; the
# release type only adds NDEBUG, not its -O3. Given on every configure, so that a change counts.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DQVCAL_BUILD_UI=ON -DQVCAL_WERROR=ON -DQVCAL_BUILD_TESTS=OFF -DQVCAL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/qvcal_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/qvcal_*.deb)
version=$(sed -n 's/^#define QVCAL_VERSION "\(.*\)"$/\1/p' "$build/generated/qvcal_version.h")
echo "package: $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
zcat_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/qvcal/changelog.gz |
  gzip -dc | sed -n '1s/^qvcal (\([^)]*\)).*/\1/p')
[ "$zcat_version" = "$version" ] || fail "the changelog's latest entry is $zcat_version, not $version"
echo "package: depends on $(dpkg-deb -f "$deb" Depends)"

# lintian: errors fail the suite; warnings and the like are shown. Debian 12's lintian knows no
# profile for other releases, hence the plain call.
lint=$(mktemp)
trap 'rm -f "$lint"' EXIT
lintian --tag-display-limit 0 --display-info "$deb" >"$lint" 2>&1 || true
if grep -q '^E: ' "$lint"; then
  cat "$lint"
  fail "lintian found errors"
fi
if [ -s "$lint" ]; then
  echo "package: lintian notes (no errors):"
  sed 's/^/  /' "$lint"
fi

# Install, with whatever dependencies the machine still lacks.
if ! "${sudo_cmd[@]}" dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -f -y -qq >/dev/null
fi
dpkg-query -W -f='${Status}' qvcal | grep -q "install ok installed" || fail "not installed"
files=$(dpkg -L qvcal)

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work" "$lint"
}
trap cleanup EXIT

for program in qvctl qvsim; do
  [ "$(command -v $program)" = "/usr/bin/$program" ] || fail "$program is not in /usr/bin"
  [ "$($program --version)" = "$program $version" ] || fail "$program --version: $($program --version)"
done
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen /usr/bin/qvcal --version)" = "qvcal $version" ] ||
  fail "qvcal --version"
for f in /usr/share/applications/qvcal.desktop /usr/share/icons/hicolor/scalable/apps/qvcal.svg \
  /usr/share/icons/hicolor/48x48/apps/qvcal.png /usr/share/man/man1/qvctl.1.gz \
  /usr/share/man/man1/qvsim.1.gz; do
  [ -f "$f" ] || fail "$f not installed"
done
man -l /usr/share/man/man1/qvctl.1.gz >/dev/null 2>&1 || fail "qvctl's manual page does not format"

# A qvctl session against the installed simulator: detect, capture a code, write a table.
export QVCAL_PORT_DIR=$work/ports
mkdir -m 700 "$QVCAL_PORT_DIR"
/usr/bin/qvsim --no-stdin --register PKG --load 5 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 200); do
  [ -L "$QVCAL_PORT_DIR/PKG" ] && break
  sleep 0.05
done
[ -L "$QVCAL_PORT_DIR/PKG" ] || fail "qvsim did not register its port"
/usr/bin/qvctl --timeout-s 10 detect | tee "$work/detect.txt"
grep -q "QV2" "$work/detect.txt" || fail "detect found no QV2 transmitter"
code=$(/usr/bin/qvctl --port PKG code)
[[ $code =~ ^[0-9]+$ ]] && [ "$code" -gt 0 ] || fail "code gave '$code'"
echo "package: input code $code"
/usr/bin/qvctl --port PKG write "$root/scripts/demo-rows.csv"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=

# Remove: every file the package brought is gone, and dpkg knows it no more.
"${sudo_cmd[@]}" dpkg -r qvcal >/dev/null
dpkg-query -W -f='${Status}' qvcal 2>/dev/null | grep -q "install ok installed" && fail "still installed"
left=()
while IFS= read -r f; do
  [ -f "$f" ] || [ -L "$f" ] && left+=("$f")
done <<<"$files"
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
echo "package: built, checked, installed, run and removed: $(basename "$deb")"
