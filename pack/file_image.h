#pragma once
// A whole input file read into memory: pack holds an Ogg entry and a --like original whole while
// it works on them (WAV files are read piece by piece, pack/wav_reader.h).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

// Opens an input of pack for reading and tells its size: kInputUnreadable (with the system's
// error), kNotRegularFile for a folder.
Failure OpenInputFile(const std::string& path, File& file, int64_t& size);

// kInputUnreadable (with the system's error), kNotRegularFile for a folder, kTooLarge for a file
// this process cannot hold. `limit` bounds the size that is accepted: above it, kTooLarge with
// `limitReason` as the reason.
Failure ReadFileImage(const std::string& path, std::vector<uint8_t>& bytes,
                      uint64_t limit = UINT64_MAX, const char* limitReason = "");

}  // namespace quenby
