#!/bin/sh
# Fails when a program's dynamic section names a library it must not load.
# usage: check-links.sh <program> <forbidden library prefix>...
program=$1
shift
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') || exit 1
[ -n "$needed" ] || { echo "no NEEDED entries read from $program" >&2; exit 1; }
status=0
for lib in $needed; do
  for prefix in "$@"; do
    case "$lib" in
      "$prefix"*) echo "$(basename "$program") links $lib" >&2; status=1 ;;
    esac
  done
done
exit $status
