#!/usr/bin/env bash
# check_exports.sh LIB HEADER: the shared object exports exactly our names, and
# every entry point and variable the header declares (less pending.txt), and
# every entry point is declared QUOLL_NOEXCEPT.
set -eu
lib=$1; header=$2
here=$(cd "$(dirname "$0")" && pwd)
all=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort -u)
bad=$(printf '%s\n' "$all" | grep -v -E '^_?gdk_quoll_' || true)
# Weak placeholders (W, V) stand for names not built yet.
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u)
if [ -n "$bad" ]; then echo "foreign names exported:"; echo "$bad"; exit 1; fi
declared=$(tr '\n' ' ' < "$header" | grep -o -E 'QUOLL_API[^;]*;' \
  | grep -o -E '\b_?gdk_quoll_[a-z0-9_]+\b *(\(|;|\))' | grep -o -E '_?gdk_quoll_[a-z0-9_]+' | sort -u)
# Every entry point is noexcept to C++ callers.
throwing=$(tr '\n' ' ' < "$header" | grep -o -E 'QUOLL_API [^;#]*\)[^;#]*;' | grep -v -F '(*' \
  | grep -v -E 'QUOLL_NOEXCEPT;$' || true)
if [ -n "$throwing" ]; then echo "entry points without QUOLL_NOEXCEPT:"; echo "$throwing"; exit 1; fi
pending=$(grep -v '^#' "$here/pending.txt" | sort -u || true)
status=0
for name in $declared; do
  if printf '%s\n' "$exported" | grep -qx "$name"; then
    if printf '%s\n' "$pending" | grep -qx "$name"; then
      echo "exported but still listed in pending.txt: $name"; status=1
    fi
  elif ! printf '%s\n' "$pending" | grep -qx "$name"; then
    echo "declared but not exported: $name"; status=1
  fi
done
echo "$(printf '%s\n' "$declared" | wc -l) declared names checked"
exit $status
