#!/usr/bin/env bash
# Usage: scripts/check-dll-size.sh PATH [BUDGET]
# Fails when the stripped DLL is larger than BUDGET bytes (131072, 128 KiB),
# and shows where its bytes sit, section by section.
set -euo pipefail

dll=${1:?usage: $0 PATH-TO-DLL [BUDGET]}
budget=${2:-131072}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

[[ -f $dll ]] || { echo "check-dll-size: no such file: $dll" >&2; exit 1; }
if "$objdump" -h "$dll" | grep -q '\.debug'; then
  echo "check-dll-size: $dll carries debug sections: the budget is for the stripped DLL" >&2
  exit 1
fi
size=$(stat -c %s "$dll")

echo "check-dll-size: $dll"
# Each section's contents; the file pads each to 512 bytes and adds headers.
while read -r index name hex _; do
  [[ $index =~ ^[0-9]+$ && $name == .* ]] || continue
  printf '  %-8s %7d bytes\n' "$name" "$((16#$hex))"
done < <("$objdump" -h "$dll")
if ((size > budget)); then
  echo "check-dll-size: FAIL: $size bytes, $((size - budget)) over the budget of $budget" >&2
  exit 1
fi
echo "check-dll-size: OK: $size bytes of $budget ($((budget - size)) to spare)"
