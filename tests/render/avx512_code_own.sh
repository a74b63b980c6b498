#!/usr/bin/env bash
# The AVX-512 member's object: AVX-512 (or any VEX) code, and pext, only in
# the functions of its own policy. A shared inline function compiled there
# could be the copy the linker keeps for every caller, and then fault on a
# processor without AVX-512.
# avx512_code_own.sh OBJECT
set -u
object=$1
[ -f "$object" ] || { echo "FAILED: no object $object"; exit 1; }
strays=$(objdump -d --no-show-raw-insn -C "$object" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; next }
  /\tv[a-z0-9]+ |\tpext / { if (name !~ /Avx512KeptTable|kept_table_bytes_avx512/) seen[name] = 1 }
  END { for (n in seen) print n }')
if [ -n "$strays" ]; then
  echo "FAILED: AVX-512 code outside the member's own functions:"
  echo "$strays"
  exit 1
fi
objdump -d --no-show-raw-insn "$object" | grep -q 'pext' || { echo "FAILED: no pext in $object"; exit 1; }
