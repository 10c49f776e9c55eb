import os
import shutil
import subprocess
import wave
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"


def cli_path() -> str:
    path = os.environ.get("QUENBY_CLI") or shutil.which("quenby")
    if not path:
        pytest.skip("no quenby command line (QUENBY_CLI)")
    return path


def run_cli(*args, check=True):
    return subprocess.run([cli_path(), *map(str, args)], capture_output=True, text=True,
                          check=check)


def wav_frames(path: Path) -> bytes:
    """The samples of a WAV file, as the standard library's reader gives them."""
    with wave.open(str(path), "rb") as w:
        return w.readframes(w.getnframes())


@pytest.fixture
def samples():
    return SAMPLES
