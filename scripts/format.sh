#!/usr/bin/env bash
# The C++ sources in the shape of the checked-in .clang-format (clang-format-14: another
# version formats some constructs differently).
#   scripts/format.sh           formats every file in place
#   scripts/format.sh --check   lists the files that differ from it; status 1 when one does
#   scripts/format.sh [--check] FILE...   only those files
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi

fmt=$(command -v clang-format-14 || true)
[ -n "$fmt" ] || { echo "format: clang-format-14 not found (scripts/install-deps.sh core)" >&2; exit 2; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Every source and header of the project; build folders and fuzz corpora are not sources.
  mapfile -t files < <(find base link meter journal qv2 qv2_1 discovery cal certificate form cli sim ui win32 \
    tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) ! -path '*/corpus/*' \
    2>/dev/null | sort)
fi

if [ "$check" -eq 0 ]; then
  printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 16 "$fmt" -i --style=file
  exit 0
fi

# One line per file that differs.
differ=$(printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 16 sh -c '
  for f; do "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' "$fmt" | sort)
if [ -n "$differ" ]; then
  echo "$differ"
  echo "format: $(echo "$differ" | wc -l) files differ from .clang-format (scripts/format.sh formats them)" >&2
  exit 1
fi
echo "format: every file as .clang-format says"
