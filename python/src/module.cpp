// The extension under the Python module quenby: the C interface of quenby.h, decoding into NumPy
// arrays with the interpreter lock released. The Python side (quenby/__init__.py) gives it the
// soundfile shape.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "quenby.h"

namespace py = pybind11;

namespace {

py::object g_error;  // quenby.Error, set by the Python side at import

// Builds the exception by calling the error class with the code, the name of its kind and the
// library's message, makes it Python's pending error and throws it for pybind11 to pass on. It
// creates Python objects, so the caller must hold the interpreter lock.
[[noreturn]] void Raise(int64_t code) {
  const int c = static_cast<int>(code);
  py::object error = g_error(c, quenby_kind_name(c), quenby_error_message());
  PyErr_SetObject(g_error.ptr(), error.ptr());
  throw py::error_already_set();
}

// Negative values are failures, zero and above pass. One check thus serves plain status codes as
// well as results that are also a count, a position or a kind.
void Check(int64_t code) {
  if (code < 0) Raise(code);
}

py::dict FormatDict(const quenby_format& f) {
  py::dict d;
  d["channels"] = f.channels;
  d["bits"] = f.bits;
  d["samplerate"] = f.rate;
  d["level"] = f.level;
  d["run_length"] = f.run_length != 0;
  d["frames"] = f.frames;
  d["duration"] = f.duration;
  d["blocks"] = f.blocks;
  d["block_frames"] = f.block_frames;
  return d;
}

// One stream handle; the Python Stream object owns it.
class Stream {
 public:
  // Takes over the handle `s`. `keep` holds the bytes object a memory stream was opened on and is
  // None otherwise. The format is fetched here because Read() sizes its array from m_format
  // without asking again.
  explicit Stream(quenby_stream* s, py::object keep = py::none())
      : m_s(s), m_keep(std::move(keep)) {
    Check(quenby_stream_format(m_s, &m_format));
  }
  // The body runs before the members are destroyed, so m_keep still holds the bytes while the
  // handle is freed.
  ~Stream() { quenby_stream_free(m_s); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  py::dict Format() {
    Check(quenby_stream_format(m_s, &m_format));
    return FormatDict(m_format);
  }

  // Up to `frames` frames (-1: to the end) as an array (frames, channels) of the stream's own
  // type (uint8 or int16), or float32 in [-1, 1) when asked. The samples are decoded straight
  // into the array (through a small buffer for float32), with the interpreter lock released.
  py::array Read(int64_t frames, bool asFloat, int threads) {
    const int channels = m_format.channels;
    const int width = m_format.bits / 8;
    if (width != 1 && width != 2) {
      PyErr_SetString(PyExc_ValueError, "only 8- and 16-bit streams become arrays");
      throw py::error_already_set();
    }
    // The library is given sizes in bytes and answers in frames; this converts between them.
    // 16-bit stereo gives 2 * 2 = 4 bytes a frame.
    const size_t frameBytes = static_cast<size_t>(channels * width);
    const int64_t told = quenby_stream_tell(m_s);
    Check(told);
    const int64_t left = std::max<int64_t>(m_format.frames - told, 0);
    const int64_t want = frames < 0 ? left : frames;
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(want), channels};
    // The shape has two dimensions even for mono, (n, 1). A `frames` beyond the end still
    // allocates the full size; the surplus is cut off after reading.
    py::array out = asFloat      ? py::array(py::dtype::of<float>(), shape)
                    : width == 2 ? py::array(py::dtype::of<int16_t>(), shape)
                                 : py::array(py::dtype::of<uint8_t>(), shape);
    // Taken while the lock is held: the unlocked part below works on this raw pointer and touches
    // no Python object.
    void* const data = out.mutable_data();
    auto* to = static_cast<uint8_t*>(data);
    auto* toFloat = static_cast<float*>(data);
    const size_t samplesPerFrame = static_cast<size_t>(channels);
    int64_t got = 0;
    // Keeps the library's negative code until the lock is held again, since Raise() needs the
    // interpreter.
    int64_t failed = 0;
    // float32: the decoded samples before their conversion, in two pieces, so that one piece
    // is converted on a thread of its own while the next is decoded.
    std::vector<uint8_t> pieces[2];
    std::thread converting;
    auto finishConverting = [&] {
      if (converting.joinable()) converting.join();
    };
    std::vector<uint8_t>
        beyond;  // frames behind the header's count (a stream whose blocks hold more)
    {
      py::gil_scoped_release unlocked;
      if (asFloat) {
        // Each piece holds 1048576 frames, 4 MiB for 16-bit stereo. If every read fills its piece,
        // 2500000 frames arrive as 1048576, 1048576 and 402848.
        pieces[0].resize((size_t{1} << 20) * frameBytes);
        pieces[1].resize(pieces[0].size());
      }
      size_t current = 0;
      // Into the array, then (reading to the end only) on past the header's count.
      auto readInto = [&](uint8_t* at, size_t bytes) -> int64_t {
        const int64_t n = quenby_stream_read_many(m_s, at, bytes, threads);
        if (n < 0) failed = n;
        return n;
      };
      while (got < want && failed == 0) {
        const size_t room = static_cast<size_t>(want - got) * frameBytes;
        if (!asFloat) {
          const int64_t n = readInto(to + static_cast<size_t>(got) * frameBytes, room);
          if (n <= 0) break;
          got += n;
          continue;
        }
        std::vector<uint8_t>& piece = pieces[current];
        // While this read fills one piece, the thread started in the round before may still be
        // converting the other. The min keeps the last read from yielding more frames than the
        // array has room for.
        const int64_t n = readInto(piece.data(), std::min(room, piece.size()));
        if (n <= 0) break;
        const size_t samples = static_cast<size_t>(n) * samplesPerFrame;
        float* const at = toFloat + static_cast<size_t>(got) * samplesPerFrame;
        // It also has to come before the assignment below: assigning to a std::thread that is
        // still joinable calls std::terminate.
        finishConverting();  // the other piece is free again
        try {
          converting = std::thread(
              [&piece, samples, width, at] { ToFloat(piece.data(), samples, width, at); });
        } catch (const std::system_error&) {
          ToFloat(piece.data(), samples, width, at);  // no thread to be had: convert here
        }
        current ^= 1;
        got += n;
      }
      finishConverting();
      // Only a read to the end that got all the header promised looks further; a fixed `frames`
      // never returns more than was asked. The array is full by now, hence the separate buffer.
      // With the position already at the header's count, `want` is 0 and every frame returned
      // comes from here.
      if (frames < 0 && got == want && failed == 0) {
        std::vector<uint8_t> more(65536 * frameBytes);
        for (int64_t n; (n = readInto(more.data(), more.size())) > 0;) {
          beyond.insert(beyond.end(), more.begin(),
                        more.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<size_t>(n) * frameBytes));
        }
      }
    }
    if (failed < 0) Raise(failed);
    // Asking for 1000 frames with 300 left gives 300 rows. The slice is a NumPy view, so the
    // buffer for all 1000 stays allocated as long as the result does.
    if (got < want) out = out[py::slice(0, got, 1)];
    if (beyond.empty()) return out;
    // Rare: more frames than the header gives; the array grows by them.
    const int64_t extra = static_cast<int64_t>(beyond.size() / frameBytes);
    py::array tail = asFloat      ? py::array(py::dtype::of<float>(), {extra, int64_t{channels}})
                     : width == 2 ? py::array(py::dtype::of<int16_t>(), {extra, int64_t{channels}})
                                  : py::array(py::dtype::of<uint8_t>(), {extra, int64_t{channels}});
    if (asFloat) {
      ToFloat(beyond.data(), static_cast<size_t>(extra) * samplesPerFrame, width,
              static_cast<float*>(tail.mutable_data()));
    } else {
      std::memcpy(tail.mutable_data(), beyond.data(), beyond.size());
    }
    return py::module_::import("numpy").attr("concatenate")(py::make_tuple(out, tail));
  }

