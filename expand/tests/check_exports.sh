#!/bin/sh
# The library must define exactly two dynamic symbols: LoadQlvExpand and FreeQlvExpand.
set -eu
library=$1
found=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ')
expected="FreeQlvExpand LoadQlvExpand "
if [ "$found" != "$expected" ]; then
  echo "exported: $found"
  echo "expected: $expected"
  exit 1
fi
