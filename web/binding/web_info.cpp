// `info` for one input file: what its header says, and for an archive its entries, as JSON for
// the page. Read only through the core's own header parser and archive readers; nothing here
// decodes audio.
//
// NWA:     {"kind":"nwa","size":N,"header":{...}}   ("header":null when under 44 bytes)
// archive: {"kind":"nwk","size":N,"open":true,"count":N,"entries":[...],"complete":true}
//          ("ovk" likewise; each entry {"size":N,...})
// other:   {"kind":"other","size":N}

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "archive/sound_archive.h"
#include "batch/input_kind.h"
#include "nwa/byte_buffer.h"
#include "nwa/bytes.h"
#include "nwa/nwa_header.h"
#include "platform/file.h"
#include "web/binding/json_text.h"

namespace quenby::web {

namespace {

// At most this many entries are listed: a damaged index may count billions.
constexpr int32_t kMaxListedEntries = 10000;

std::string Number(int64_t v) { return std::to_string(v); }

std::string HeaderJson(const uint8_t* bytes) {
  const NwaHeader h = ParseNwaHeader(bytes);
  const bool valid = CheckNwaHeader(h);
  std::string json = "{\"valid\":";
  json += valid ? "true" : "false";
  json += ",\"channels\":" + Number(h.channels) + ",\"bits\":" + Number(h.bitsPerSample) +
          ",\"rate\":" + Number(h.sampleRate) + ",\"level\":" + Number(h.compressionLevel) +
          ",\"runLength\":" + (h.useRunLength ? std::string("true") : std::string("false")) +
          ",\"blocks\":" + Number(h.blockCount) + ",\"blockSamples\":" + Number(h.blockSamples) +
          ",\"lastBlockSamples\":" + Number(h.lastBlockSamples) +
          ",\"samples\":" + Number(h.sampleCount) + ",\"dataSize\":" + Number(h.dataSize) +
          ",\"streamSize\":" + Number(h.streamSize);
  // Duration in seconds: sampleCount counts the samples of every channel.
  if (valid && h.sampleRate != 0) {
    const double frames = static_cast<double>(h.sampleCount) / h.channels;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", frames / h.sampleRate);
    json += ",\"duration\":";
    json += text;
  }
  json += '}';
  return json;
}

// An Ogg Vorbis stream's channels and rate (from its identification header) and its length in
// samples (the granule position of its last page). Fields not found are left out.
std::string OggJson(const ByteBuffer& entry) {
  const uint8_t* p = entry.Data();
  const size_t n = entry.Size();
  std::string json;
  uint32_t rate = 0;
  // First page: 27 header bytes, the segment table, then the packet "\x01vorbis".
  if (n >= 27 && std::memcmp(p, "OggS", 4) == 0) {
    const size_t body = 27 + static_cast<size_t>(p[26]);
    if (body + 16 <= n && p[body] == 1 && std::memcmp(p + body + 1, "vorbis", 6) == 0) {
      const unsigned channels = p[body + 11];
      rate = LoadU32(p + body + 12);
      json += ",\"channels\":" + Number(channels) + ",\"rate\":" + Number(rate);
    }
  }
  // The last page: the last "OggS" whose header fits.
  for (size_t i = n >= 27 ? n - 27 + 1 : 0; i-- > 0;) {
    if (std::memcmp(p + i, "OggS", 4) != 0) continue;
    const uint64_t granule = static_cast<uint64_t>(LoadU32(p + i + 6)) |
                             (static_cast<uint64_t>(LoadU32(p + i + 10)) << 32);
    if (rate != 0 && granule < (uint64_t{1} << 53)) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", static_cast<double>(granule) / rate);
      json += ",\"duration\":";
      json += text;
    }
    break;
  }
  return json;
}

template <typename Archive>
std::string ArchiveJson(const char* path, bool nwk) {
  Archive archive;
  if (!archive.Open(path)) return ",\"open\":false";
  std::string json = ",\"open\":true,\"count\":" + Number(archive.EntryCount()) + ",\"entries\":[";
  ByteBuffer entry;
  int32_t listed = 0;
  bool complete = true;
  for (; listed < archive.EntryCount(); ++listed) {
    if (listed == kMaxListedEntries) break;
    if (!archive.ReadNext(entry)) {
      complete = false;  // the archive ends before its index does
      break;
    }
    if (listed) json += ',';
    json += "{\"size\":" + Number(static_cast<int64_t>(entry.Size()));
    if (nwk) {
      json += ",\"header\":";
      json += entry.Size() >= static_cast<size_t>(kNwaHeaderSize) ? HeaderJson(entry.Data())
                                                                  : std::string("null");
    } else {
      json += OggJson(entry);
    }
    json += '}';
  }
  json += "],\"complete\":";
  json += complete ? "true" : "false";
  return json;
}

std::string InfoJson(const char* path, const char* name) {
  File file;
  if (!file.Open(path, FileMode::kReadShared)) return "{\"kind\":\"unreadable\"}";
  const int64_t size = file.Size();
  const InputKind kind = KindOf(name);
  std::string json = "{\"kind\":";
  switch (kind) {
    case InputKind::kNwa: json += "\"nwa\""; break;
    case InputKind::kNwk: json += "\"nwk\""; break;
    case InputKind::kOvk: json += "\"ovk\""; break;
    case InputKind::kOther: json += "\"other\""; break;
  }
  json += ",\"size\":" + Number(size);
  if (kind == InputKind::kNwa) {
    uint8_t header[kNwaHeaderSize];
    json += ",\"header\":";
    json += file.ReadExact(header, sizeof header) ? HeaderJson(header) : std::string("null");
  }
  file.Close();
  if (kind == InputKind::kNwk) json += ArchiveJson<NwkArchive>(path, true);
  if (kind == InputKind::kOvk) json += ArchiveJson<OvkArchive>(path, false);
  json += '}';
  return json;
}

}  // namespace

}  // namespace quenby::web

extern "C" {

// `path` is where the file lies, `name` its own name (whose extension gives its kind). The text
// stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quenby_web_info(const char* path, const char* name) {
  static std::string json;
  try {
    json = quenby::web::InfoJson(path, name);
  } catch (const std::bad_alloc&) {
    json = "{\"error\":\"memory\"}";
  }
  return json.c_str();
}

}  // extern "C"
