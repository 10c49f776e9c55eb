#!/usr/bin/env bash
# The library as a user gets it: `cmake --install` into a fresh prefix, the example built against
# it through pkg-config (shared and static) and through find_package(Quenby), each run on a
# stream and compared with the command line's WAV output of it; and the exported symbols
# compared with the committed list, so the interface cannot change by accident.
# Usage: installed_library_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The symbols the shared library exports are the committed list, no more and no fewer.
nm -D --defined-only "$bin/libquenby/libquenby.so" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' |
  sort >"$work/symbols"
diff -u "$src/libquenby/symbols.txt" "$work/symbols" || fail "exported symbols differ from libquenby/symbols.txt"
objdump -p "$bin/libquenby/libquenby.so" | grep -q 'SONAME *libquenby.so.1$' || fail "SONAME"

cmake --install "$bin" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
libdir=$(dirname "$(find "$prefix" -name quenby.pc)")
libdir=${libdir%/pkgconfig}
test -f "$prefix/include/quenby.h" || fail "header not installed"
test -f "$libdir/libquenby.a" || fail "static library not installed"
test -L "$libdir/libquenby.so" || fail "development link not installed"

# The bundled samples, as the command line converts them.
mkdir -p "$work/cli"
nwas=()
for nwa in "$src"/samples/*.nwa "$src"/samples/*.NWA; do
  "$bin/cli/quenby" -q -o "$work/cli" "$nwa"
  nwas+=("$nwa")
done
[ ${#nwas[@]} -gt 0 ] || fail "no samples"

export PKG_CONFIG_PATH=$libdir/pkgconfig
check() {  # check NAME PROGRAM: every sample decodes to the command line's WAV data
  for nwa in "${nwas[@]}"; do
    local stem
    stem=$(basename "$nwa")
    stem=${stem%.*}
    LD_LIBRARY_PATH=$libdir "$2" "$nwa" >"$work/$1.raw" 2>/dev/null || fail "$1 failed on $nwa"
    tail -c +45 "$work/cli/$stem.wav" | cmp -s - "$work/$1.raw" ||
      fail "$1 decodes $nwa otherwise than the command line"
  done
  echo "ok: $1 (${#nwas[@]} streams)"
}
cc -std=c99 -Wall -Wextra -Werror "$src/examples/decode_to_pcm.c" $(pkg-config --cflags --libs quenby) \
  -o "$work/pc_shared"
check pkg-config-shared "$work/pc_shared"
readelf -d "$work/pc_shared" | grep -q 'NEEDED.*libquenby.so.1' || fail "not linked to libquenby.so.1"
cc -std=c99 -Wall -Wextra -Werror "$src/examples/decode_to_pcm.c" \
  $(pkg-config --cflags quenby) "$libdir/libquenby.a" $(pkg-config --libs-only-other --static quenby) \
  $(pkg-config --static --libs-only-l quenby | sed 's/-lquenby //') -o "$work/pc_static"
check pkg-config-static "$work/pc_static"
# The header from C++ too.
printf '#include <quenby.h>\nint main() { return quenby_version_number() == QUENBY_VERSION_NUMBER ? 0 : 1; }\n' \
  >"$work/cxx.cpp"
c++ -Wall -Wextra -Werror "$work/cxx.cpp" $(pkg-config --cflags --libs quenby) -o "$work/cxx"
LD_LIBRARY_PATH=$libdir "$work/cxx" || fail "C++ program"
echo "ok: c++"

# The README's example, as a reader copies it.
awk '/^### C: libquenby/ { c = 1 } c && /^```c$/ { on = 1; next } on && /^```$/ { exit } on' \
  "$src/README.md" >"$work/count.c"
cc -std=c99 -Wall -Werror "$work/count.c" $(pkg-config --cflags --libs quenby) -o "$work/count"
nwa=$src/samples/bgm_stereo16_level2_rle.nwa
frames=$(( ($(stat -c %s "$work/cli/bgm_stereo16_level2_rle.wav") - 44) / 4 ))
got=$(LD_LIBRARY_PATH=$libdir "$work/count" "$nwa")
[ "$got" = "22050 Hz, 2 channels, $frames frames" ] || fail "README example: $got"
echo "ok: the README's C example ($got)"

cmake -S "$src/tests/library/find_package" -B "$work/fp" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE="$src/examples/decode_to_pcm.c" >/dev/null
cmake --build "$work/fp" >/dev/null
check find-package-shared "$work/fp/decode_shared"
check find-package-static "$work/fp/decode_static"
echo "installed library: all checks passed"
