#!/usr/bin/env bash
# clang-tidy over the core with the checks of .clang-tidy, in parallel; any finding fails.
#   scripts/lint.sh [BUILD_DIR]   (default build/lint: configured here for its
#                                  compile_commands.json; nothing is compiled but the
#                                  generated headers); LINT_JOBS=N: N at a time (default:
#                                  every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/lint}
[[ $build = /* ]] || build=$root/$build
cd "$root"

tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "lint: clang-tidy not found (scripts/install-deps.sh lint)" >&2; exit 2; }

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DQVCAL_BUILD_UI=OFF -DQVCAL_BUILD_BENCH=OFF \
    -DQVCAL_BUILD_TESTS=OFF >/dev/null
fi
# The headers made at build time (qvctl's help texts) are what some sources include.
cmake --build "$build" --target qvctl_help_header >/dev/null

# The core: the layers below the views, and qvctl; the files this build compiles (platform
# files of the other system and files no target builds are not checked).
core='base|link|qv2|qv2_1|discovery|cal|form|cli|journal'
mapfile -t files < <(sed -n 's|^ *"file": "\(.*\)",\?$|\1|p' "$build/compile_commands.json" |
  grep -E "^$root/($core)/" | sort -u)

jobs=${LINT_JOBS:-$(nproc)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "lint: clang-tidy over ${#files[@]} files, $jobs at a time"
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 2 "$tidy" -p "$build" --quiet >"$log" 2>/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  grep -E 'warning:|error:' -A3 "$log" || cat "$log"
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi
echo "lint: clean"
