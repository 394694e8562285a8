// Loading a sample file: identification and sizing first (the caller then
// pauses the transport and fits the window), then decoding into the rings
// while the spectrogram lines whose samples have arrived are computed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "core/applied_options.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "core/clock.h"
#include "core/debug.h"
#include "core/error_dialog.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/views.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"
#include "files/audio_file.h"
#include "files/decoder_prefetch.h"
#include "files/file_hooks.h"
#include "files/file_info.h"
#include "files/raw_params.h"
#include "core/input_channels.h"
#include "core/machine.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"
#include "engine/stream_settings.h"

namespace {

int loading = 0;
constexpr int first_line_threshold = 65536;
// The ring layout needs the frames, two transforms, the padding and the
// margin within an int.
constexpr long long frames_max = 2000000000LL;
// Samples an MPEG decoder cuts from what the frames hold (encoder delay
// and padding): four frames at most.
constexpr long long mpeg_trim_allowance = 4 * 1152;

load_step_fn load_step_hook = nullptr;

// Milliseconds since the process started (from its start time in clock
// ticks since boot, so the origin is good to a tick; differences are exact).
double ms_since_start() {
  static double start_ms = -1;
  if (start_ms < 0) {
    start_ms = 0;
    if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
      char text[1024];
      const size_t n = std::fread(text, 1, sizeof text - 1, stat);
      std::fclose(stat);
      text[n] = '\0';
      // Field 22, counted after the command's closing parenthesis (field 2).
      const char* p = std::strrchr(text, ')');
      unsigned long long ticks = 0;
      for (int field = 2; p != nullptr && field < 22; ++field) p = std::strchr(p + 1, ' ');
      if (p != nullptr && std::sscanf(p + 1, "%llu", &ticks) == 1)
        start_ms = 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return 1000.0 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec) - start_ms;
}

// "-debug": the moments a load passes from one phase to the next, to see
// where its time goes (waiting on the server, decoding, line work).
void trace_load_phase(const char* phase) {
  if (spectro_debug()) std::fprintf(stderr, "load phase %-14s %9.1f ms\n", phase, ms_since_start());
}

bool first_lines_traced = false;

long long load_line_step(long long frame) {
  if (!first_lines_traced) {
    first_lines_traced = true;
    trace_load_phase("first lines");
    // The decoder has made its thread and buffers by now.
    start_ring_population();
  }
  if (load_step_hook != nullptr) load_step_hook(frame);
  int f = frame > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(frame);
  return complete_loaded_lines(f);
}

void publish_file_description(audio_file& /*file*/) { engine_hooks.update_title(); }

}  // namespace

void apply_file_scale(const audio_file& f) {
  if (!geometry.psd_units) return;
  // The file's own factor, or the "-scaleby" value, which a file never
  // changes: the next file without a scale of its own gets the option's.
  if (f.scale_known && f.normalization != -2)
    set_scale_factor(static_cast<float>(f.scale));
  else
    set_scale_factor(scale_factor.option_value);
  // The levels read in PSD units depend on the factor: the window's gain
  // calibration and spectrum scaling are rebuilt with it, then the level
  // displays follow.
  drain_pipeline();
  rebuild_window(geometry.transform_size);
  file_hooks.levels_changed();
}

file_hooks_record file_hooks;

int audio_file_loading() { return loading; }

void set_load_step_hook(load_step_fn hook) { load_step_hook = hook; }

float set_file_sample_rate(double rate) {
  if (rate < 0) rate = 0;
  const double old = sample_rate;
  sample_rate = rate;
  spectrum_rate = geometry.complex_spectrum ? 2 * rate : rate;
  update_bin_width();
  update_ms_per_sample();
  file_hooks.rate_changed(rate);
  return rate > 0 ? static_cast<float>(old / rate) : 1.0f;
}

long long zero_fill_channels(int16_t** channels, int count, long long n) {
  if (n <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    std::memset(channels[i], 0, static_cast<size_t>(n) * sizeof(int16_t));
    channels[i] += n;
  }
  return n;
}

