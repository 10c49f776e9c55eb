// The C interface's archive from memory against the archive reader on the same bytes as a file:
// the same index (or the same reason it fails), every entry the reader hands out the same bytes,
// and the entry where the reader stops the same reason. NWK entries are also opened as streams
// and read to their end. NWK or OVK is chosen at build time.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "fuzz/fuzz_files.h"
#include "nwa/byte_buffer.h"
#include "quenby.h"

using namespace quenby;
using quenby::fuzz::Finding;

#ifdef QUENBY_FUZZ_NWK
using Archive = NwkArchive;
constexpr int kKind = QUENBY_ARCHIVE_NWK;
#else
using Archive = OvkArchive;
constexpr int kKind = QUENBY_ARCHIVE_OVK;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::InWorkDir("archive");
  if (!fuzz::WriteWholeFile(path, data, size)) Finding("cannot write the archive file");
  Archive reader;
  const bool opened = reader.Open(path.c_str());
  quenby_archive* a = nullptr;
  const int code = quenby_archive_open_memory(data, size, kKind, path.c_str(), &a);
  if (!opened) {
    if (code != -static_cast<int>(reader.LastFailure().kind)) Finding("open: another kind");
    if (reader.LastFailure().Describe() != quenby_error_message()) Finding("open: other words");
    return 0;
  }
  if (code != QUENBY_OK) Finding("the reader opened, the library did not");
  if (quenby_archive_count(a) != reader.EntryCount()) Finding("another count");
  ByteBuffer entry;
  std::vector<uint8_t> bytes;
  int32_t i = 0;
  for (; reader.ReadNext(entry); ++i) {
    quenby_entry e{};
    if (quenby_archive_entry(a, i, &e) != QUENBY_OK) Finding("no entry the reader has");
    if (e.size != entry.Size()) Finding("another entry size");
    bytes.assign(e.size + 1, 0);
    if (quenby_archive_read(a, i, bytes.data(), bytes.size()) != static_cast<int64_t>(e.size)) {
      Finding("an entry the reader hands out could not be read");
    }
    if (entry.Size() > 0 && std::memcmp(bytes.data(), entry.Data(), entry.Size()) != 0) {
      Finding("other entry bytes");
    }
    if (kKind == QUENBY_ARCHIVE_NWK) {
      quenby_stream* s = nullptr;
      if (quenby_archive_open_stream(a, i, &s) == QUENBY_OK) {
        std::vector<uint8_t> buffer(4096);
        int64_t total = 0, n = 0;
        while ((n = quenby_stream_read(s, buffer.data(), buffer.size())) > 0) {
          total += n;
          if (total > int64_t{1} << 24) Finding("an entry stream that does not end");
        }
        quenby_stream_free(s);
      }
    }
  }
  if (!reader.LastFailure().ok()) {
    if (i >= reader.EntryCount()) Finding("a failure past the index");
    bytes.assign(1 << 16, 0);
    const int64_t r = quenby_archive_read(a, i, bytes.data(), bytes.size());
    const Failure& why = reader.LastFailure();
    if (r != QUENBY_E_BUFFER_TOO_SMALL && why.kind != FailureKind::kTooLarge) {
      if (r != -static_cast<int>(why.kind)) Finding("the failing entry: another kind");
      if (why.Describe() != quenby_error_message()) Finding("the failing entry: other words");
    }
  }
  quenby_archive_free(a);
  return 0;
}
