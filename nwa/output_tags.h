#pragma once
// What an output may say about itself beyond its samples (a FLAC file's Vorbis comments): only
// facts the batch knows, from the names of the files and the place of an entry in its archive.
// Empty fields and zero numbers are left out.

#include <cstdint>
#include <string>

namespace quenby {

struct OutputTags {
  std::string title;       // the output's own stem: "b_003", "a"
  std::string album;       // the archive's stem, or the name of the folder that holds the NWA file
  std::string source;      // where the samples come from: "a.nwa", "b.nwk, entry 3"
  int32_t track = 0;       // an entry's number counted from 1, as players count; 0: none
  int32_t trackTotal = 0;  // the entries of its archive; 0: none
};

}  // namespace quenby
