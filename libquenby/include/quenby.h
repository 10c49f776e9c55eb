/* libquenby: NWA streams, NWK and OVK archives, conversion and packing, from C.
 *
 * Every function returns QUENBY_OK (0) or a negative code. Codes from -1 to -15 are the kinds of
 * failure the command line reports (quenby_kind_name gives the same names as its --json
 * output); codes from -100 on are misuses of this interface. After a failure,
 * quenby_error_message() gives the words the command line writes after "quenby: " for the same
 * fault, for the failure most recently returned on the calling thread.
 *
 * Handles are opaque. One handle may be used from several threads; each call on it holds the
 * handle's own lock. A closed handle returns QUENBY_E_CLOSED until it is freed.
 *
 * Samples are interleaved frames as in a WAV file: 16-bit little-endian signed, or 8-bit
 * unsigned. */
#ifndef QUENBY_H
#define QUENBY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(QUENBY_SHARED_BUILD)
#define QUENBY_API __declspec(dllexport)
#elif defined(__GNUC__)
#define QUENBY_API __attribute__((visibility("default")))
#else
#define QUENBY_API
#endif

#define QUENBY_VERSION_MAJOR 1
#define QUENBY_VERSION_MINOR 0
#define QUENBY_VERSION_PATCH 2
#define QUENBY_VERSION_STRING "1.0.2"
/* 10000 * major + 100 * minor + patch, for #if tests. */
#define QUENBY_VERSION_NUMBER \
  (QUENBY_VERSION_MAJOR * 10000 + QUENBY_VERSION_MINOR * 100 + QUENBY_VERSION_PATCH)

/* The version of the library the program runs with (the macros give the one it was built
 * against): "1.0.2" and 10002. */
QUENBY_API const char* quenby_version(void);
QUENBY_API int quenby_version_number(void);

enum {
  QUENBY_OK = 0,
  QUENBY_E_HEADER = -1,       /* a header field out of range */
  QUENBY_E_OFFSET_TABLE = -2, /* the block offset table is cut short or impossible */
  QUENBY_E_BLOCK = -3,        /* a block is cut short or claims too many samples */
  QUENBY_E_INDEX = -4,        /* an archive's index is cut short or not of its kind */
  QUENBY_E_ENTRY_CUT_SHORT = -5,
  QUENBY_E_INPUT_UNREADABLE = -6,
  QUENBY_E_NOT_REGULAR_FILE = -7,
  QUENBY_E_OUTPUT_CREATE = -8,
  QUENBY_E_OUTPUT_WRITE = -9,
  QUENBY_E_TEMPORARY_FILE = -10,
  QUENBY_E_PATH_TOO_LONG = -11,
  QUENBY_E_TOO_LARGE = -12,
  QUENBY_E_CONFLICT = -13,
  QUENBY_E_UNSUPPORTED = -14,
  QUENBY_E_INTERRUPTED = -15,
  /* Misuse of the interface. */
  QUENBY_E_NULL = -100,             /* a null handle or pointer */
  QUENBY_E_CLOSED = -101,           /* a handle used after its close */
  QUENBY_E_BUFFER_TOO_SMALL = -102, /* less room than one frame (or than an entry) */
  QUENBY_E_ARGUMENT = -103,         /* a value out of range */
  QUENBY_E_NO_MEMORY = -104
};

/* "header", "offset-table", ..., "interrupted" for the failure codes (the command line's
 * names), "null", "closed", "buffer-too-small", "argument", "no-memory" for the others, "ok"
 * for 0. Never null. */
QUENBY_API const char* quenby_kind_name(int code);
/* The calling thread's last failure in words ("a.nwa: block 3 of 9: ..."); "" when none. Valid
 * until the thread's next call into the library. */
QUENBY_API const char* quenby_error_message(void);

/* ---- NWA streams ---- */

typedef struct quenby_stream quenby_stream;

typedef struct quenby_format {
  int channels;         /* 1 or 2 */
  int bits;             /* bits per sample: 8 or 16 (stored streams may have others) */
  uint32_t rate;        /* frames per second */
  int level;            /* -1 stored PCM, 0..5 compressed */
  int run_length;       /* 1 when code 0 carries run lengths */
  int64_t frames;       /* frames the header gives */
  double duration;      /* seconds */
  int64_t blocks;       /* compressed blocks (0 for stored PCM) */
  int64_t block_frames; /* frames in each block but the last */
} quenby_format;

/* Opens the NWA file at `path` (UTF-8), or `size` bytes at `data` (neither copied nor owned:
 * they must stay until the stream is freed). `name` is what messages call the memory stream
 * (may be null). On success *stream is a new handle; on failure it is null. */
QUENBY_API int quenby_stream_open(const char* path, quenby_stream** stream);
QUENBY_API int quenby_stream_open_memory(const void* data, size_t size, const char* name,
                                         quenby_stream** stream);
QUENBY_API int quenby_stream_format(quenby_stream* stream, quenby_format* format);
/* Decodes the next frames into `buffer`, at most `capacity` bytes' worth (whole frames).
 * Returns the frames written (0 at the end) or a negative code. A damaged block gives first
 * every frame before it, then its failure on every later call. */
QUENBY_API int64_t quenby_stream_read(quenby_stream* stream, void* buffer, size_t capacity);

/* The same frames as quenby_stream_read, for reading much of a stream at once: blocks are
 * decoded several side by side on up to `threads` threads (0: one per processor), each batch
 * of blocks read at once; memory grows by one batch of input (at most 16 MiB) for the call. */
