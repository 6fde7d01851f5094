#!/bin/sh
# Checks that a DLL exports exactly the given names, nothing by ordinal alone, imports no
# MinGW runtime DLL (so it can be dropped beside a script as it is) and is no larger than
# the shipped DLLs may be.
# usage: check_exports.sh OBJDUMP DLL [--max-bytes N] NAME...   (default 65536 bytes)
set -u
objdump=$1 dll=$2
shift 2
max_bytes=65536
if [ "${1:-}" = "--max-bytes" ]; then
  max_bytes=$2
  shift 2
fi
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
status=0

# "[   0] _vok_mplay@16" lines of the name table.
names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
want=$(printf '%s\n' "$@" | sort)
if [ "$names" != "$want" ]; then
  echo "FAIL: $dll exports:"; printf '  %s\n' $names
  echo "expected:"; printf '  %s\n' $want
  status=1
fi

# Every entry of the address table has its name: no export by ordinal only.
entries=$(printf '%s\n' "$dump" | sed -n '/^Export Address Table/,/^$/p' |
  grep -c 'Export RVA\|Forwarder RVA' || true)
count=$(printf '%s\n' "$want" | grep -c .)
if [ "$entries" -ne "$count" ]; then
  echo "FAIL: $dll has $entries exported addresses for $count names"
  status=1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p')
runtime=$(printf '%s\n' "$imports" | grep -i -E '^(libgcc_s|libstdc\+\+|libwinpthread)' || true)
if [ -n "$runtime" ]; then
  echo "FAIL: $dll imports MinGW runtime DLLs:"; printf '  %s\n' $runtime
  status=1
fi
bytes=$(wc -c <"$dll")
if [ "$bytes" -gt "$max_bytes" ]; then
  echo "FAIL: $dll has $bytes bytes, more than $max_bytes"
  status=1
fi
[ $status -eq 0 ] && echo "ok: $dll ($bytes bytes) exports $count names; imports:" $imports
exit $status
