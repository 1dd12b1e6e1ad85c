#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# in build/fuzz and runs each of them: first on its kept crash inputs (fuzz/regressions/<target>),
# then fuzzing from its seed corpus (fuzz/corpus/<target>) for the given time.
#
# Usage: scripts/fuzz.sh [--seconds N | --hours H] [--jobs J] [TARGET...]
#   --seconds N  fuzz every target N seconds (default 20; ./test's fuzz suite)
#   --hours H    fuzz every target H hours (H may be a fraction, e.g. 0.5)
#   --jobs J     fuzz J targets at a time (default 1; one per core for a long run)
# New inputs go to build/fuzz/work/<target>, crash inputs to build/fuzz/artifacts/<target>.
# A crash input found is kept as a regression case: copy it into fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=20
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --hours) seconds=$(awk -v h="$2" 'BEGIN { printf "%d", h * 3600 }'); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option '$1'" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$jobs" in
  '' | *[!0-9]* | 0) echo "fuzz.sh: --jobs takes a count of 1 or more, not '$jobs'" >&2; exit 2 ;;
esac
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

scripts/install-deps.sh core fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CXX=clang++ cmake -S "$root" -B build/fuzz -G Ninja -DQVCAL_FUZZ=ON -DQVCAL_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Runs one target (its kept crash inputs, then fuzzing) and prints its verdict; status 1 when
# it failed.
run_target() {
  local t=$1
  local bin=build/fuzz/fuzz/$t work=build/fuzz/work/$t artifacts=build/fuzz/artifacts/$t
  local log=build/fuzz/$t.log runs
  mkdir -p "$work" "$artifacts"
  if compgen -G "fuzz/regressions/$t/*" >/dev/null; then
    if ! "$bin" fuzz/regressions/"$t"/* >"$log" 2>&1; then
      echo "$t: a kept crash input fails again (see $log)"
      return 1
    fi
  fi
  # A hang is a fault too: an input that runs 10 s fails the target.
  if "$bin" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 \
      >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
    echo "$t: ${seconds} s, $runs executions, nothing found"
  else
    echo "$t: FAILED, crash input in $artifacts/ (log $log):"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || tail -20 "$log"
    return 1
  fi
}

failed=()
if [ "$jobs" -le 1 ]; then
  for t in "${targets[@]}"; do
    run_target "$t" || failed+=("$t")
  done
else
  # Up to J targets at once, each with its verdict in a file; the verdicts are printed in the
  # targets' order once every target has ended.
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    rm -f "build/fuzz/$t.status"
    (
      status=0
      run_target "$t" || status=1
      echo "$status" >"build/fuzz/$t.status"
    ) >"build/fuzz/$t.verdict" 2>&1 &
  done
  wait || true
  for t in "${targets[@]}"; do
    cat "build/fuzz/$t.verdict"
    [ "$(cat "build/fuzz/$t.status" 2>/dev/null)" = 0 ] || failed+=("$t")
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