QUENBY_API int64_t quenby_stream_read_many(quenby_stream* stream, void* buffer, size_t capacity,
                                           int threads);

typedef struct quenby_seek_info {
  int64_t frame;               /* where the next read begins */
  int64_t block;               /* the block holding it (-1: stored PCM, or the end) */
  int64_t first_decoded_block; /* the block decoding started from (-1: none decoded) */
} quenby_seek_info;

/* Moves to `frame` (beyond the end: the end). It decodes from the block holding the frame, or,
 * where that block's codes run on into bytes earlier blocks left, from the first block, so that
 * the frames read are exactly those of a read from the start; `info` (may be null) says which. */
QUENBY_API int quenby_stream_seek(quenby_stream* stream, int64_t frame, quenby_seek_info* info);
/* Frames read or skipped so far. */
QUENBY_API int64_t quenby_stream_tell(quenby_stream* stream);
/* Releases the file and the buffers; later calls return QUENBY_E_CLOSED. */
QUENBY_API int quenby_stream_close(quenby_stream* stream);
/* Closes (if still open) and frees the handle. Null is allowed. */
QUENBY_API void quenby_stream_free(quenby_stream* stream);

/* ---- Archives ---- */

typedef struct quenby_archive quenby_archive;

enum {
  QUENBY_ARCHIVE_BY_NAME = 0, /* .nwk or .ovk, as the command line tells them */
  QUENBY_ARCHIVE_NWK = 1,     /* entries are NWA streams */
  QUENBY_ARCHIVE_OVK = 2      /* entries are Ogg Vorbis streams */
};

typedef struct quenby_entry {
  uint32_t size;     /* bytes, from the index */
  uint32_t offset;   /* the index's offset (the reader takes the entries back to back) */
  uint32_t field[2]; /* the record's other fields: the entry's number, and in an OVK record
                        the granule position of its last page; field[1] is 0 for NWK */
} quenby_entry;

QUENBY_API int quenby_archive_open(const char* path, int kind, quenby_archive** archive);
QUENBY_API int quenby_archive_open_memory(const void* data, size_t size, int kind, const char* name,
                                          quenby_archive** archive);
/* QUENBY_ARCHIVE_NWK or QUENBY_ARCHIVE_OVK, or a negative code. */
QUENBY_API int quenby_archive_kind(quenby_archive* archive);
/* Entries in the index, or a negative code. */
QUENBY_API int64_t quenby_archive_count(quenby_archive* archive);
QUENBY_API int quenby_archive_entry(quenby_archive* archive, int64_t index, quenby_entry* entry);
/* Copies entry `index`'s bytes into `buffer` (`capacity` bytes); returns the bytes copied, or
 * QUENBY_E_BUFFER_TOO_SMALL when the entry (quenby_entry.size) does not fit. */
QUENBY_API int64_t quenby_archive_read(quenby_archive* archive, int64_t index, void* buffer,
                                       size_t capacity);
/* Opens an NWK entry as a stream of its own (it holds a copy of the entry's bytes). */
QUENBY_API int quenby_archive_open_stream(quenby_archive* archive, int64_t index,
                                          quenby_stream** stream);
QUENBY_API int quenby_archive_close(quenby_archive* archive);
QUENBY_API void quenby_archive_free(quenby_archive* archive);

/* ---- Conversion ---- */

enum { QUENBY_OUTPUT_WAV = 0, QUENBY_OUTPUT_FLAC = 1 };

typedef struct quenby_convert_options {
  const char* output_folder; /* null: beside the input */
  int threads;               /* threads one stream may use; 0 or 1: one */
  int no_clobber;            /* skip the input when all its outputs exist */
  int output_format;         /* QUENBY_OUTPUT_WAV; FLAC where the build has it */
} quenby_convert_options;

typedef struct quenby_convert_result {
  int converted;   /* 1 when converted, 0 when skipped (not a sound file, or no-clobber) */
  int64_t outputs; /* files written */
} quenby_convert_result;

/* Sets the defaults. */
QUENBY_API void quenby_convert_options_init(quenby_convert_options* options);
/* Converts one .nwa, .nwk or .ovk file as the command line does: every output staged beside its
 * final name and renamed when complete. `options` and `result` may be null. */
QUENBY_API int quenby_convert(const char* input, const quenby_convert_options* options,
                              quenby_convert_result* result);
/* 1 when the build converts to FLAC, else 0. */
QUENBY_API int quenby_has_flac(void);

/* ---- Packing ---- */

typedef struct quenby_pack_options {
  int channels; /* 1 or 2 */
  int bits;     /* 8 or 16 */
  uint32_t rate;
  int level;             /* -1 stores the PCM, 0..5 compress (default 2) */
  int run_length;        /* default 1 */
  uint32_t block_frames; /* default 8192 */
  int effort;            /* 0..9, default 2 */
} quenby_pack_options;

QUENBY_API void quenby_pack_options_init(quenby_pack_options* options);
/* Encodes `bytes` bytes of PCM (whole frames) as an NWA stream. *stream receives a buffer that
 * quenby_free releases, *stream_size its size. */
QUENBY_API int quenby_pack(const void* pcm, size_t bytes, const quenby_pack_options* options,
                           void** stream, size_t* stream_size);
/* The same, written to `path` (staged beside it and renamed when complete). */
QUENBY_API int quenby_pack_file(const char* path, const void* pcm, size_t bytes,
                                const quenby_pack_options* options);
QUENBY_API void quenby_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif /* QUENBY_H */