int prepare_audio_file_load(char* command, audio_file& f) {
  // A load while another load or a pumping loop runs would free the rings
  // under it.
  if (loading || busy_depth() > 0) return -1;
  if (command != nullptr) command[0] = '\0';
  f.path = current_file_path;
  f.command = command;
  f.track_count = 0;
  set_busy_cursor(1);
  // New data: its samples get times from a fresh epoch.
  epoch_rebase(record_epoch, recording);

  trace_load_phase("start");
  if (open_audio_file(f) != 1) {
    set_busy_cursor(0);
    allocate_buffers(ring_action::reallocate, history_mode::budget, 0);
    file_hooks.open_failed();
    // The file info shows what the readers made of the header (a rejected
    // codec named as unsupported), not "no file".
    set_file_info(f);
    publish_file_description(f);
    return -1;
  }
  trace_load_phase("opened");
  // An external decoder goes on decoding while the history and the rings
  // are sized, up to about what the file is expected to give.
  start_decoder_prefetch(f, f.data_bytes + (1 << 20));
  if (f.encoding == encoding_alaw) build_alaw_table(companding_table);
  // The description keeps the file's own channel count.
  const int file_channels = f.channels;
  if (f.encoding == encoding_ulaw) build_ulaw_table(companding_table);

  const long long megabytes = f.data_bytes / 1048576;
  if (megabytes > physical_memory) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%lldMB is larger than physical RAM.  Now clamping at %d MB", megabytes,
                  physical_memory);
    error("A sample buffer of", detail);
    f.data_bytes = static_cast<long long>(physical_memory) * 1048576;
  }

  if (f.channels < 1) f.channels = 1;
  if (f.channels > 32768) f.channels = 32768;
  int loaded = f.channels;
  if (loaded > input_channel_max) loaded = input_channel_max;
  if (loaded > input_mapping_count) loaded = input_mapping_count;
  if (loaded < 1) loaded = 1;
  if (loaded != f.channels) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%d channels. This is too many. Now clamping at %d channels.", f.channels,
                  loaded);
    error("The file has", detail);
  }
  f.channels_loaded = loaded;
  stream_channel_count = loaded;
  file_hooks.channels_loaded(loaded);

  const float ratio = set_file_sample_rate(f.rate);
  {
    // The duration is read at the file's rate.
    const long long bytes = static_cast<long long>(f.channels) * (f.bytes_per_sample > 0 ? f.bytes_per_sample : 1);
    audio_file_fields described = f;
    described.channels = file_channels;
    described.frames = f.data_bytes / bytes;
    set_file_info(described);
  }
  file_hooks.switch_to_file_input();
  file_hooks.frequency_range_moved(ratio);

  const long long frame_bytes = static_cast<long long>(f.channels) * (f.bytes_per_sample > 0 ? f.bytes_per_sample : 1);
  f.frames = f.data_bytes / frame_bytes;
  if (f.frames < 1) f.frames = 1;
  if (f.frames > frames_max) f.frames = frames_max;

  sample_rings.ring_size = static_cast<int>(f.frames + 2LL * geometry.transform_size);
  if (allocate_buffers(ring_action::reallocate, history_mode::file, 0) == -1) {
    set_busy_cursor(0);
    close_audio_file(f);
    return -1;
  }
  sample_rings.load_fft_size = geometry.transform_size;
  trace_load_phase("sized");
  publish_file_description(f);
  int w = sample_rings.ring_size - ring_margin_samples;
  if (geometry.slide_size > 1) w -= w % geometry.slide_size;
  sample_rings.ring_write_pos = w > 0 ? w : 0;
  // Nothing of the file is in the rings yet: the rows of the file show no
  // data until the decoder publishes their samples.
  hold_ring_samples(geometry.transform_size);
  loading = 1;
  return 1;
}

namespace {

// The history sizing keeps at most 32767 lines: a longer file is shown
// only in part, and the user must know that and how to see the rest.
void report_partial_load(const audio_file& f, long long shown) {
  const long long frame_bytes = static_cast<long long>(f.channels) * (f.bytes_per_sample > 0 ? f.bytes_per_sample : 1);
  report_partial_history(shown, std::max(f.frames, f.data_bytes / frame_bytes));
}

}  // namespace

