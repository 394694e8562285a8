#include "files/save_samples.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/error_dialog.h"
#include "core/file_access.h"
#include "core/progress.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/program.h"
#include "dsp/noise.h"
#include "engine/stdout_queue.h"
#include "engine/engine_hooks.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"
#include "files/audio_file.h"
#include "files/file_hooks.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

namespace {

constexpr int save_block_frames = 65536;
// The RIFF length field holds 36 + data bytes in 32 bits.
constexpr long long wave_data_max = 0xffffffffLL - 36;

save_step_fn save_step_hook = nullptr;

void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, unsigned long long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

long write_all(int fd, const void* buffer, std::size_t n) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

// After a save that ended early, the RIFF and data lengths say what the
// file holds. False with errno when they could not be written.
bool fix_wave_lengths(int fd, long long data_bytes) {
  unsigned char n[4];
  put32(n, static_cast<unsigned long long>(36 + data_bytes));
  if (::pwrite(fd, n, 4, 4) != 4) return false;
  put32(n, static_cast<unsigned long long>(data_bytes));
  return ::pwrite(fd, n, 4, 40) == 4;
}

// Renames a complete save over its target. A save stopped early keeps a
// header that matches what it holds and takes the name only when no file
// has it: a partial file never replaces an existing one.
int finish_saved_file(file_replacement& replacement, const char* path, long long written, long long frames,
                      int channels) {
  const bool stopped = written < frames;
  int e = 0;
  if (stopped && !fix_wave_lengths(replacement.fd, written * channels * 2)) e = errno;
  if (e == 0 && !(stopped ? commit_replacement_as_new(replacement) : commit_replacement(replacement))) e = errno;
  if (e == 0) return 1;
  if (stopped && e == EEXIST)
    error("The save was stopped; the file is unchanged:", path);
  else
    error(std::strerror(e), path);
  return -1;
}

void report_paste_failure(const char* why) { error("cannot paste to standard output:", why); }

// One block interleaved, dithered, rounded and clipped.
int16_t block_samples[save_block_frames * input_mapping_max];

}  // namespace

void set_save_step_hook(save_step_fn hook) { save_step_hook = hook; }

int write_wave_header(int fd, int channels, double rate, int bytes_per_sample, long long frames) {
  unsigned char h[44];
  const long long data = static_cast<long long>(channels) * frames * bytes_per_sample;
  const long long r = std::llround(static_cast<float>(rate));
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<unsigned long long>(36 + data));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, static_cast<unsigned>(channels));
  put32(h + 24, static_cast<unsigned long long>(r));
  put32(h + 28, static_cast<unsigned long long>(r * channels * bytes_per_sample));
  put16(h + 32, static_cast<unsigned>(channels * bytes_per_sample));
  put16(h + 34, static_cast<unsigned>(bytes_per_sample * 8));
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<unsigned long long>(data));
  return write_all(fd, h, sizeof h) == static_cast<long>(sizeof h) ? 1 : -1;
}

int save_sample_range(const char* path, int one_end, int other_end) {
  if (one_end == -1 || other_end == -1 || one_end == other_end) return -1;
  if (engine_hooks.progress_operation_active()) return -1;
  const int older = one_end > other_end ? one_end : other_end;
  const int newer = one_end > other_end ? other_end : one_end;
  const long long frames = static_cast<long long>(older) - newer;

  int mappings[input_mapping_max];
  int channels = 0;
  for (int m = 0; m < input_mapping_max; ++m)
    if (input_mappings[m].enabled) mappings[channels++] = m;
  if (channels == 0) return -1;
  if (frames * channels * 2 > wave_data_max) {
    error("The range is too long for a WAVE file:", path != nullptr ? path : "standard output");
    return -1;
  }

  // A file is written under a temporary name beside the target and renamed
  // over it once whole: a failed save leaves the old file as it was.
  file_replacement replacement;
  int fd = -1;
  if (path != nullptr) {
    if (!begin_replacement(path, replacement)) {
      const int e = errno;
      if (replacement.no_temporary_in.empty())
        error(named_file_error_text(e), path);
      else
        error(replacement_error_text(replacement, path, e).c_str(), nullptr);
      return -1;
    }
    fd = replacement.fd;
  } else {
    if (!stdout_on) return -1;
    if (stdout_closed()) {
      report_paste_failure("it is closed");
      return -1;
    }
    fd = STDOUT_FILENO;
  }

  busy_scope busy;
  set_busy_cursor(1);
  int result = 1;
  if (path != nullptr && write_wave_header(fd, channels, sample_rate, 2, frames) != 1) {
    error(std::strerror(errno), path);
    result = -1;
  }
  open_progress_bar(path != nullptr ? "save file" : "paste stdout");
  const long long total = frames < save_block_frames ? save_block_frames : frames;
  const long long per_step = progress_set_total(total > INT_MAX ? INT_MAX : static_cast<int>(total), 0);
  long long next_step = per_step;
  long long written = 0;
  bool first = true;
  while (result == 1 && written < frames) {
    const int n = static_cast<int>(frames - written < save_block_frames ? frames - written : save_block_frames);
    // The block's newer end, as a ring position.
    const long long end = static_cast<long long>(sample_rings.ring_write_pos) - older + written + n;
    fetch_all_channels(static_cast<int>(end), n, {.prime = first});
    first = false;
    for (int c = 0; c < channels; ++c) {
      const float* source = fetched_window(mappings[c], 0);
      int16_t* out = block_samples + c;
      for (int i = 0; i < n; ++i, out += channels) *out = source != nullptr ? dither_to_16(source[i]) : 0;
    }
    file_hooks.samples_saved(block_samples, n, channels);
    const std::size_t bytes = static_cast<std::size_t>(n) * channels * 2;
    if (path == nullptr) {
      // A paste waits for standard output's reader with the interface
      // running; Stop or Quit give up, a reader gone is said.
      const stdout_put put = stdout_queue_put_waiting(block_samples, bytes);
      if (put == stdout_put::failed)
        report_paste_failure(std::strerror(stdout_queue.error != 0 ? stdout_queue.error : EIO));
      if (put != stdout_put::queued) {
        result = -1;
        break;
      }
    } else if (write_all(fd, block_samples, bytes) != static_cast<long>(bytes)) {
      error(std::strerror(errno != 0 ? errno : EIO), path);
      result = -1;
      break;
    }
    written += n;
    if (save_step_hook != nullptr && save_step_hook(written) != 0) break;
    if (written >= next_step) {
      next_step = written + per_step;
      if (progress_update(written) != 0) break;
    }
  }
  progress_close();
  if (path != nullptr && result == 1) result = finish_saved_file(replacement, path, written, frames, channels);
  else if (path == nullptr && result == -1 && (quit_requested || stdout_queue.failed) &&
           written + save_block_frames < frames)
    // A paste cut short by Quit or by a reader gone: the blocks never offered
    // were meant for standard output too (the one refused is counted).
    stdout_queue.bytes_lost += (frames - written - save_block_frames) * channels * 2;
  file_hooks.save_ended();
  set_busy_cursor(0);
  return result;
}

int paste_selection_to_stdout() {
  if (!paused || !stdout_on) return 0;
  int start = -1, end = -1;
  int data_start, data_end;
  get_data_range(&data_start, &data_end);
  if (get_selection(&start, &end) != 1 || start == end) {
    start = data_start;
    end = data_end;
  }
  // The whole data ends with a transform length of zeros the file does not
  // have.
  if (start == data_start && end == data_end && input_kind == input_kind_file) start += sample_rings.load_fft_size;
  return save_sample_range(nullptr, start, end);
}
