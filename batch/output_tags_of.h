#pragma once
// The tags of a batch's outputs, from what the batch knows: the names of the input and of its
// folder, and an entry's place in its archive.

#include <cstdint>
#include <string>

#include "batch/batch_convert.h"
#include "nwa/output_tags.h"

namespace quenby {

// An NWA input's output at `outputPath`: its stem as the title, the input's folder's own name
// as the album (the current folder's for an input named without one), the input's name as the
// source.
OutputTags TagsOfStream(const BatchItem& item, const std::string& outputPath);
// Entry `number` (from 0) of `count` of an archive, written to `outputPath`: its stem as the
// title, the archive's stem as the album, the number from 1 as the track.
OutputTags TagsOfEntry(const BatchItem& item, const std::string& outputPath, int32_t number,
                       int32_t count);

}  // namespace quenby
