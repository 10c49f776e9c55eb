"""The Python module against the command line: every sample and archive entry as `quenby`
converts it, the header's description as `quenby info --json` gives it, damaged files with the
command line's kind and words, and pack's encoder through write()."""

import io
import json
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import quenby
from conftest import SAMPLES, run_cli, wav_frames

NWA_SAMPLES = sorted(p for p in SAMPLES.iterdir() if p.suffix.lower() == ".nwa")


@pytest.mark.parametrize("path", NWA_SAMPLES, ids=lambda p: p.name)
def test_read_gives_the_command_lines_samples(path, tmp_path):
    run_cli("-q", "-o", tmp_path, path)
    want = wav_frames(tmp_path / (path.stem + ".wav"))
    data, rate = quenby.read(path)
    info = quenby.info(path)
    assert rate == info.samplerate
    assert data.ndim == 2 and data.shape[1] == info.channels
    assert data.dtype == (np.uint8 if info.bits == 8 else np.int16)
    assert data.tobytes() == want
    # One block at a time on one thread: the same.
    assert quenby.read(path, threads=1)[0].tobytes() == want
    with quenby.Stream(path) as s:
        assert b"".join(p.tobytes() for p in s.blocks(333)) == want
    # From bytes and from a file object: the same.
    assert quenby.read(path.read_bytes())[0].tobytes() == want
    with open(path, "rb") as f:
        assert quenby.read(f)[0].tobytes() == want
    # float32, scaled as soundfile scales.
    floats, _ = quenby.read(path, dtype="float32")
    assert floats.dtype == np.float32 and floats.shape == data.shape
    if info.bits == 16:
        np.testing.assert_array_equal(floats, data.astype(np.float32) / 32768)
    else:
        np.testing.assert_array_equal(floats, (data.astype(np.float32) - 128) / 128)
    assert floats.min() >= -1 and floats.max() < 1


@pytest.mark.parametrize("path", NWA_SAMPLES, ids=lambda p: p.name)
def test_info_as_quenby_info_says(path):
    line = json.loads(run_cli("info", "--json", path).stdout)
    info = quenby.info(path)
    assert (info.channels, info.bits, info.samplerate, info.level, info.frames) == (
        line["channels"], line["bitsPerSample"], line["sampleRate"], line["compressionLevel"],
        line["frames"])
    if info.level >= 0:  # stored PCM has no blocks and no run lengths
        assert info.run_length == line["runLength"]
        assert info.blocks == line["blocks"]
    assert info.duration == pytest.approx(line["duration"])


