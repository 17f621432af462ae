#!/usr/bin/env bash
# Usage: scripts/check-dll.sh PATH
# Checks what the engine and Windows' loader will see of the DLL: the one entry
# point, the name in its export directory (the file's own), and that it needs
# no DLL a player's machine may not have (the MinGW runtimes must be linked in
# statically).
# What it cannot read fails: a file with no export or import table to read
# is no DLL that passes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/pe-dump.sh"

dll=${1:?usage: $0 PATH-TO-DLL}
want_export=quendrix_init
want_ordinal=1
want_name=$(basename "$dll")

problems=()
fail() { problems+=("$*"); }

pe_dump check-dll -p "$dll"
dump=$pe_dump
for table in Export Import; do
  grep -q "^The $table Tables" <<<"$dump" || pe_cannot check-dll "objdump shows no ${table,} table in $dll"
done

# Prints "name <dir-name>", "count <n>" and "export <ordinal> <symbol>".
# Older binutils print a name's index relative to the ordinal base, newer ones
# print the biased ordinal as well ("+base[ n]"); take the latter when present.
exports=$(awk '
  /^The Export Tables/                { in_dir = 1 }
  in_dir && /^Name[ \t]/              { print "name", $3 }
  in_dir && /^Ordinal Base[ \t]/      { base = $3 + 0 }
  /^\[Ordinal\/Name Pointer\] Table/  { in_names = 1; next }
  in_names && /^[ \t]*$/              { in_names = 0; in_dir = 0 }
  in_names && /^[ \t]*\[/ {
    line = $0
    ordinal = ""
    if (match(line, /\+base\[ *[0-9]+\]/)) {
      s = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", s); ordinal = s + 0
    } else if (match(line, /\[ *[0-9]+\]/)) {
      s = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", s); ordinal = s + base
    }
    count++
    print "export", ordinal, $NF
  }
  END { print "count", count + 0 }
' <<<"$dump")

# Entries in the address table that have no name are exports too.
addresses=$(awk '
  /^Export Address Table -- Ordinal Base/ { on = 1; next }
  on && /^[ \t]*$/ { exit }
  on && /^[ \t]*\[/ { n++ }
  END { print n + 0 }
' <<<"$dump")

dir_name=$(awk '$1 == "name" { print $2 }' <<<"$exports")
names=$(awk '$1 == "count" { print $2 }' <<<"$exports")
listed=$(awk '$1 == "export" { printf "%s%s@%s", sep, $3, $2; sep = ", " }' <<<"$exports")

[[ $dir_name == "$want_name" ]] \
  || fail "export directory name is '${dir_name:-<none>}', want '$want_name'"
[[ $names == 1 && $addresses == 1 ]] \
  || fail "want exactly one export, found $names named and $addresses in the address table"
[[ $listed == "$want_export@$want_ordinal" ]] \
  || fail "want export '$want_export' at ordinal $want_ordinal, found: ${listed:-<none>}"

imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort -fu)
# Every DLL imports from kernel32 at least: none parsed means the dump's form
# is not the one read here.
[[ -n $imports ]] || fail "no import parsed from the import table"
for imp in $imports; do
  shopt -s nocasematch
  case $imp in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | \
      api-ms-win-*.dll | ucrtbase.dll) ;;
    *) fail "imports from $imp, which is not part of Windows" ;;
  esac
  shopt -u nocasematch
done

echo "check-dll: $dll"
echo "  size:    $(stat -c %s "$dll") bytes"
echo "  name:    ${dir_name:-<none>}"
echo "  exports: ${listed:-<none>} (name@ordinal)"
echo "  imports: $(paste -sd " " <<<"$imports")"

if ((${#problems[@]})); then
  printf 'check-dll: FAIL: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "check-dll: OK"