int read_audio_samples(audio_file& f) {
  // The event pump runs while lines are drawn: commands that would free or
  // resize the rings wait for this.
  busy_scope busy;
  apply_slide_size(1, 1);
  file_hooks.view_file_end();
  request_loaded_lines();

  int16_t* out[input_channel_max] = {};
  int count = f.channels_loaded;
  if (count > input_channel_max) count = input_channel_max;
  int rings_ready = 1;
  for (int i = 0; i < count; ++i) {
    out[i] = input_channels[i].ring;
    if (out[i] == nullptr) rings_ready = 0;
  }
  const long long start = geometry.transform_size;
  long long reached = start;
  long long end = start + f.frames;
  const long long room = static_cast<long long>(sample_rings.ring_size) - sample_rings.load_padding - start -
                         ring_margin_samples;
  if (end > room) end = room;
  if (!rings_ready || end < start) end = start;
  if (rings_ready && start <= sample_rings.ring_size) zero_fill_channels(out, count, start);

  apply_file_scale(f);
  // A new rate moves every bin's frequency: the banks and the equalization
  // curve follow it, and a custom curve waiting for this rate comes back.
  file_hooks.bins_moved();
  int status = 0;
  // The rest of the new picture is cleared before any line is drawn into
  // it; the server does it while the decoding starts.
  file_hooks.decoding_starts();
  trace_load_phase("decoding");
  if (end > start) {
    first_lines_traced = false;
    hold_ring_samples(static_cast<int>(start));
    set_frames_published_hook([](long long frame) { publish_ring_samples(frame); });
    set_line_request_hook(load_line_step, first_line_threshold);
    // The window goes on answering while a decoder keeps the samples back,
    // its rulers and scroll bars following what the events changed as the
    // main loop would have them.
    set_decode_wait_hook([] {
      process_pending_events(0);
      refresh_views();
    });
    reached = decode_samples(f, out, end, start);
    set_decode_wait_hook(nullptr);
    set_line_request_hook(nullptr, -1);
    set_frames_published_hook(nullptr);
  }
  finish_ring_population();
  trace_load_phase("decoded");
  const int used_decoder = f.decoder != decoder_none;
  status = close_audio_file(f);
  if (status != 0 && reached > start) {
    // A failed decoder's output is not trusted as samples.
    for (int i = 0; i < count; ++i) std::memset(input_channels[i].ring + start, 0, (reached - start) * sizeof(int16_t));
    reached = start;
  }
  if (quit_requested) {
    // Quit gave the load up: what the decoder still held is no fault.
  } else if (reached == start) {
    if (used_decoder)
      report_decode_problem(f);
    else
      report_empty_file(f.path);
  } else if (used_decoder && status == 0 && end == start + f.frames && reached < end) {
    // A decoder's length at open is an estimate: MPEG frames counted promise
    // a little more than it gives (the encoder's delay and padding are cut),
    // ADPCM and GSM sized from the byte rate count their block headers and
    // padding as samples. The data is what it delivered. Far less is damage
    // the user is told of.
    const long long shortfall = end - reached;
    const bool damaged = f.samples_promised > 0 ? shortfall > mpeg_trim_allowance + f.frames / 50
                                                : reached - start < (end - start) / 2;
    if (damaged) report_decode_problem(f);
    sample_rings.load_padding += static_cast<int>(shortfall);
    f.frames = reached - start;
    f.data_bytes = f.frames * f.channels * (f.bytes_per_sample > 0 ? f.bytes_per_sample : 1);
    audio_file_fields described = f;
    set_file_info(described);
  } else if (used_decoder && reached - start < (end - start) / 2) {
    // Far fewer samples than the header promised: damaged frames the
    // decoder skipped. What it gave is shown, and the user told. (Half, as
    // a variable bit rate makes the promise only an estimate.)
    report_decode_problem(f);
  }
  if (rings_ready) {
    for (int i = 0; i < count; ++i) file_hooks.samples_loaded(input_channels[i].ring, static_cast<int>(reached), i);
    const long long tail = static_cast<long long>(sample_rings.ring_size) - reached - ring_margin_samples;
    for (int i = 0; i < count; ++i) out[i] = input_channels[i].ring + reached;
    zero_fill_channels(out, count, tail);
  }
  // The decoder has ended and the rest is zeros written here: all is readable.
  release_ring_samples();
  if (spectro_debug())
    std::fprintf(stderr, "read_audio_samples frames=%lld of %lld\n", reached - start, f.frames);
  if (status == 0 && reached > start && reached >= end && end < start + f.frames) report_partial_load(f, reached - start);

  complete_line_requests(-1);
  trace_load_phase("lines handed");
  file_hooks.loaded();
  set_busy_cursor(0);
  loading = 0;
  const int work = start_line_work();
  return reached == start ? -1 : work;
}
