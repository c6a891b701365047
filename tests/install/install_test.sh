#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed korvo-diag once, without
# --module, so it must find the module and the host runtime where it was installed.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/korvo-diag include/korvo/ruv/app_context.h share/man/man1/korvo-diag.1.gz \
  share/applications/korvo-diag.desktop; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
ls "$prefix"/lib*/libkDiagnostic.so "$prefix"/lib*/libkorvohost.so >/dev/null
ls "$prefix"/share/doc/*/README.md >/dev/null
out=$(printf '%s\n' '{"functionName":"GetBasicInfo","jsCallId":"i1","params":{"context":{}}}' |
  "$prefix/bin/korvo-diag" bridge --home "$prefix/home")
case "$out" in
  *'"jsCallId":"i1"'*'"success":true'*) ;;
  *) echo "unexpected answer: $out" >&2; exit 1 ;;
esac