def test_stream_pieces_and_seeks_read_as_the_whole(samples):
    path = samples / "bgm_stereo16_level2_rle.nwa"
    whole, _ = quenby.read(path)
    with quenby.Stream(path) as s:
        pieces = np.concatenate(list(s.blocks(1000)))
        np.testing.assert_array_equal(pieces, whole)
        for frame in (len(whole) - 1, 0, len(whole) // 2, 12345 % len(whole)):
            where = s.seek(frame)
            assert where["frame"] == frame and s.tell() == frame
            np.testing.assert_array_equal(s.read(500), whole[frame:frame + 500])
    part, _ = quenby.read(path, frames=100, start=200)
    np.testing.assert_array_equal(part, whole[200:300])


def test_archives_entry_by_entry_as_the_command_line_writes_them(samples, tmp_path):
    run_cli("-q", "-o", tmp_path, samples / "voices.nwk", samples / "effects.ovk")
    nwk = quenby.Archive(samples / "voices.nwk")
    assert nwk.kind == "nwk" and len(nwk) == 3
    listed = json.loads(run_cli("info", "--json", samples / "voices.nwk").stdout)["entries"]
    for entry, want in zip(nwk, listed):
        assert (entry.size, entry.offset, entry.fields[0]) == (want["size"], want["offset"],
                                                               want["unread"][0])
        data, rate = entry.read_array()
        assert data.tobytes() == wav_frames(tmp_path / "voices" / ("voices_%03d.wav" % entry.index))
        assert len(entry.read()) == entry.size
    ovk = quenby.Archive((samples / "effects.ovk").read_bytes(), kind="ovk")
    assert [e.read() for e in ovk] == [
        (tmp_path / "effects" / ("effects_%03d.ogg" % i)).read_bytes() for i in range(len(ovk))]
    with pytest.raises(quenby.Error) as e:
        ovk[0].open()
    assert e.value.kind == "unsupported"
    assert ovk[-1].index == len(ovk) - 1
    with pytest.raises(IndexError):
        ovk[len(ovk)]


def damaged_cases(samples):
    good = (samples / "bgm_stereo16_level2_rle.nwa").read_bytes()
    table_past_end = bytearray(good)
    table_past_end[44 + 4 * 5:44 + 4 * 6] = (len(good) + 1000).to_bytes(4, "little")
    three = bytearray(good)
    three[0:2] = (3).to_bytes(2, "little")
    nwk = (samples / "voices.nwk").read_bytes()
    return {
        "cut.nwa": good[:3000],
        "short.nwa": good[:20],
        "table.nwa": bytes(table_past_end),
        "channels.nwa": bytes(three),
        "cut.nwk": nwk[:-100],
        "index.nwk": nwk[:30],
    }


def read_everything(path):
    if path.suffix == ".nwk":
        for entry in quenby.Archive(path):
            entry.read_array()
    else:
        quenby.read(path)


@pytest.mark.parametrize("name", ["cut.nwa", "short.nwa", "table.nwa", "channels.nwa",
                                  "cut.nwk", "index.nwk"])
def test_damaged_files_raise_the_command_lines_kind_and_words(name, samples, tmp_path):
    path = tmp_path / name
    path.write_bytes(damaged_cases(samples)[name])
    reason = json.loads(run_cli("--json", "-o", tmp_path / "out", path, check=False).stdout)["reason"]
    with pytest.raises(quenby.Error) as e:
        read_everything(path)
    assert e.value.kind == reason["kind"]
    assert str(e.value) == reason["message"]


def test_misuse_raises(samples):
    s = quenby.Stream(samples / "voice_mono16_level5.nwa")
    s.close()
    with pytest.raises(quenby.Error) as e:
        s.read(10)
    assert e.value.kind == "closed"
    with pytest.raises(quenby.Error) as e:
        quenby.read(samples / "missing.nwa")
    assert e.value.kind == "input-unreadable"
    with pytest.raises(TypeError):
        quenby.read(12)


@pytest.mark.parametrize("level", [-1, 0, 2, 5])
def test_write_packs_what_the_command_line_converts_back(level, tmp_path):
    rng = np.random.default_rng(level + 10)
    t = np.arange(22050 * 2) / 22050
    music = np.stack([np.sin(2 * np.pi * 440 * t), np.sin(2 * np.pi * 330 * t)], axis=1)
    data = (music * 12000 + rng.normal(0, 300, music.shape)).astype(np.int16)
    path = tmp_path / "w.nwa"
    quenby.write(path, data, 22050, level=level, block_frames=2048, effort=1)
    assert path.read_bytes() == quenby.pack(data, 22050, level=level, block_frames=2048, effort=1)
    info = quenby.info(path)
    assert (info.channels, info.bits, info.samplerate, info.level) == (2, 16, 22050, level)
    assert info.block_frames == (2048 if level >= 0 else 0)
    back, rate = quenby.read(path)
    run_cli("-q", "-o", tmp_path / "out", path)
    assert back.tobytes() == wav_frames(tmp_path / "out" / "w.wav")
    if level == -1:
        np.testing.assert_array_equal(back, data)
    else:
        snr = 10 * np.log10(np.sum(data.astype(float) ** 2) / np.sum((back - data.astype(float)) ** 2))
        assert snr > 20
    # Mono 8-bit and float input.
    quenby.write(tmp_path / "m.nwa", np.full(1000, 128, np.uint8), 8000, level=level)
    assert quenby.read(tmp_path / "m.nwa")[0].dtype == np.uint8
    quenby.write(tmp_path / "f.nwa", music.astype(np.float32) * 0.5, 22050, level=-1)
    np.testing.assert_array_equal(quenby.read(tmp_path / "f.nwa")[0],
                                  np.clip(np.rint(music.astype(np.float32) * 0.5 * 32768), -32768, 32767))


def test_write_refusals(tmp_path):
    with pytest.raises(quenby.Error) as e:
        quenby.write(tmp_path / "x.nwa", np.zeros((10, 3), np.int16), 44100)
    assert e.value.kind == "unsupported"
    with pytest.raises(quenby.Error) as e:
        quenby.write(tmp_path / "x.nwa", np.zeros((10, 2), np.int16), 44100, level=7)
    assert e.value.kind == "argument"
    assert not (tmp_path / "x.nwa").exists()


def test_convert_as_the_command_line(samples, tmp_path):
    assert quenby.convert(samples / "voices.nwk", tmp_path) == 3
    assert sorted(p.name for p in (tmp_path / "voices").iterdir()) == [
        "voices_000.wav", "voices_001.wav", "voices_002.wav"]


def test_convert_to_flac_as_the_command_line(samples, tmp_path):
    if not quenby.has_flac():
        with pytest.raises(quenby.Error) as e:
            quenby.convert(samples / "voices.nwk", tmp_path, format="flac")
        assert e.value.kind == "unsupported"
        return
    (tmp_path / "lib").mkdir()
    assert quenby.convert(samples / "voices.nwk", tmp_path / "lib", format="flac") == 3
    run_cli("-q", "--to", "flac", "-o", tmp_path / "cli", samples / "voices.nwk")
    for name in ("voices_000.flac", "voices_001.flac", "voices_002.flac"):
        made = (tmp_path / "lib" / "voices" / name).read_bytes()
        assert made[:4] == b"fLaC"
        assert made == (tmp_path / "cli" / "voices" / name).read_bytes()
    with pytest.raises(ValueError):
        quenby.convert(samples / "voices.nwk", tmp_path, format="mp3")


def test_decoding_lets_other_threads_run(tmp_path):
    # A long stream: while one thread decodes it, another keeps running.
    rng = np.random.default_rng(1)
    data = rng.integers(-20000, 20000, (44100 * 60, 2), dtype=np.int16)
    path = tmp_path / "long.nwa"
    quenby.write(path, data, 44100, level=5, effort=0)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    time.sleep(0.01)
    start = time.perf_counter()
    quenby.read(path)
    end = time.perf_counter()
    stop.set()
    t.join()
    inside = [x for x in ticks if start < x < end]
    assert len(inside) >= 2, (end - start, len(inside))


def test_versions():
    assert quenby.__version__ == quenby.library_version()
    assert quenby.__version__.count(".") == 2


def readme_block(heading: str, language: str) -> str:
    text = (SAMPLES.parent / "README.md").read_text()
    section = text[text.index(heading):]
    start = section.index("```" + language + "\n") + len(language) + 4
    return section[start:section.index("```", start)]


def test_the_readmes_python_example_runs(tmp_path, monkeypatch, capsys):
    (tmp_path / "samples").symlink_to(SAMPLES)
    monkeypatch.chdir(tmp_path)
    exec(compile(readme_block("### Python", "python"), "README.md", "exec"), {})
    out = capsys.readouterr().out
    assert "(25050, 2) int16 22050" in out and "header samples/README.md: channels is" in out
    louder, _ = quenby.read(tmp_path / "louder.nwa")
    assert louder.shape == quenby.read(SAMPLES / "bgm_stereo16_level2_rle.nwa")[0].shape
