#include "nwa/sample_output.h"

#include "nwa/convert.h"
#include "nwa/sample_sink.h"
#include "nwa/stored_pcm.h"
#include "nwa/wav_header.h"
#include "platform/file.h"
#ifdef QUENBY_HAVE_FLAC
#include "nwa/flac_writer.h"
#endif

namespace quenby {

namespace {

Failure WriteSamples(SampleSink& sink, File& input, const NwaHeader& header, int64_t inputSize,
                     const ConversionOptions& options) {
  if (header.compressionLevel == -1) {
    return CopyStoredPcm(sink, input, header.dataSize, inputSize);
  }
  return DecodeNwaStream(sink, input, header, inputSize, options);
}

}  // namespace

bool OutputFormatAvailable(OutputFormat format) {
#ifdef QUENBY_HAVE_FLAC
  (void)format;
  return true;
#else
  return format == OutputFormat::kWav;
#endif
}

Failure CheckOutputFormat(const NwaHeader& header, const ConversionOptions& options) {
  if (options.format == OutputFormat::kWav) return {};
#ifdef QUENBY_HAVE_FLAC
  return CheckFlacHeader(header);
#else
  (void)header;
  return MakeFailure(FailureKind::kUnsupported, "", "this build of Quenby has no FLAC output");
#endif
}

Failure WriteConvertedStream(File& output, File& input, const NwaHeader& header, int64_t inputSize,
                             const ConversionOptions& options, const OutputTags& tags) {
  if (Failure f = CheckOutputFormat(header, options)) return f;
#ifdef QUENBY_HAVE_FLAC
  if (options.format == OutputFormat::kFlac) {
    FlacWriter flac;
    if (Failure f = flac.Start(output, header, options.flacLevel, tags)) return f;
    Failure failure = WriteSamples(flac, input, header, inputSize, options);
    // Completed also after a failure: a kept output then holds the samples decoded so far, as
    // the WAV file would. A failure of the encoder itself comes first only when the samples
    // went through (a write that failed was reported through the sink already).
    Failure finished = flac.Finish();
    return failure ? failure : finished;
  }
#endif
  (void)tags;
  const WavHeader wav = BuildWavHeader(header);
  if (!output.Write(wav.bytes.data(), wav.bytes.size())) {
    return MakeFailure(FailureKind::kOutputWrite, "", "cannot write the WAV header",
                       output.LastError());
  }
  FileSink sink(output);
  return WriteSamples(sink, input, header, inputSize, options);
}

}  // namespace quenby
