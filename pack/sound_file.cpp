#include "pack/sound_file.h"

#include <cctype>

#ifdef QUENBY_HAVE_FLAC
#include "pack/flac_reader.h"
#endif

namespace quenby {

bool IsFlacName(std::string_view name) {
  constexpr std::string_view kExtension = ".flac";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (size_t i = 0; i < kExtension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
  }
  return true;
}

Failure ReadSoundFile(const std::string& path, WavFile& wav) {
  if (!IsFlacName(path)) return ReadWavFile(path, wav);
#ifdef QUENBY_HAVE_FLAC
  return ReadFlacFile(path, wav);
#else
  wav = WavFile{};
  return MakeFailure(FailureKind::kUnsupported, path, "this build of Quenby reads no FLAC files");
#endif
}

}  // namespace quenby
