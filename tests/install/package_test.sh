#!/usr/bin/env bash
# Makes the Debian package of the build, unpacks it into a temporary folder (nothing is
# installed on the machine) and runs the unpacked korvo-diag: --version and one bridge line.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/korvo-diag_*.deb)

# dpkg-shlibdeps found the library packages; nobody listed them by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libcurl4 libssl3 libc-ares2 libjsoncpp; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/korvo-diag usr/lib/libkDiagnostic.so usr/lib/libkorvohost.so \
  usr/share/doc/korvo-diag/README.md usr/share/man/man1/korvo-diag.1.gz \
  usr/share/applications/korvo-diag.desktop; do
  [ -f "$root/$f" ] || fail "not in the package: $f"
done
[ ! -e "$root/usr/include" ] || fail "the package carries the host headers"
grep -qx 'Exec=korvo-diag serve --open' "$root/usr/share/applications/korvo-diag.desktop" ||
  fail "the desktop entry does not start korvo-diag serve --open"
zcat "$root/usr/share/man/man1/korvo-diag.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "the man page has no exit status section"

version=$("$root/usr/bin/korvo-diag" --version) || fail "--version failed: $version"
module=$root/usr/lib/libkDiagnostic.so
build_id=$(readelf -n "$module" | awk '/Build ID:/ {print $3}')
for line in "module          $module" "module build id $build_id" \
  "client version  6."; do
  [[ "$version" == *"$line"* ]] || fail "--version lacks '$line': $version"
done

out=$(printf '%s\n' '{"functionName":"GetBasicInfo","jsCallId":"i1","params":{"context":{}}}' |
  "$root/usr/bin/korvo-diag" bridge --home "$work/home")
[[ "$out" == *'"jsCallId":"i1"'*'"success":true'* ]] || fail "unexpected answer: $out"
