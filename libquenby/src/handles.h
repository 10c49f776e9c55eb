#pragma once
// What the handles of quenby.h hold, and the one way every entry point reports: a code that is
// the failure's kind (or a misuse of the interface), the words kept for the calling thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_source.h"
#include "nwa/stream_reader.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "quenby.h"

namespace quenby::capi {

// Keeps `failure`'s words for quenby_error_message and returns its code.
int Fail(const Failure& failure);
// A misuse: its code and a sentence of this interface's own.
int Misuse(int code, const char* words);
// Clears the thread's message and returns QUENBY_OK.
int Ok();

}  // namespace quenby::capi

struct quenby_stream;
namespace quenby::capi {
// Opens the stream's reader over its source; on success the handle goes to *out, on failure it
// is freed.
int OpenReader(quenby_stream* s, quenby_stream** out);
}  // namespace quenby::capi

struct quenby_stream {
  std::mutex lock;
  bool open = false;
  std::string name;    // the path, or the name a memory stream was given
  std::string prefix;  // put before the reader's details ("entry 3: " for an archive's entry)
  quenby::File file;
  std::vector<uint8_t> owned;  // an archive entry's bytes
  std::unique_ptr<quenby::ByteSource> source;
  std::unique_ptr<quenby::NwaStreamReader> reader = std::make_unique<quenby::NwaStreamReader>();
  int64_t frameBytes = 0;

  // The reader's failure as the command line words it: the stream's name and the prefix.
  quenby::Failure Named(quenby::Failure failure) const;
};

struct quenby_archive {
  std::mutex lock;
  bool open = false;
  int kind = QUENBY_ARCHIVE_NWK;
  std::string name;
  quenby::File file;
  std::unique_ptr<quenby::ByteSource> source;
  std::vector<quenby::NwkIndexEntry> nwk;
  std::vector<quenby::OvkIndexEntry> ovk;
  std::vector<int64_t> at;  // where each entry lies: the entries back to back behind the index
};
