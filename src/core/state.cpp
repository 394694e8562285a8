/*
 * Defines the shared state declared in core/state.h with its start values, and the helpers that
 * keep derived fields consistent. The run-mode setters keep the three flags matching run_mode,
 * set_current_file_path keeps the base-name pointer inside the path buffer, and the rate helpers
 * recompute milliseconds per sample and the decimals shown for frequencies. reset_shared_state
 * puts all of it back to these start values.
 */
#include "core/state.h"

#include <cstdlib>
#include <cstring>

#include "core/display_handles.h"

int run_mode = run_mode_pause;
int paused = 1;
int recording = 0;
int playing = 0;
int input_kind = input_kind_devices;
int live_slide_size = 0;

double sample_rate = 0.0;
double spectrum_rate = -1.0;
double rate_calibration = 1.0;
double ms_per_sample = 0.0;
double hz_per_bin = 0.0;
double bins_per_hz = 0.0;
double frequency_offset = 0.0;
float base_frequency = 0.0f;
int frequency_offset_zero = 1;
int frequency_digits = 0;

XtAppContext app_context = nullptr;
Widget app_shell = nullptr;
Widget top_window = nullptr;
Display* the_display = nullptr;
Display* probe_display = nullptr;
const char* display_name = nullptr;
int screen_number = 0;
Window root_window = 0;
int screen_width = 0;
int screen_height = 0;
int wm_border_width = 0;
int wm_border_height = 0;
Visual* app_visual = nullptr;
Colormap app_colormap = 0;
int app_depth = 0;
int visual_class = 0;
int backing_store = 0;
int processor_total = 1;
int physical_memory = 0;
int root_window_mode = 0;

Widget shell_table[shell_slot_count] = {};

bool window_built(shell_slot slot) { return shell_table[slot] != nullptr; }

int stdin_on = 0;
int stdout_on = 0;
int in_channels = 1;
int out_channels = 2;
int self_resize = 1;

char current_file_path[file_path_size] = {};
const char* current_file_name = current_file_path;

input_channel input_channels[input_channel_max];
int tone_input_on = 0;
int tone_input_channel = 0;
sample_ring_state sample_rings;

namespace {

// Every setter goes through here, so exactly one of paused, recording and playing is 1 and it
// matches run_mode.
void set_run_mode(int mode) {
  run_mode = mode;
  paused = mode == run_mode_pause;
  recording = mode == run_mode_record;
  playing = mode == run_mode_play;
}

}  // namespace

void set_run_mode_pause() { set_run_mode(run_mode_pause); }
void set_run_mode_record() { set_run_mode(run_mode_record); }
void set_run_mode_play() { set_run_mode(run_mode_play); }

void set_current_file_path(const char* path) {
  if (path == nullptr || path[0] == 0) {
    current_file_path[0] = 0;
    current_file_name = current_file_path;
    return;
  }
  // The caller may pass a pointer into the path itself (its base name).
  if (path != current_file_path) {
    // Paths longer than 1023 characters are cut; memmove rather than memcpy, because path may
    // point inside current_file_path.
    std::size_t n = strnlen(path, file_path_size - 1);
    std::memmove(current_file_path, path, n);
    current_file_path[n] = 0;
  }
  const char* slash = std::strrchr(current_file_path, '/');
  // For "/music/a.wav" the name is "a.wav"; a path without a slash is its own name.
  current_file_name = slash ? slash + 1 : current_file_path;
}

// Takes the fewest decimals allowed by the half rate, a negative offset and the top frequency f +
// h. For h = 24000 and f = 0, from_h is 2 and the others 5, giving 2; with f = 1e6 the top 1024000
// gives 1.
int frequency_digits_for(double h, double f) {
  int from_h = h < 10 ? 5 : h < 100 ? 4 : h < 1000 ? 3 : h < 1e6 ? 2 : h < 1e7 ? 1 : 0;
  int from_f = 5;
  if (f < 0) from_f = f > -100 ? 5 : f > -1000 ? 4 : f > -1e4 ? 3 : f > -1e5 ? 2 : f > -1e6 ? 1 : 0;
  int from_fh = 5;
  if (f > 0) {
    double s = f + h;
    from_fh = s < 1000 ? 5 : s < 1e4 ? 4 : s < 1e5 ? 3 : s < 1e6 ? 2 : s < 1e7 ? 1 : 0;
  }
  int d = from_h;
  if (from_f < d) d = from_f;
  if (from_fh < d) d = from_fh;
  return d;
}

void update_frequency_digits() {
  frequency_digits = frequency_digits_for(spectrum_rate / 2, frequency_offset);
}

// 48000 Hz gives about 0.0208 ms; a zero or negative rate gives 0 instead of dividing by it.
void update_ms_per_sample() { ms_per_sample = sample_rate > 0 ? 1000.0 / sample_rate : 0.0; }

void reset_shared_state() {
  set_run_mode_pause();
  input_kind = input_kind_devices;
  live_slide_size = 0;
  sample_rate = 0.0;
  spectrum_rate = -1.0;
  rate_calibration = 1.0;
  ms_per_sample = hz_per_bin = bins_per_hz = frequency_offset = 0.0;
  base_frequency = 0.0f;
  frequency_offset_zero = 1;
  frequency_digits = 0;
  for (Widget& w : shell_table) w = nullptr;
  stdin_on = stdout_on = 0;
  in_channels = 1;
  out_channels = 2;
  self_resize = 1;
  set_current_file_path(nullptr);
  // The routing gives every enabled channel its device buffer; rings may
  // point at a caller's storage and are left to their owner.
  for (input_channel& c : input_channels) {
    // free does nothing for a buffer never allocated, since it is still null; the ring pointers
    // are only cleared.
    std::free(c.device_buffer);
    c = input_channel{};
  }
  sample_rings = sample_ring_state{};
}
