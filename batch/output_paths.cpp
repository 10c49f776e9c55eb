/*
 * Builds each path in a local string and assigns the caller's only on success, so a false return
 * leaves the caller's strings as they were. Folder and name are joined first and the extension is
 * changed on the result. Entry paths extend the base that BuildArchivePaths returns.
 */
#include "batch/output_paths.h"

#include <cstdio>

#include "platform/path.h"

namespace quenby {

namespace {

const std::string& OutputFolderOf(const BatchItem& item) {
  return item.outputFolder.empty() ? item.inputFolder : item.outputFolder;
}

// folder + separator (unless it ends with one) + name.
bool JoinFolderAndName(const std::string& folder, const std::string& name, std::string& path) {
  std::string joined = folder;
  if (!AddTrailingSeparator(joined)) return false;
  joined += name;
  if (!FitsPath(joined)) return false;
  path = std::move(joined);
  return true;
}

}  // namespace

bool BuildInputPath(const BatchItem& item, std::string& path) {
  return JoinFolderAndName(item.inputFolder, item.name, path);
}

const char* StreamExtension(OutputFormat format) {
  return format == OutputFormat::kFlac ? ".flac" : ".wav";
}

// Every kind but kOvk, kOther included, gets the stream's extension.
const char* EntryExtension(InputKind kind, OutputFormat format) {
  return kind == InputKind::kOvk ? ".ogg" : StreamExtension(format);
}

bool BuildWavPath(const BatchItem& item, std::string& path) {
  return BuildStreamPath(item, OutputFormat::kWav, path);
}

bool BuildStreamPath(const BatchItem& item, OutputFormat format, std::string& path) {
  std::string p;
  if (!JoinFolderAndName(OutputFolderOf(item), item.name, p)) return false;
  if (!RenameExtension(p, StreamExtension(format))) return false;
  path = std::move(p);
  return true;
}

bool BuildArchivePaths(const BatchItem& item, std::string& folder, std::string& entryBase) {
  std::string f;
  if (!JoinFolderAndName(OutputFolderOf(item), item.name, f)) return false;
  RemoveExtension(f);
  std::string base;
  // The name goes in whole and loses its extension afterwards: OUT and ch01.nwk give the folder
  // OUT/ch01 and the base OUT/ch01/ch01.
  if (!CombinePath(base, f, item.name)) return false;
  RemoveExtension(base);
  folder = std::move(f);
  entryBase = std::move(base);
  return true;
}

bool BuildEntryPath(std::string_view entryBase, int32_t number, std::string_view extension,
                    std::string& path) {
  char digits[16];
  // 7 gives "_007" and 1234 gives "_1234"; the longest int32_t, "_-2147483648", takes 13 bytes
  // with its NUL.
  const int n = std::snprintf(digits, sizeof digits, "_%03d", static_cast<int>(number));
  // snprintf returns the length it wanted, so a value of 16 or more means the digits were cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof digits) return false;
  std::string p(entryBase);
  p.append(digits, static_cast<size_t>(n));
  p.append(extension);
  if (!FitsPath(p)) return false;
  path = std::move(p);
  return true;
}

}  // namespace quenby
