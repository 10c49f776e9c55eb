#pragma once
// Where a conversion's decoded samples go: the data chunk of a WAV file, or an encoder. The
// samples arrive as a WAV file holds them (8-bit unsigned, or 16-bit signed little-endian,
// channels interleaved), in pieces of any length, in order.

#include <cstddef>

#include "platform/file.h"

namespace quenby {

class SampleSink {
 public:
  // Takes all n bytes; false when they could not be put where they go.
  virtual bool Write(const void* data, size_t n) = 0;
  // The system's error code of the failure that made Write false (as File::LastError).
  virtual int LastError() const = 0;

 protected:
  ~SampleSink() = default;
};

// The samples written to a file as they come.
class FileSink final : public SampleSink {
 public:
  explicit FileSink(File& file) : m_file(file) {}
  bool Write(const void* data, size_t n) override { return m_file.Write(data, n); }
  int LastError() const override { return m_file.LastError(); }

 private:
  File& m_file;
};

}  // namespace quenby
