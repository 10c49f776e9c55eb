#pragma once
// Where an input is read from and where its outputs go:
//   IN/NAME                    the input
//   OUT/STEM.wav               an NWA input's WAV file (STEM.flac in FLAC)
//   OUT/STEM                   an archive's folder
//   OUT/STEM/STEM_000.wav ...  an archive's entries (".flac" in FLAC, ".ogg" for OVK), at least
//                              three digits
// Every path must fit in a path buffer; a builder that would make a longer one fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/batch_convert.h"
#include "batch/input_kind.h"
#include "nwa/conversion_options.h"

namespace quenby {

// IN/NAME. An empty output folder puts the outputs beside the inputs, so both folders are
// taken from the item here.
bool BuildInputPath(const BatchItem& item, std::string& path);
// The extension of a decoded stream's file (".wav", ".flac"), and of an archive's entry files:
// an NWK entry is a decoded stream, an OVK entry stays ".ogg".
const char* StreamExtension(OutputFormat format);
const char* EntryExtension(InputKind kind, OutputFormat format);
// OUT/NAME with its extension replaced by ".wav".
bool BuildWavPath(const BatchItem& item, std::string& path);
// OUT/NAME with its extension replaced by the format's.
bool BuildStreamPath(const BatchItem& item, OutputFormat format, std::string& path);
// OUT/STEM and OUT/STEM/STEM.
bool BuildArchivePaths(const BatchItem& item, std::string& folder, std::string& entryBase);
// entryBase + "_" + the number with at least three digits + extension.
bool BuildEntryPath(std::string_view entryBase, int32_t number, std::string_view extension,
                    std::string& path);

}  // namespace quenby
