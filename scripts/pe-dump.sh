# Sourced by the DLL checks: objdump's view of a 64-bit x86 PE image. A check
# that cannot see the file passes on nothing, so not seeing it fails.

# pe_dump CHECK OPTION PATH: sets pe_dump to what objdump OPTION prints of
# PATH; exits, CHECK naming the reason, when PATH is missing, objdump is
# missing (OBJDUMP overrides which one), or objdump reads no PE image there.
pe_dump() {
  local check=$1 option=$2 path=$3 objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
  [[ -f $path ]] || pe_cannot "$check" "no such file: $path"
  command -v "$objdump" >/dev/null || pe_cannot "$check" "no $objdump to read $path with; scripts/deps.sh all installs it"
  pe_dump=$("$objdump" "$option" "$path" 2>&1) || pe_cannot "$check" "$objdump cannot read $path: $pe_dump"
  grep -q 'file format pei-x86-64' <<<"$pe_dump" || pe_cannot "$check" "$path is not a 64-bit x86 PE image"
}

pe_cannot() {
  echo "$1: FAIL: $2" >&2
  exit 1
}