  // Scales by half the type's range. 16-bit: the bytes 0x00 0x80 join to 0x8000, which is -32768
  // as int16_t and gives -1.0. 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0
  // and 255 gives 0.9921875. No Python object is involved, so the converting thread can run it
  // without the lock.
  static void ToFloat(const uint8_t* pcm, size_t samples, int width, float* to) {
    if (width == 2) {
      for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        to[i] = static_cast<float>(v) * (1.0f / 32768.0f);
      }
    } else {
      for (size_t i = 0; i < samples; ++i) {
        to[i] = static_cast<float>(static_cast<int>(pcm[i]) - 128) * (1.0f / 128.0f);
      }
    }
  }

  py::dict Seek(int64_t frame) {
    quenby_seek_info info{};
    int code;
    {
      py::gil_scoped_release unlocked;
      code = quenby_stream_seek(m_s, frame, &info);
    }
    Check(code);
    py::dict d;
    d["frame"] = info.frame;
    d["block"] = info.block;
    d["first_decoded_block"] = info.first_decoded_block;
    return d;
  }
  int64_t Tell() {
    const int64_t t = quenby_stream_tell(m_s);
    Check(t);
    return t;
  }
  void Close() { Check(quenby_stream_close(m_s)); }

 private:
  quenby_stream* m_s;
  py::object m_keep;  // the bytes a memory stream reads
  quenby_format m_format{};
};

