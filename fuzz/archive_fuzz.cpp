// An NWK or OVK reader (chosen at build time) on a file made from the fuzz input: Open, then
// ReadNext until it says no. The reader may hand out no more entries than its index holds, no
// entry larger than the bytes behind the index, and must keep saying no once it has. Every no
// has a reason, except the one at the end of a complete index.

#include <cstdint>
#include <string>

#include "archive/sound_archive.h"
#include "fuzz/fuzz_files.h"
#include "nwa/byte_buffer.h"
#include "platform/fs.h"

using namespace quenby;
using quenby::fuzz::Finding;

#ifdef QUENBY_FUZZ_NWK
using Archive = NwkArchive;
#else
using Archive = OvkArchive;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::InWorkDir("archive");
  if (!fuzz::WriteWholeFile(path, data, size)) Finding("cannot write the archive file");
  {
    Archive archive;
    const bool opened = archive.Open(path.c_str());
    if (!opened) {
      const FailureKind kind = archive.LastFailure().kind;
      if (kind != FailureKind::kIndex && kind != FailureKind::kInputUnreadable) {
        Finding("a failed Open without an index or read reason");
      }
    }
    if (opened) {
      const int32_t count = archive.EntryCount();
      if (count < 0) Finding("a negative count opened");
      const uint64_t indexEnd = 4 + static_cast<uint64_t>(count) * Archive::kRecordSize;
      if (indexEnd > size) Finding("an index longer than the file opened");
      ByteBuffer entry;
      uint64_t handedOut = 0;
      int32_t entries = 0;
      while (archive.ReadNext(entry)) {
        if (++entries > count) Finding("more entries than the index holds");
        handedOut += entry.Size();
        if (indexEnd + handedOut > size) Finding("an entry larger than the file was handed out");
      }
      const Failure why = archive.LastFailure();
      if ((entries == count) != why.ok())
        Finding("the end of the index and a failed entry are not told apart");
      if (!why.ok() && why.kind != FailureKind::kEntryCutShort &&
          why.kind != FailureKind::kTooLarge) {
        Finding("a failed entry with a reason of another kind");
      }
      ByteBuffer after;
      if (archive.ReadNext(after) || archive.ReadNext(after))
        Finding("ReadNext went on after false");
      if (archive.LastFailure().kind != why.kind)
        Finding("the reason changed after the last false");
    }
    archive.Close();
  }
  DeletePath(path.c_str());
  return 0;
}
