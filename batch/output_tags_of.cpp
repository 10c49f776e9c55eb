/*
 * Derives the tags from path strings. The title is the output file's stem, so an entry's title
 * carries its number, while album and source come from the input item.
 */
#include "batch/output_tags_of.h"

#include "platform/full_path.h"
#include "platform/path.h"

namespace quenby {

namespace {

std::string StemOf(const std::string& path) {
  std::string name = path.substr(FileNameStart(path));
  RemoveExtension(name);
  return name;
}

// The folder's own name: "voice/ch01/" gives "ch01"; "", "." and ".." are resolved first.
std::string FolderName(std::string folder) {
  while (folder.size() > 1 && EndsWithSeparator(folder)) folder.pop_back();
  std::string name = folder.substr(FileNameStart(folder));
  if (name.empty() || name == "." || name == "..") {
    std::string full;
    if (!FullPath(folder.empty() ? std::string(".") : folder, full)) return {};
    while (full.size() > 1 && EndsWithSeparator(full)) full.pop_back();
    name = full.substr(FileNameStart(full));
    // The trimming above keeps the last character, so "/" stays "/" with nothing after it, and the
    // album is left empty.
    if (name.empty() || EndsWithSeparator(name)) return {};  // the root has no name
  }
  return name;
}

}  // namespace

OutputTags TagsOfStream(const BatchItem& item, const std::string& outputPath) {
  OutputTags tags;
  tags.title = StemOf(outputPath);
  tags.album = FolderName(item.inputFolder);
  tags.source = item.name.substr(FileNameStart(item.name));
  return tags;
}

OutputTags TagsOfEntry(const BatchItem& item, const std::string& outputPath, int32_t number,
                       int32_t count) {
  OutputTags tags;
  tags.title = StemOf(outputPath);
  // For "sub/ch01.ovk" this is "ch01.ovk", which gives the album "ch01" and, for number 3, the
  // source "ch01.ovk, entry 3".
  const std::string name = item.name.substr(FileNameStart(item.name));
  tags.album = StemOf(name);
  tags.source = name + ", entry " + std::to_string(number);
  // Entry 0 is track 1. INT32_MAX + 1 would overflow, so that number gets 0.
  tags.track = number < INT32_MAX ? number + 1 : 0;
  tags.trackTotal = count;
  return tags;
}

}  // namespace quenby
