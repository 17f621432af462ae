#!/usr/bin/env bash
# Usage: scripts/check-dll-size.sh PATH [BUDGET]
# Fails when the stripped DLL is larger than BUDGET bytes (65536, 64 KiB),
# and shows where its bytes sit, section by section. A file whose sections it
# cannot read fails too: a budget met by something that is no DLL says nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/pe-dump.sh"

dll=${1:?usage: $0 PATH-TO-DLL [BUDGET]}
budget=${2:-65536}

fail() { pe_cannot check-dll-size "$*"; }
pe_dump check-dll-size -h "$dll"
headers=$pe_dump
grep -q '\.debug' <<<"$headers" && fail "$dll carries debug sections: the budget is for the stripped DLL"
size=$(stat -c %s "$dll")

echo "check-dll-size: $dll"
# Each section's contents; the file pads each to 512 bytes and adds headers.
sections=0
while read -r index name hex _; do
  [[ $index =~ ^[0-9]+$ && $name == .* ]] || continue
  printf '  %-8s %7d bytes\n' "$name" "$((16#$hex))"
  sections=$((sections + 1))
done <<<"$headers"
((sections > 0)) || fail "$dll has no sections that objdump lists"
if ((size > budget)); then
  fail "$size bytes, $((size - budget)) over the budget of $budget"
fi
echo "check-dll-size: OK: $size bytes of $budget ($((budget - size)) to spare)"
