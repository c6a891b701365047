#!/usr/bin/env bash
# Runs the page's end-to-end test: installs puppeteer-core (pinned by package-lock.json) into
# node_modules here, then drives the system Chromium against `korvo-diag serve`.
# Usage: run_e2e.sh KORVO_DIAG ARTIFACT_DIR. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
korvo_diag=$1 artifacts=$2

for tool in node npm "${KORVO_CHROMIUM:-/usr/bin/chromium}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/bootstrap installs it)"
    exit 77
  fi
done
# npm ci only when the lock changed since the last install.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.korvo-installed-lock" 2>/dev/null; then
  if ! (cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error); then
    echo "skipped: puppeteer-core could not be installed from the npm registry"
    exit 77
  fi
  cp "$here/package-lock.json" "$here/node_modules/.korvo-installed-lock"
fi
exec node "$here/page_e2e.mjs" "$korvo_diag" "$artifacts"
