#pragma once
// Whether a file of the folder is exactly what `convert` made of the --like original's entry:
// then the user did not touch it, and the original's bytes go back as they are. This is asked
// before the file is judged as a WAV or Ogg file, so that every entry convert hands out comes
// back, also those pack would never write itself (stored 24- or 32-bit PCM, PCM of no whole
// frames) and those no Ogg reader takes (empty or damaged OVK entries).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace quenby {

// The file at `path` holds exactly these `size` bytes: an OVK entry, which convert copies as it
// is. Read piece by piece; a file that cannot be read is no match (reading it as an entry then
// names the fault).
bool FileHolds(const std::string& path, const uint8_t* bytes, size_t size);

// `same`: the file at `wavPath` is, byte for byte, the WAV file ConvertNwaFile makes of the NWA
// `stream`. Decoded only when the file's size is the WAV's; a stream that does not convert
// matches nothing. kTemporaryFile (path empty) when the conversion's temporary files fail.
Failure IsConversionOf(const std::string& wavPath, const uint8_t* stream, size_t size, bool& same);

}  // namespace quenby
