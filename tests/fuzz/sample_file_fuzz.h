// The body shared by the sample-file fuzz targets: any bytes go through
// identification, a container reader and the decoders, read from memory (no
// decoder is ever started), under a name that picks the extension fallback.
// A clear error or bounded samples at a sound rate, never a crash, a hang, a
// runaway allocation or a descriptor left open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/error_dialog.h"
#include "core/rate_bounds.h"
#include "dsp/noise.h"
#include "engine/stream_settings.h"
#include "files/audio_file.h"

namespace sample_file_fuzz {

inline void quiet(const char*, void*) {}

template <std::size_t N>
int run(const std::uint8_t* data, std::size_t size, const char* const (&names)[N]) {
  static int null_fd = -1;
  if (null_fd < 0) {
    null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) std::abort();
    noise_init();
    set_error_hook(quiet, nullptr);
  }
  static char command[decoder_command_size];
  audio_file f;
  f.path = names[size % N];
  f.command = command;
  // The error report also goes to standard error: silence it around the
  // reading only, so the fuzzer's own reports still show.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(null_fd, 2);
  if (open_audio_bytes(f, std::span<const unsigned char>(data, size)) == 1) {
    // An opened file's rate is one the time and rate arithmetic holds.
    if (!sound_rate(f.rate)) std::abort();
    if (f.encoding == encoding_alaw) build_alaw_table(companding_table);
    if (f.encoding == encoding_ulaw) build_ulaw_table(companding_table);
    static int16_t rings[17][4096 + 8];
    int16_t* out[17];
    f.channels_loaded = f.channels < 17 ? f.channels : 17;
    for (int i = 0; i < 17; ++i) out[i] = rings[i];
    const long long reached = decode_samples(f, out, 4096, 0);
    if (reached < 0 || reached > 4096) std::abort();
    close_audio_file(f);
  }
  dup2(saved, 2);
  close(saved);
  if (f.fd != -1 || f.child != -1 || f.stream != nullptr) std::abort();
  return 0;
}

}  // namespace sample_file_fuzz
