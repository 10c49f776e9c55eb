#pragma once
// The kind of an input is its extension, compared without regard to case.

#include <string_view>

namespace quenby {

enum class InputKind {
  kNwa,    // one NWA stream: one WAV file
  kNwk,    // an archive of NWA streams: a folder of WAV files
  kOvk,    // an archive of Ogg Vorbis streams: a folder of OGG files
  kOther,  // skipped
};

InputKind KindOf(std::string_view name);

}  // namespace quenby
