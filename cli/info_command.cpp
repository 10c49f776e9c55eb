/*
 * Turns each input of the info verb into either a description or a failure, then prints it.
 * RunInfo walks the inputs and hands each to Describe, which picks DescribeNwa or DescribeArchive
 * by the input's kind. Both fill one Described, building the aligned text and the JSON side by
 * side, so a value added to one form usually belongs in the other too. Nothing is printed until
 * the Described is complete; RunInfo then adds the input's name and sends results to `out` and
 * reasons to `err`.
 */
#include "cli/info_command.h"

#include <cinttypes>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/sound_archive.h"
#include "cli/reading_inputs.h"
#include "cli/utf8_text.h"
#include "nwa/stream_info.h"
#include "platform/file.h"

namespace quenby::cli {

namespace {

using Json = nlohmann::ordered_json;

// Indent -1 puts the whole object on one line, which the one-object-a-line output relies on.
std::string Dump(const Json& json) {
  // The default handler throws on bytes that are no UTF-8; a file name may hold any.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One "  label   value" line; the labels are padded to one column.
void Field(std::string& text, const char* label, const std::string& value) {
  // Two spaces, a label padded to 16 and one space make 19 characters; a label of more than 28
  // would be cut off by snprintf.
  char line[32];
  std::snprintf(line, sizeof line, "  %-16s ", label);
  text += line;
  text += value;
  text += '\n';
}

std::string Num(int64_t v) { return std::to_string(v); }

// A negative size means not known, as for standard input: -1 gives "unknown", 1 gives "1 byte", 0
// gives "0 bytes".
std::string Bytes(int64_t v) { return v < 0 ? "unknown" : Num(v) + (v == 1 ? " byte" : " bytes"); }

// The first problem shares the label's line; later ones get an empty label, which Field pads so
// that they line up below it.
void Layout(std::string& text, const char* label, const std::vector<std::string>& problems) {
  if (problems.empty()) {
    Field(text, label, "sane");
    return;
  }
  Field(text, label, "not sane: " + problems[0]);
  for (size_t i = 1; i < problems.size(); ++i) Field(text, "", problems[i]);
}

Json ProblemsJson(const std::vector<std::string>& problems) {
  Json list = Json::array();
  for (const std::string& p : problems) list.push_back(p);
  return Json{{"sane", problems.empty()}, {"problems", std::move(list)}};
}

// A set `failure` means the other two members hold no description, so callers test it first.
struct Described {
  std::string text;  // the plain description
  Json json;         // the --json object, "input" and "reason" left to the caller
  Failure failure;   // why the input could not be described
};

// `size` is -1 when the length of the input is not known.
Described DescribeNwa(File& input, int64_t size) {
  Described d;
  NwaStreamInfo info;
  if (Failure f = DescribeNwaStream(input, size, info)) {
    d.failure = std::move(f);
    return d;
  }
  // The stream could be read but its header was rejected, so this becomes a failure as well and
  // none of the header's values are shown.
  if (info.headerProblem) {
    d.failure = info.headerProblem;
    d.failure.detail = "not an NWA stream: " + d.failure.detail;
    return d;
  }
  const NwaHeader& h = info.header;
  // Stored PCM has no blocks, run-length flag or stream size to show: the text leaves those lines
  // out, while the JSON keeps their keys with null so that every NWA object has the same keys.
  const bool stored = h.compressionLevel == -1;
  std::string& t = d.text;
  // Starts with a colon because RunInfo prints the input's name directly in front: "a.nwa: NWA
  // stream".
  t += ": NWA stream\n";
  Field(t, "channels", Num(h.channels));
  Field(t, "bits per sample", Num(h.bitsPerSample));
  Field(t, "sample rate", Num(h.sampleRate) + " Hz");
  Field(t, "level", stored ? "-1 (stored PCM)" : Num(h.compressionLevel));
  if (!stored) {
    Field(t, "run-length", h.useRunLength != 0 ? "yes" : "no");
    Field(t, "blocks",
          Num(h.blockCount) + " (" + Num(h.blockSamples) + " samples each, the last " +
              Num(h.lastBlockSamples) + ")");
  }
  Field(t, "samples", Num(h.sampleCount) + " (" + Num(FramesOf(h)) + " per channel)");
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f s", DurationOf(h));
  Field(t, "duration", duration);
  Field(t, "file size", Bytes(size));
  Field(t, "data size", Bytes(h.dataSize));
  if (!stored) Field(t, "stream size", Bytes(h.streamSize));
  // Layout problems are part of the description and leave `failure` unset, so they do not change
  // the exit status.
  Layout(t, stored ? "stored data" : "offset table", info.layoutProblems);

  Json& j = d.json;
  j["kind"] = "nwa";
  j["channels"] = h.channels;
  j["bitsPerSample"] = h.bitsPerSample;
  j["sampleRate"] = h.sampleRate;
  j["compressionLevel"] = h.compressionLevel;
  j["runLength"] = stored ? Json(nullptr) : Json(h.useRunLength != 0);
  j["blocks"] = stored ? Json(nullptr) : Json(h.blockCount);
  j["blockSamples"] = stored ? Json(nullptr) : Json(h.blockSamples);
  j["lastBlockSamples"] = stored ? Json(nullptr) : Json(h.lastBlockSamples);
  j["samples"] = h.sampleCount;
  j["frames"] = FramesOf(h);
  j["duration"] = DurationOf(h);
  j["fileSize"] = size < 0 ? Json(nullptr) : Json(size);
  j["dataSize"] = h.dataSize;
  j["streamSize"] = stored ? Json(nullptr) : Json(h.streamSize);
  j["layout"] = ProblemsJson(info.layoutProblems);
  return d;
}

// `nwk` must agree with Archive: it picks the titles and the JSON kind, while the row format
// follows the record type.
template <typename Archive>
Described DescribeArchive(const std::string& path, bool nwk) {
  Described d;
  Archive archive;
  if (!archive.Open(path.c_str())) {
    d.failure = archive.LastFailure();
    return d;
  }
  // Opened a second time only to learn the size; if that fails, the size stays -1 and the check
  // against the end of the file is skipped.
  File sized;
  const int64_t size = sized.Open(path.c_str(), FileMode::kReadShared) ? sized.Size() : -1;
  sized.Close();
  const auto& index = archive.Index();
  // The entries lie back to back behind the index, and all of them within the file.
  std::vector<std::string> problems;
  // The first entry belongs right behind a 4-byte field and one record per entry.
  int64_t expected = 4 + int64_t{archive.EntryCount()} * Archive::kRecordSize;
  // Each kind of problem is told once, at the first entry that shows it, so `problems` never holds
  // more than two.
  bool orderTold = false, insideTold = false;
  for (size_t i = 0; i < index.size(); ++i) {
    const int64_t offset = index[i].offset;
    // The sum is made in 64 bits: offset 4294967000 and size 1000 give 4294968000, where 32 bits
    // would wrap to 704 and hide an entry past the end.
    const int64_t end = offset + index[i].size;
    if (offset != expected && !orderTold) {
      problems.push_back("entry " + Num(static_cast<int64_t>(i)) + " is at byte " + Num(offset) +
                         ", " + Num(expected) + " expected (behind the entry before it)");
      orderTold = true;
    }
    if (size >= 0 && end > size && !insideTold) {
      problems.push_back("entry " + Num(static_cast<int64_t>(i)) + " ends at byte " + Num(end) +
                         ", past the end of the file (" + Num(size) + " bytes)");
      insideTold = true;
    }
    // An entry at byte 100 with size 50 makes 150 the place expected for the next one.
    expected = end;
  }

  const int32_t count = archive.EntryCount();
  std::string& t = d.text;
  t += std::string(nwk ? ": NWK archive, " : ": OVK archive, ") + Num(count) +
       (count == 1 ? " entry\n" : " entries\n");
  Field(t, "file size", Bytes(size));
  Layout(t, "index", problems);
  Json entries = Json::array();
  if (!index.empty()) {
    t += nwk ? "  entry        size      offset      unread\n"
             : "  entry        size      offset    unread 1    unread 2\n";
  }
  for (size_t i = 0; i < index.size(); ++i) {
    const auto& e = index[i];
    char line[96];
    Json unread = Json::array();
    // Chosen at compile time by whether the record has a member `unused`; the other branch is not
    // instantiated, so it may name members this record lacks.
    if constexpr (requires { e.unused; }) {
      std::snprintf(line, sizeof line, "  %5zu  %10" PRIu32 "  %10" PRIu32 "  0x%08" PRIX32 "\n", i,
                    e.size, e.offset, e.unused);
      unread.push_back(e.unused);
    } else {
      std::snprintf(line, sizeof line,
                    "  %5zu  %10" PRIu32 "  %10" PRIu32 "  0x%08" PRIX32 "  0x%08" PRIX32 "\n", i,
                    e.size, e.offset, e.unused1, e.unused2);
      unread.push_back(e.unused1);
      unread.push_back(e.unused2);
    }
    t += line;
    entries.push_back(Json{{"size", e.size}, {"offset", e.offset}, {"unread", std::move(unread)}});
  }
  Json& j = d.json;
  j["kind"] = nwk ? "nwk" : "ovk";
  j["fileSize"] = size < 0 ? Json(nullptr) : Json(size);
  j["entryCount"] = count;
  j["index"] = ProblemsJson(problems);
  j["entries"] = std::move(entries);
  return d;
}

// Archives are opened by path and return from the switch; only kNwa goes on to the code below it,
// which is also where standard input is handled.
Described Describe(const ReadingInput& input) {
  if (input.missing) {
    Described d;
    d.failure = input.listed;
    return d;
  }
  switch (input.kind) {
    case InputKind::kNwk: return DescribeArchive<NwkArchive>(input.path, true);
    case InputKind::kOvk: return DescribeArchive<OvkArchive>(input.path, false);
    case InputKind::kOther: {
      Described d;
      d.failure =
          MakeFailure(FailureKind::kUnsupported, input.path, "not an .nwa, .nwk or .ovk file");
      return d;
    }
    case InputKind::kNwa: break;
  }
  File file;
  const bool opened = input.standardInput ? file.OpenStandard(StandardStream::kInput)
                                          : file.Open(input.path.c_str(), FileMode::kReadShared);
  Described d;
  if (!opened) {
    d.failure = MakeFailure(FailureKind::kInputUnreadable, "", "cannot open", file.LastError());
  } else {
    d = DescribeNwa(file, input.standardInput ? -1 : file.Size());
  }
  // Failures from opening or reading the stream may carry no path; the shown name is filled in so
  // that the message says which input it is about.
  if (d.failure && d.failure.path.empty()) d.failure.path = ShownName(input);
  return d;
}

}  // namespace

// A usage error returns 2 before any input is described. After that a failed input is reported and
// the loop goes on to the next.
int RunInfo(const CliOptions& options, std::FILE* out, std::FILE* err) {
  if (const std::string error = ReadingUsageError(options); !error.empty()) {
    std::fprintf(err, "quenby: %s\n", error.c_str());
    return 2;
  }
  bool allDescribed = true;
  bool first = true;
  for (const ReadingInput& input : ReadingInputs(options)) {
    Described d = Describe(input);
    const std::string name = ShownName(input);
    if (d.failure) {
      allDescribed = false;
      std::fprintf(err, "quenby: %s\n", d.failure.Describe().c_str());
      std::fflush(err);
    }
    if (options.json) {
      Json line;
      line["input"] = PathTextToUtf8(name);
      if (d.failure) {
        line["kind"] = nullptr;
        line["reason"] = {{"kind", FailureKindName(d.failure.kind)},
                          {"message", PathTextToUtf8(d.failure.Describe())}};
      } else {
        // Copied key by key behind "input", since the ordered JSON type keeps insertion order;
        // "reason" thus comes last, null on success.
        for (auto& [key, value] : d.json.items()) line[key] = value;
        line["reason"] = nullptr;
      }
      std::fprintf(out, "%s\n", Dump(line).c_str());
    } else if (!d.failure) {
      // The blank line separates descriptions. `first` is cleared only after one was printed, so a
      // failed first input leaves no blank line at the top.
      if (!first) std::fputc('\n', out);
      std::fprintf(out, "%s%s", name.c_str(), d.text.c_str());
      first = false;
    }
    // Flushed after every input, as `err` is above, so that results and reasons appear in input
    // order when both streams go to one place.
    std::fflush(out);
  }
  // ferror also catches a write that failed earlier in the loop, so lost output, as on a full
  // disk, gives exit status 1 even when every input was described.
  const bool reported = std::fflush(out) == 0 && !std::ferror(out);
  if (!reported) std::fputs("quenby: cannot write the description to stdout\n", err);
  return allDescribed && reported ? 0 : 1;
}

}  // namespace quenby::cli
