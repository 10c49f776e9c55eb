"""NWA streams and NWK/OVK archives as NumPy arrays, in the shape of the soundfile module.

    data, samplerate = quenby.read("voice.nwa")            # int16 (uint8 for 8-bit), (frames, channels)
    data, samplerate = quenby.read("voice.nwa", dtype="float32")
    quenby.info("voice.nwa").duration
    for entry in quenby.Archive("voices.nwk"):
        data, samplerate = entry.read_array()
    quenby.write("new.nwa", data, samplerate, level=2)

Every failure raises quenby.Error, whose .kind is the command line's name for it ("block",
"offset-table", ...) and whose message is the command line's words. Decoding runs without the
interpreter lock.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Iterator, Optional, Tuple, Union

import numpy as np

from . import _quenby

__all__ = ["Error", "Info", "Stream", "Archive", "Entry", "read", "info", "write", "pack",
           "convert", "has_flac", "__version__", "library_version"]

__version__ = _quenby.HEADER_VERSION


class Error(Exception):
    """A failure of the library: .kind names it as the command line's --json does, .code is the
    C interface's code, and str(error) the command line's words."""

    def __init__(self, code: int, kind: str, message: str) -> None:
        super().__init__(message)
        self.code = code
        self.kind = kind
        self.message = message


_quenby._set_error(Error)


def library_version() -> str:
    """The version of libquenby the module runs with."""
    return _quenby.version()


@dataclass(frozen=True)
class Info:
    """What an NWA stream's header says."""
    name: str
    samplerate: int
    channels: int
    frames: int
    duration: float
    bits: int
    level: int
    run_length: bool
    blocks: int
    block_frames: int

    @property
    def subtype(self) -> str:
        return {8: "PCM_U8", 16: "PCM_16"}.get(self.bits, "PCM_%d" % self.bits)


def _source(file) -> Tuple[object, str]:
    """A path for the library to open, or the bytes of a file object or bytes-like value."""
    if isinstance(file, (str, os.PathLike)):
        return os.fsdecode(file), os.fsdecode(file)
    if isinstance(file, (bytes, bytearray, memoryview)):
        return bytes(file), "<memory>"
    if hasattr(file, "read"):
        return bytes(file.read()), str(getattr(file, "name", "<file>"))
    raise TypeError("expected a path, bytes or a file object, not %s" % type(file).__name__)


def _convert(data: np.ndarray, bits: int, dtype) -> np.ndarray:
    if dtype is None:
        return data
    dtype = np.dtype(dtype)
    if dtype == data.dtype:
        return data
    if dtype == np.float64:
        return data.astype(np.float64) if data.dtype == np.float32 else \
            _convert(data, bits, np.float32).astype(np.float64)
    if dtype == np.int16 and bits == 8:
        return ((data.astype(np.int16) - 128) << 8).astype(np.int16)
    raise ValueError("dtype %s is not offered for %d-bit streams" % (dtype, bits))


class Stream:
    """An NWA stream open for reading, frames on demand (as soundfile.SoundFile)."""

    def __init__(self, file, _handle=None) -> None:
        if _handle is None:
            source, name = _source(file)
            _handle = _quenby.open_stream(source, name)
        else:
            name = str(file)
        self._h = _handle
        self.name = name
        f = self._h.format()
        self.samplerate: int = f["samplerate"]
        self.channels: int = f["channels"]
        self.frames: int = f["frames"]
        self.bits: int = f["bits"]
        self._format = f

    @property
    def info(self) -> Info:
        f = self._format
        return Info(self.name, f["samplerate"], f["channels"], f["frames"], f["duration"],
                    f["bits"], f["level"], f["run_length"], f["blocks"], f["block_frames"])

    def read(self, frames: int = -1, dtype=None, threads: int = 0) -> np.ndarray:
        """Up to `frames` frames (-1: the rest) as an array (frames, channels): int16, or uint8
        for an 8-bit stream; dtype='float32' (or 'float64') gives values in [-1, 1). The blocks
        are decoded on up to `threads` threads (0: one per processor)."""
        as_float = dtype is not None and np.dtype(dtype) in (np.float32, np.float64)
        data = self._h.read(int(frames), as_float, int(threads))
        return _convert(data, self.bits, dtype)

    def blocks(self, blocksize: int, dtype=None) -> Iterator[np.ndarray]:
        """The stream in pieces of `blocksize` frames, the last one shorter."""
        while True:
            piece = self.read(blocksize, dtype)
            if len(piece) == 0:
                return
            yield piece

    def seek(self, frame: int) -> dict:
        """Moves to `frame`; says which block holds it and which block decoding started from."""
        return self._h.seek(int(frame))

    def tell(self) -> int:
        return self._h.tell()

    def close(self) -> None:
        self._h.close()

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc) -> None:
        try:
            self.close()
        except Error:
            pass


