/* Decodes an NWA file to raw PCM on standard output, as a WAV file's data chunk holds it.
 *
 *   cc decode_to_pcm.c $(pkg-config --cflags --libs quenby) -o decode_to_pcm
 *   ./decode_to_pcm voice.nwa > voice.raw
 */
#include <quenby.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.nwa > FILE.raw\n", argv[0]);
    return 2;
  }
  quenby_stream* stream = NULL;
  if (quenby_stream_open(argv[1], &stream) != QUENBY_OK) {
    fprintf(stderr, "decode_to_pcm: %s\n", quenby_error_message());
    return 1;
  }
  quenby_format format;
  quenby_stream_format(stream, &format);
  fprintf(stderr, "%d channels, %d bits, %u Hz, %.2f s\n", format.channels, format.bits,
          (unsigned)format.rate, format.duration);
  static unsigned char buffer[1 << 16];
  const size_t frame_bytes = (size_t)format.channels * (size_t)(format.bits / 8);
  int64_t frames;
  while ((frames = quenby_stream_read(stream, buffer, sizeof buffer)) > 0) {
    if (fwrite(buffer, frame_bytes, (size_t)frames, stdout) != (size_t)frames) {
      quenby_stream_free(stream);
      return 1;
    }
  }
  if (frames < 0) fprintf(stderr, "decode_to_pcm: %s\n", quenby_error_message());
  quenby_stream_free(stream);
  return frames < 0 || fflush(stdout) != 0 ? 1 : 0;
}
