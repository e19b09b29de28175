#!/usr/bin/env bash
# Formats our C and C++ sources with clang-format and the project's
# .clang-format.
#
#   scripts/format.sh            rewrite the files that differ
#   scripts/format.sh --check    only name them; exit 1 when any differs
#   scripts/format.sh [--check] FILE...   just these files
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
command -v clang-format >/dev/null || { echo "format: clang-format missing (apt-get install clang-format)" >&2; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'src/*' 'ext/*' 'tests/*' 'bench/*' 'fuzz/*' | grep -E '\.(c|h|cpp|hpp)$')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format -i --style=file
  exit 0
fi
unformatted=()
for f in "${files[@]}"; do
  clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  echo "format: ${#unformatted[@]} of ${#files[@]} files differ; run scripts/format.sh" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