// One archive handle, freed by the destructor, with m_keep holding the bytes of an archive in
// memory until then. Entries go by index, and Open() turns one into a Stream.
class Archive {
 public:
  Archive(quenby_archive* a, py::object keep) : m_a(a), m_keep(std::move(keep)) {}
  ~Archive() { quenby_archive_free(m_a); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  int Kind() {
    const int k = quenby_archive_kind(m_a);
    Check(k);
    return k;
  }
  int64_t Count() {
    const int64_t n = quenby_archive_count(m_a);
    Check(n);
    return n;
  }
  py::tuple Entry(int64_t i) {
    quenby_entry e{};
    Check(quenby_archive_entry(m_a, i, &e));
    return py::make_tuple(e.size, e.offset, e.field[0], e.field[1]);
  }
  // The entry is looked up first for the size of the buffer. A std::string is filled because the
  // lock is released meanwhile; py::bytes then copies it, so the entry is briefly in memory twice.
  py::bytes Read(int64_t i) {
    quenby_entry e{};
    Check(quenby_archive_entry(m_a, i, &e));
    std::string bytes(e.size, '\0');
    int64_t n;
    {
      py::gil_scoped_release unlocked;
      n = quenby_archive_read(m_a, i, bytes.data(), bytes.size());
    }
    Check(n);
    return py::bytes(bytes);
  }
  Stream* Open(int64_t i) {
    quenby_stream* s = nullptr;
    int code;
    {
      py::gil_scoped_release unlocked;
      code = quenby_archive_open_stream(m_a, i, &s);
    }
    Check(code);
    return new Stream(s);
  }
  void Close() { Check(quenby_archive_close(m_a)); }

 private:
  quenby_archive* m_a;
  py::object m_keep;
};

// A bytes object is opened in memory, with `name` handed to the library. Anything else must
// convert to a string and is opened as a path; `name` is then unused.
Stream* OpenStream(const py::object& source, const std::string& name) {
  quenby_stream* s = nullptr;
  int code;
  if (py::isinstance<py::bytes>(source)) {
    // The view points into the bytes object without a copy. That is why `source` goes into the
    // Stream: without the reference Python could free the memory under an open stream.
    const std::string_view view = source.cast<std::string_view>();
    code = quenby_stream_open_memory(view.data(), view.size(), name.c_str(), &s);
    Check(code);
    return new Stream(s, source);
  }
  const std::string path = source.cast<std::string>();
  {
    py::gil_scoped_release unlocked;
    code = quenby_stream_open(path.c_str(), &s);
  }
  Check(code);
  return new Stream(s);
}

Archive* OpenArchive(const py::object& source, int kind, const std::string& name) {
  quenby_archive* a = nullptr;
  if (py::isinstance<py::bytes>(source)) {
    const std::string_view view = source.cast<std::string_view>();
    Check(quenby_archive_open_memory(view.data(), view.size(), kind, name.c_str(), &a));
    return new Archive(a, source);
  }
  const std::string path = source.cast<std::string>();
  int code;
  {
    py::gil_scoped_release unlocked;
    code = quenby_archive_open(path.c_str(), kind, &a);
  }
  Check(code);
  return new Archive(a, py::none());
}

// PCM bytes (interleaved, little-endian) to an NWA stream, or to a file when `path` is given.
py::object Pack(const py::bytes& pcm, int channels, int bits, uint32_t rate, int level,
                bool runLength, uint32_t blockFrames, int effort, const py::object& path) {
  quenby_pack_options o;
  quenby_pack_options_init(&o);
  o.channels = channels;
  o.bits = bits;
  o.rate = rate;
  o.level = level;
  o.run_length = runLength ? 1 : 0;
  o.block_frames = blockFrames;
  o.effort = effort;
  // No copy is made: `pcm` holds the bytes for the whole call and they are immutable, so they can
  // be read with the lock released.
  const std::string_view view = pcm;
  int code;
  if (!path.is_none()) {
    const std::string to = path.cast<std::string>();
    {
      py::gil_scoped_release unlocked;
      code = quenby_pack_file(to.c_str(), view.data(), view.size(), &o);
    }
    Check(code);
    return py::none();
  }
  // The library allocates the result. It is copied into a bytes object, and the library's buffer
  // goes back through quenby_free.
  void* stream = nullptr;
  size_t size = 0;
  {
    py::gil_scoped_release unlocked;
    code = quenby_pack(view.data(), view.size(), &o, &stream, &size);
  }
  Check(code);
  py::bytes out(static_cast<const char*>(stream), size);
  quenby_free(stream);
  return out;
}

py::tuple Convert(const std::string& input, const py::object& outputFolder, int threads,
                  bool noClobber, bool flac) {
  quenby_convert_options o;
  quenby_convert_options_init(&o);
  // Declared outside the `if` because o.output_folder only points at its characters, which must
  // last until quenby_convert returns.
  std::string folder;
  if (!outputFolder.is_none()) {
    folder = outputFolder.cast<std::string>();
    o.output_folder = folder.c_str();
  }
  o.threads = threads;
  o.no_clobber = noClobber ? 1 : 0;
  o.output_format = flac ? QUENBY_OUTPUT_FLAC : QUENBY_OUTPUT_WAV;
  quenby_convert_result r{};
  int code;
  {
    py::gil_scoped_release unlocked;
    code = quenby_convert(input.c_str(), &o, &r);
  }
  Check(code);
  return py::make_tuple(r.converted != 0, r.outputs);
}

}  // namespace

