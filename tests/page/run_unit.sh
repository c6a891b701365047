#!/usr/bin/env bash
# Runs the page's Node tests (node --test, no dependency): what each view makes of the module's
# messages, hand-made and, when the contract test has written them, recorded.
# Exit 77 (skipped) when node is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed (scripts/bootstrap installs it)"
  exit 77
fi
exec node --test "$here"/unit/*.test.mjs