@dataclass(frozen=True)
class Entry:
    """One entry of an archive: its number (.index, from 0, as the command line numbers its
    outputs), the index record's size, offset and other fields."""
    archive: "Archive"
    index: int
    size: int
    offset: int
    fields: Tuple[int, int]

    def read(self) -> bytes:
        """The entry's bytes as they lie in the archive (an OVK entry is an Ogg Vorbis file)."""
        return self.archive._h.read(self.index)

    def open(self) -> Stream:
        """An NWK entry as an NWA stream."""
        return Stream("%s[%d]" % (self.archive.name, self.index), self.archive._h.open(self.index))

    def read_array(self, dtype=None) -> Tuple[np.ndarray, int]:
        """An NWK entry's samples, as read() gives a file's."""
        with self.open() as s:
            return s.read(-1, dtype), s.samplerate


class Archive:
    """An NWK or OVK archive (by its name's extension, or kind='nwk' / 'ovk'), iterable over its
    entries."""

    def __init__(self, file, kind: Optional[str] = None) -> None:
        source, name = _source(file)
        kinds = {None: _quenby.ARCHIVE_BY_NAME, "nwk": _quenby.ARCHIVE_NWK, "ovk": _quenby.ARCHIVE_OVK}
        if kind not in kinds:
            raise ValueError("kind is 'nwk', 'ovk' or None")
        self.name = name
        self._h = _quenby.open_archive(source, kinds[kind], name)
        self.kind = "nwk" if self._h.kind() == _quenby.ARCHIVE_NWK else "ovk"

    def __len__(self) -> int:
        return self._h.count()

    def __getitem__(self, index: int) -> Entry:
        n = len(self)
        if index < 0:
            index += n
        if not 0 <= index < n:
            raise IndexError("archive entry out of range")
        size, offset, field0, field1 = self._h.entry(index)
        return Entry(self, index, size, offset, (field0, field1))

    def __iter__(self) -> Iterator[Entry]:
        for i in range(len(self)):
            yield self[i]

    def close(self) -> None:
        self._h.close()

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc) -> None:
        try:
            self.close()
        except Error:
            pass


def info(file) -> Info:
    """What the NWA stream's header says, without decoding it."""
    with Stream(file) as s:
        return s.info


def read(file, frames: int = -1, start: int = 0, dtype=None,
         threads: int = 0) -> Tuple[np.ndarray, int]:
    """(data, samplerate): the stream's frames as an array (frames, channels), int16 (uint8 for an
    8-bit stream) or float32 with dtype='float32', decoded on up to `threads` threads (0: one per
    processor)."""
    with Stream(file) as s:
        if start:
            s.seek(start)
        return s.read(frames, dtype, threads), s.samplerate


def _pcm(data, bits: Optional[int]) -> Tuple[bytes, int, int]:
    a = np.asarray(data)
    if a.ndim == 1:
        a = a[:, np.newaxis]
    if a.ndim != 2:
        raise ValueError("data is (frames,) or (frames, channels)")
    if a.dtype.kind == "f":
        a = np.clip(np.rint(a * 32768.0), -32768, 32767).astype("<i2")
    elif a.dtype == np.uint8:
        pass
    elif a.dtype == np.int16:
        a = a.astype("<i2")
    else:
        raise ValueError("data is int16, uint8 or floating-point, not %s" % a.dtype)
    width = 8 if a.dtype == np.uint8 else 16
    if bits is not None and bits != width:
        raise ValueError("%s data is %d-bit" % (a.dtype, width))
    return np.ascontiguousarray(a).tobytes(), a.shape[1], width


def pack(data, samplerate: int, level: int = 2, run_length: bool = True,
         block_frames: int = 8192, effort: int = 2) -> bytes:
    """The NWA stream pack's encoder makes of `data` (as for write)."""
    pcm, channels, bits = _pcm(data, None)
    return _quenby.pack(pcm, channels, bits, int(samplerate), level, run_length, block_frames,
                        effort, None)


def write(file, data, samplerate: int, level: int = 2, run_length: bool = True,
          block_frames: int = 8192, effort: int = 2) -> None:
    """Packs `data` ((frames, channels) or (frames,); int16, uint8 or float in [-1, 1)) into an
    NWA file, staged beside it and renamed when complete. level -1 stores the PCM, 0 to 5
    compress."""
    pcm, channels, bits = _pcm(data, None)
    _quenby.pack(pcm, channels, bits, int(samplerate), level, run_length, block_frames, effort,
                 os.fsdecode(file))


def convert(file, output_folder=None, threads: int = 1, no_clobber: bool = False,
            format: str = "wav") -> int:
    """Converts one .nwa, .nwk or .ovk file as the command line does; returns the outputs
    written (0 when skipped). format: "wav", or "flac" where the build has libFLAC
    (has_flac()), as the command line's --to flac."""
    if format not in ("wav", "flac"):
        raise ValueError("format is 'wav' or 'flac', not %r" % (format,))
    folder = None if output_folder is None else os.fsdecode(output_folder)
    converted, outputs = _quenby.convert(os.fsdecode(file), folder, threads, no_clobber,
                                         format == "flac")
    return outputs if converted else 0


def has_flac() -> bool:
    """True when this build converts to FLAC."""
    return _quenby.has_flac()
