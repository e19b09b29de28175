#!/usr/bin/env bash
# include_order.sh EXT_DIR: fails when a file of the extension includes a
# header of its own rank or a higher one, so that its files call one way:
#
#   module ← publish, events, UI region ← region, props, event writers
#     ← codecs, property blob, the app's C interface
#     ← log and clock, atomics, byte helpers, binary layouts, colours
#
# A file may include its own header (frvn_x.c includes frvn_x.h). Headers
# that are not the extension's (PHP's, the system's) are always allowed.
# Every file of the folder must have a rank, so a new one cannot slip past.
set -euo pipefail
dir="${1:?usage: include_order.sh EXT_DIR}"

declare -A rank=(
  [frvn_log]=0 [frvn_atomic]=0 [frvn_bytes]=0 [frvn_color]=0 [ferro_element_format]=0 [ferro_app_entry]=0
  [php_ferrovane]=0
  [frvn_blob]=1 [frvn_event_codec]=1 [ferro_element_api]=1 [app_entry_defaults]=1
  [frvn_region]=2 [frvn_props]=2 [frvn_writers]=2
  [frvn_events]=3 [frvn_publish]=3 [frvn_ui_region]=3
  [ferrovane]=4
)

status=0
checked=0
for file in "$dir"/*.c "$dir"/*.h; do
  [[ -e "$file" ]] || continue
  name=$(basename "$file")
  base=${name%.*}
  if [[ -z "${rank[$base]:-}" ]]; then
    echo "include_order: $name has no rank; add it to ${BASH_SOURCE[0]##*/}" >&2
    status=1
    continue
  fi
  while IFS=: read -r line included; do
    other=${included%.h}
    [[ "$other" == "$base" || ! -e "$dir/$included" ]] && continue
    checked=$((checked + 1))
    if [[ -z "${rank[$other]:-}" ]]; then
      continue # reported as a file without a rank
    fi
    if (( rank[$other] >= rank[$base] )); then
      echo "$name:$line: includes $included (rank ${rank[$other]}), not below $name (rank ${rank[$base]})" >&2
      status=1
    fi
  done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
           sed -E 's/^([0-9]+):.*"([^"]+)"$/\1:\2/')
done

if [[ $status -eq 0 ]]; then
  echo "include_order: $checked includes in the extension, each of a lower rank"
fi
exit $status
