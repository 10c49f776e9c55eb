#!/usr/bin/env bash
# The Debian packages as a user installs them: `cpack -G DEB`, then `dpkg -i` of all three,
# quenby --version, a conversion compared with the build's own, the man page and the completion
# where man and bash look, the example built with pkg-config against /usr; then `dpkg -r` and
# nothing left. Installs into the system, so it needs root (CI runs as root); skipped otherwise.
# Usage: deb_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1 bin=$2
if [ "$(id -u)" != 0 ]; then
  echo "deb_test: not root, skipped"
  exit 77
fi
if dpkg-query -W -f='${Status}' quenby 2>/dev/null | grep -q 'ok installed'; then
  echo "deb_test: a quenby package is installed already; left alone, skipped"
  exit 77
fi
work=$(mktemp -d)
packages=(quenby libquenby1 quenby-dev)
# dpkg takes one lock for the whole machine: wait for it rather than fail beside another install.
with_dpkg() {
  local i
  for i in $(seq 1 60); do
    if "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
    sleep 1
  done
  cat "$work/dpkg.log"
  return 1
}
cleanup() {
  with_dpkg dpkg -r "${packages[@]}" || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$bin" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
for p in "${packages[@]}"; do
  test -f "$work/debs/${p}_${version}_amd64.deb" || fail "no ${p}_${version}_amd64.deb"
done
with_dpkg dpkg -i "$work/debs/quenby_${version}_amd64.deb" "$work/debs/libquenby1_${version}_amd64.deb" \
  "$work/debs/quenby-dev_${version}_amd64.deb" || fail "dpkg -i"

[ "$(command -v quenby)" = /usr/bin/quenby ] || fail "quenby is not /usr/bin/quenby"
/usr/bin/quenby --version | grep -q "$version\|${version%.*}" || fail "quenby --version: $(/usr/bin/quenby --version)"
echo "ok: $(/usr/bin/quenby --version | head -1)"
/usr/bin/quenby -q -o "$work/installed" "$src/samples/voices.nwk" "$src/samples/bgm_stereo16_level2_rle.nwa"
"$bin/cli/quenby" -q -o "$work/built" "$src/samples/voices.nwk" "$src/samples/bgm_stereo16_level2_rle.nwa"
diff -r "$work/installed" "$work/built" >/dev/null || fail "the installed quenby converts otherwise"
echo "ok: conversion"
[ "$(man -w quenby)" = /usr/share/man/man1/quenby.1.gz ] || [ "$(man -w quenby)" = /usr/share/man/man1/quenby.1 ] ||
  fail "man -w quenby: $(man -w quenby)"
test -f /usr/share/bash-completion/completions/quenby || fail "no completion"
echo "ok: man page and completion"
cc -std=c99 "$src/examples/decode_to_pcm.c" $(pkg-config --cflags --libs quenby) -o "$work/decode"
"$work/decode" "$src/samples/bgm_stereo16_level2_rle.nwa" 2>/dev/null >"$work/decoded.raw"
tail -c +45 "$work/built/bgm_stereo16_level2_rle.wav" | cmp -s - "$work/decoded.raw" ||
  fail "the example against the installed library decodes otherwise"
echo "ok: the example through pkg-config against /usr"

with_dpkg dpkg -r "${packages[@]}" || fail "dpkg -r"
for f in /usr/bin/quenby /usr/include/quenby.h /usr/lib/libquenby.so.1 /usr/lib/pkgconfig/quenby.pc; do
  [ ! -e "$f" ] || fail "$f is left after dpkg -r"
done
echo "ok: removed"
echo "deb_test: all checks passed"
