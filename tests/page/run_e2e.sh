#!/usr/bin/env bash
# Runs the page's end-to-end test: installs puppeteer-core (pinned by package-lock.json) into
# node_modules here, then drives the system Chromium against `korvo-diag serve`.
# Usage: run_e2e.sh KORVO_DIAG ARTIFACT_DIR [SCRIPT] (default page_e2e.mjs), or
# run_e2e.sh --replay ARTIFACT_DIR for the views fed recorded messages by the test's own host
# (page_replay.mjs: no module, no namespace). Exit 77 (skipped) when a tool is missing or the
# npm registry cannot be reached; in CI (CI=true) either fails the test instead, so CI never
# passes without the page test.
# Where this machine lets it make a namespace chain (root, iproute2), the test runs in the
# chain's client namespace, so Route meets two routers; on loopback otherwise. SCRIPT
# check_scenario_e2e.mjs runs in the client namespace of a meeting site (tests/netns/meeting_site).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
korvo_diag=$1 artifacts=$2 script=${3:-page_e2e.mjs}

cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "failed: $1 (CI=true: the page test must run)"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}

for tool in node npm "${KORVO_CHROMIUM:-/usr/bin/chromium}"; do
  command -v "$tool" >/dev/null || cannot_run "$tool is not installed (scripts/bootstrap installs it)"
done
# npm ci only when the lock changed since the last install.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.korvo-installed-lock" 2>/dev/null; then
  (cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
    cannot_run "puppeteer-core could not be installed from the npm registry"
  cp "$here/package-lock.json" "$here/node_modules/.korvo-installed-lock"
fi

if [ "$korvo_diag" = --replay ]; then
  exec timeout -k 5 280 node "$here/page_replay.mjs" "$artifacts"
fi

# Whatever the run or Chromium leave in the temporary folder goes with it, even when killed.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvo-page-e2e-XXXXXX")
export TMPDIR="$scratch"
chain="$here/../netns/chain"
site="$here/../netns/meeting_site"
prefix="page$$"  # namespace names are machine-wide: this run's own
chained=false
sited=false
cleanup() {
  if $chained; then "$chain" down "$prefix"; fi
  if $sited; then "$site" down "$prefix"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# Ends node, the browser and the server it started while ctest's limit (300 s, of which the
# install above took some) still leaves time for the clean-up above.
run=(timeout -k 5 $(( ${KORVO_E2E_BUDGET:-285} - SECONDS )) node "$here/$script" "$korvo_diag" "$artifacts")
# The check's scenario needs the meeting site: its namespaces, DNS and CA, and root to build them.
if [ "$script" = check_scenario_e2e.mjs ]; then
  { [ "$(id -u)" = 0 ] && [ -x "$site" ]; } || cannot_run "the meeting site needs root and tests/netns/meeting_site"
  sited=true
  "$site" up "$prefix" echo_filtered >/dev/null || { echo "failed: the meeting site did not come up"; exit 1; }
  mapfile -t client_env < <(grep -v '^$' "$TMPDIR/$prefix.site/client.env")
  ip netns exec "$prefix-c" env "${client_env[@]}" "${run[@]}"
  exit
fi
if [ "$script" = page_e2e.mjs ] && [ "$(id -u)" = 0 ] && command -v ip >/dev/null && "$chain" up "$prefix" >/dev/null 2>&1; then
  chained=true
  KORVO_ROUTE_TARGET=198.18.3.2 KORVO_ROUTE_ROUTERS=198.18.1.1,198.18.2.2 \
    ip netns exec "$prefix-c" "${run[@]}"
else
  "${run[@]}"
fi
