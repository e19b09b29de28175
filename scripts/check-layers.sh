#!/usr/bin/env bash
# check-layers.sh [SOURCE_ROOT]: fails when a file of src/ includes a header
# of a higher layer. The layers, lowest first (folders on one line are one
# layer and may use each other):
#
#   platform ← embed ← runtime ← serve, element ← bridge ← render ← renderers ← navigation ← appstate ← install, window ← diagnostics ← shell
#
# shell is the one composition root: nothing includes it. What the window
# shares with it (app and boot state, the debug log, deep links) is in
# appstate, below both.
#
# A header is looked up as the compiler would: beside the including file
# first, else by its name in the folders of src/. Headers outside src/ (the
# extension's, the system's) are no layer's and always allowed. Every
# folder of src/ must have a layer, so a new one cannot slip past.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
src="$root/src"

declare -A rank=(
  [platform]=0
  [embed]=1
  [runtime]=2
  [serve]=3 [element]=3
  [bridge]=4
  [render]=5
  [renderers]=6
  [navigation]=7
  [appstate]=8
  [install]=9 [window]=9
  [diagnostics]=10
  [shell]=11
)

status=0
declare -A home # header name -> folder of src/ that holds it
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${rank[$folder]:-}" ]]; then
    echo "check-layers: src/$folder has no layer; add it to scripts/check-layers.sh" >&2
    status=1
    continue
  fi
  for header in "$dir"*.h; do
    [[ -e "$header" ]] || continue
    name=$(basename "$header")
    if [[ -n "${home[$name]:-}" && "${home[$name]}" != "$folder" ]]; then
      echo "check-layers: $name is in both src/${home[$name]} and src/$folder" >&2
      status=1
    fi
    home[$name]=$folder
  done
done

checked=0
while IFS= read -r -d '' file; do
  folder=$(basename "$(dirname "$file")")
  [[ -n "${rank[$folder]:-}" ]] || continue
  while IFS=: read -r line included; do
    target=""
    if [[ -e "$(dirname "$file")/$included" ]]; then
      resolved=$(realpath -m "$(dirname "$file")/$included")
      case "$resolved" in
        "$src"/*/*) target=$(basename "$(dirname "$resolved")") ;;
      esac
    elif [[ "$included" != */* && -n "${home[$included]:-}" ]]; then
      target=${home[$included]}
    fi
    checked=$((checked + 1))
    if [[ -n "$target" && -n "${rank[$target]:-}" && ${rank[$target]} -gt ${rank[$folder]} ]]; then
      echo "${file#"$root"/}:$line: includes $included of src/$target, a higher layer than src/$folder" >&2
      status=1
    fi
  done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
           sed -E 's/^([0-9]+):.*"([^"]+)"$/\1:\2/')
done < <(find "$src" -mindepth 2 -maxdepth 2 -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print0)

if [[ $status -eq 0 ]]; then
  echo "check-layers: $checked includes in src/, none upward"
fi
exit $status
