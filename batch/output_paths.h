#pragma once
// Where an input is read from and where its outputs go:
//   IN/NAME                    the input
//   OUT/STEM.wav               an NWA input's WAV file
//   OUT/STEM                   an archive's folder
//   OUT/STEM/STEM_000.wav ...  an archive's entries (".ogg" for OVK), at least three digits
// Every path must fit in a path buffer; a builder that would make a longer one fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/batch_convert.h"

namespace quenby {

// IN/NAME. An empty output folder puts the outputs beside the inputs, so both folders are
// taken from the item here.
bool BuildInputPath(const BatchItem& item, std::string& path);
// OUT/NAME with its extension replaced by ".wav".
bool BuildWavPath(const BatchItem& item, std::string& path);
// OUT/STEM and OUT/STEM/STEM.
bool BuildArchivePaths(const BatchItem& item, std::string& folder, std::string& entryBase);
// entryBase + "_" + the number with at least three digits + extension.
bool BuildEntryPath(std::string_view entryBase, int32_t number, std::string_view extension,
                    std::string& path);

}  // namespace quenby
