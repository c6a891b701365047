#!/usr/bin/env bash
# Runs the page's Node tests (node --test, no dependency): what each view makes of the module's
# messages, hand-made and recorded (the committed golden files of tests/contract).
# Exit 77 (skipped) when node is missing; in CI (CI=true) that fails instead.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null; then
  reason="node is not installed (scripts/bootstrap installs it)"
  [ "${CI:-}" = true ] && { echo "failed: $reason (CI=true: the page test must run)"; exit 1; }
  echo "skipped: $reason"
  exit 77
fi
exec node --test "$here"/unit/*.test.mjs
