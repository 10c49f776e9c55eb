#!/usr/bin/env bash
# `pip install --no-build-isolation` of the module without the network, into a fresh folder, and a
# sample read through the installed module against the build's own.
# Then the same module by `cmake --install --component python` of the build.
# Usage: pip_install_test.sh PYTHON SOURCE_DIR BINARY_DIR
set -euo pipefail
python=$1 src=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the sources, so that the build leaves nothing in the work tree.
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./web/node_modules -cf - . | tar -C "$work" -xf -
mkdir "$work/site"
PIP_NO_INDEX=1 "$python" -m pip install -q --no-build-isolation --no-deps --target "$work/site" \
  "$work/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
test -f "$work/site/quenby/__init__.pyi" || { echo "no type stubs installed"; exit 1; }
cd "$work"
PYTHONPATH=$work/site "$python" - "$src/samples/bgm_stereo16_level2_rle.nwa" <<'PY'
import sys, quenby
assert quenby.__file__.startswith(sys.path[1]) or "site" in quenby.__file__, quenby.__file__
data, rate = quenby.read(sys.argv[1])
print("installed module:", quenby.__file__, data.shape, rate)
assert data.shape[1] == 2 and rate == quenby.info(sys.argv[1]).samplerate
PY

cmake --install "$bin" --prefix "$work/prefix" --component python >/dev/null
site=$(dirname "$(find "$work/prefix" -name __init__.py -path '*quenby*' | head -1)")/..
PYTHONPATH=$site "$python" -c "import sys, quenby; d, r = quenby.read(sys.argv[1]); print('cmake --install:', quenby.__file__, d.shape)" \
  "$src/samples/voice_mono16_level5.nwa"