PYBIND11_MODULE(_quenby, m) {
  m.doc() = "libquenby for Python: use the module quenby";
  m.def("_set_error", [](py::object error) { g_error = std::move(error); });
  // version() asks the library at run time, while HEADER_VERSION is fixed when this module is
  // compiled, so the two can be compared.
  m.def("version", [] { return std::string(quenby_version()); });
  m.attr("HEADER_VERSION") = QUENBY_VERSION_STRING;
  m.attr("ARCHIVE_BY_NAME") = static_cast<int>(QUENBY_ARCHIVE_BY_NAME);
  m.attr("ARCHIVE_NWK") = static_cast<int>(QUENBY_ARCHIVE_NWK);
  m.attr("ARCHIVE_OVK") = static_cast<int>(QUENBY_ARCHIVE_OVK);
  // Neither class binds a constructor: Python gets a Stream from open_stream or Archive.open, and
  // an Archive from open_archive.
  py::class_<Stream>(m, "Stream")
      .def("format", &Stream::Format)
      .def("read", &Stream::Read, py::arg("frames"), py::arg("as_float"), py::arg("threads"))
      .def("seek", &Stream::Seek)
      .def("tell", &Stream::Tell)
      .def("close", &Stream::Close);
  py::class_<Archive>(m, "Archive")
      .def("kind", &Archive::Kind)
      .def("count", &Archive::Count)
      .def("entry", &Archive::Entry)
      .def("read", &Archive::Read)
      .def("open", &Archive::Open)
      .def("close", &Archive::Close);
  m.def("open_stream", &OpenStream, py::arg("source"), py::arg("name"));
  m.def("open_archive", &OpenArchive, py::arg("source"), py::arg("kind"), py::arg("name"));
  // Without py::arg names, pack and convert take positional arguments only, so the Python side
  // depends on their order.
  m.def("pack", &Pack);
  m.def("convert", &Convert);
  m.def("has_flac", [] { return quenby_has_flac() != 0; });
}
