#!/usr/bin/env bash
# The module library defines exactly two dynamic symbols, its entry points; anything more (a
# standard-library instantiation, a typeinfo) could be bound by the host to another module.
# Usage: module_exports_test.sh MODULE_LIBRARY
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$exported" != "InitModule TermModule " ]; then
  echo "the module exports: $exported" >&2
  exit 1
fi
