// Applying the settings record at start-up.
#include "app/apply_options.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "core/controls.h"
#include "core/durations.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "audio/audio_config.h"
#include "views/sound/device_windows.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/rate_bounds.h"
#include "app/settings_file.h"
#include "core/shortcuts.h"
#include "core/sysinfo.h"
#include "core/display_settings.h"
#include "app/window_table.h"
#include "files/bit_view.h"
#include "views/files/file_dialog_windows.h"
#include "files/raw_params.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/noise.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/machine.h"
#include "core/rates.h"
#include "core/screen.h"
#include "core/applied_options.h"
#include "core/settings_paths.h"

namespace {

// Parallel to operation_names: a word's position is the operation index. apply_input_mapping
// counts on this order, since every entry from index 17 ("addition") on is refused with some
// transforms and with -quadrature.
constexpr const char* operation_words[] = {
    "none",     "invert",   "absolute", "reciprocal", "sqrt",     "square",   "cube",
    "quad",     "logarithm", "clip",    "delta",      "absdelta", "-hz",      "hilbert",
    "bits",     "reverse",  "endian",   "addition",   "subtraction", "multiplication",
    "division", "modulus",  "xor",      "magnitude",  "phase"};
// Display names for the mismatch messages, indexed by the same operation index as operation_words,
// so the two tables must keep the same length and order.
constexpr const char* operation_names[] = {
    "none", "-x",  "| x |", "1 / x", "sqrt", "x^2",  "x^3",  "x^4",       "log",
    "clip", "delta", "| delta |", "-Hz", "Hilbert", "bits", "bit reverse", "flip endian",
    "x + y", "x - y", "x * y", "x / y", "x % y", "xor", "magnitude", "phase"};
// The position is the transform index. apply_input_mapping reads these positions: 0 to 3 pair with
// spaces 0 to 8, 4 and above pair with spaces 9 and above, 6 and 7 take space 9 when corrected,
// and 2, 3 and 5 refuse operations from 17 on.
constexpr const char* transform_words[] = {
    "off", "fourier", "complexfourier", "fourierratio", "autocorrelation", "crosscorrelation",
    "bitraster", "sampleraster", "histogram"};
// Spaces 0 to 8 are the ones apply_input_mapping allows with transforms 0 to 3. Spaces 9 to 12
// ("linear" onward) are the ones it allows with transforms 4 and above.
constexpr const char* space_words[] = {
    "magnitude", "magnitude'", "magnitude''", "magnitude'''", "phase", "phasedelay",
    "groupdelay", "real", "imaginary", "linear", "logarithmic", "agclinear", "agclog"};
// The matched position is stored as spacebar_mode by apply_keys.
constexpr const char* spacebar_words[] = {"off", "stop", "recordpause", "recordplay", "playpause"};

// One "-format" word, its stdin encoding code and its bytes per sample, copied unchanged into the
// applied options.
struct format_word {
  const char* word;
  int code;
  int bytes;
};
// apply_channels compares these words without regard to case. Each word gives stdin_encoding its
// code and stdin_bytes_per_sample its byte count, for example "be16" gives 15 and 2.
constexpr format_word stdin_formats[] = {
    {"alaw", 4, 1}, {"ulaw", 5, 1},  {"s8", 8, 1},    {"u8", 9, 1},
    {"le16", 10, 2}, {"be16", 15, 2}, {"le32f", 13, 4}, {"be32f", 18, 4}};

// Record sources that "-devaudioN" names; the device layer decides what a
// device really offers.
constexpr const char* record_source_words[] = {
    "vol", "bass", "treble", "synth", "pcm", "speaker", "line", "mic", "cd", "mix",
    "pcm2", "rec", "igain", "ogain", "line1", "line2", "line3", "digital1", "digital2",
    "digital3", "phonein", "phoneout", "video", "radio", "monitor", "null", "left", "right"};

// Upper bound for "-threads" and for the thread count chosen from the processor count.
constexpr int max_threads = 32;
// Upper bound for "-pipeline" and for the default pipeline of twice the thread count.
constexpr int max_pipeline = 64;
// Upper bound of "-channels", whose lower bound is 1.
constexpr int max_stdin_channels = 9;

// Case-insensitive linear search that returns the first matching position. A null word or a word
// not in the list gives -1, which callers treat as invalid or as not given.
int word_index(const char* word, std::span<const char* const> words) {
  if (!word) return -1;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (strcasecmp(word, words[i]) == 0) return (int)i;
  return -1;
}

// A value that indexes a table or sizes something: outside its range it is
// refused with a message and the default stays.
bool in_bounds(FILE* out, const char* word, int value) {
  // A word with no settings-table row passes unchecked. Otherwise the value must lie in the row's
  // inclusive lowest to highest range, for example 5 against {0 ... 3} prints the message and
  // returns false.
  const setting_desc* d = find_setting_by_word(word);
  if (!d || (value >= d->lowest && value <= d->highest)) return true;
  std::fprintf(out, "ERROR, -%s %d is out of bounds {%d ... %d}\n", word, value, d->lowest,
               d->highest);
  return false;
}

// A value of a menu whose entries run from the setting's lowest to its
// highest value by `step`: one of those entries, or the menu would show
// another value than the one in force.
bool menu_entry_valid(FILE* out, const char* word, int value, int step) {
  // Example with lowest 0, highest 12 and step 3: the entries are 0 3 6 9 12, so 7 fails because
  // (7 - 0) % 3 is 1, and the message lists all five entries. An unknown word or a step of 0 or
  // less passes unchecked.
  const setting_desc* d = find_setting_by_word(word);
  if (!d || step <= 0 || (value >= d->lowest && value <= d->highest && (value - d->lowest) % step == 0))
    return true;
  std::fprintf(out, "ERROR, -%s %d is out of bounds {", word, value);
  for (int v = d->lowest; v <= d->highest; v += step) std::fprintf(out, v == d->lowest ? "%d" : " %d", v);
  std::fprintf(out, "}\n");
  return false;
}

// A timer or decay duration: exactly one of the menu's durations.
bool duration_valid(FILE* out, const char* word, int value) {
  // Only an exact match against duration_table passes. The refusal lists every duration in table
  // order.
  for (int d : duration_table)
    if (d == value) return true;
  std::fprintf(out, "ERROR, -%s %d is out of bounds {", word, value);
  for (std::size_t i = 0; i < std::size(duration_table); ++i)
    std::fprintf(out, i ? " %d" : "%d", duration_table[i]);
  std::fprintf(out, "}\n");
  return false;
}

// The Hz zooms of the spectro and average windows: bins per pixel column.
constexpr int hz_zoom_table[] = {1, 2, 4, 8, 16, 32, 64};
// dB zoom factors of the average window. zoom_step accepts only these exact values.
constexpr int average_db_zoom_table[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
// Amplitude zoom factors used for the histogram's H and the waveform's vertical zoom. Every value
// outside this list is refused.
constexpr int amplitude_zoom_table[] = {1,   2,   3,   4,    6,    8,    12,   16,   24,  32,
                                        48,  64,  128, 256,  512,  1024, 2048, 4096, 8192};
// The first column or bin and the vertical value of a zoom text: the bins of
// the largest transform (the average's columns, the spectro window's first
// bin), the histogram's 65536 columns, and each plot's vertical range.
constexpr int largest_first_bin = 32767;
// Index of the last of the histogram's 65536 columns, the highest X a histogram zoom text may
// give.
constexpr int histogram_last_column = 65535;
// Highest Y an average zoom text may give.
constexpr int average_vertical_range = 2048;
// Highest Y a histogram zoom text may give.
constexpr int histogram_vertical_range = 65536;

// A zoom number below the least a window takes is raised to it (W and H of
// the zoom texts), as the zoom texts have always been read.
zoom_number at_least(zoom_number n, int lowest) {
  // Only a number the text actually gave is raised. For example, a given W of 0 with lowest 1
  // becomes 1, while a number that was not given keeps given false and stays unset.
  if (n.given && n.value < lowest) n.value = lowest;
  return n;
}

// One number of a zoom text (-1: not given): outside its range it is named as
// written and the window keeps its own.
int zoom_number_in(FILE* out, const char* word, const zoom_number& n, int lowest, int highest) {
  // A number that was not given, or a value of -1, comes back as -1 silently. The refusal prints
  // the number's own text (length and pointer) rather than its value, so it matches what the user
  // wrote.
  if (!n.given || n.value == -1) return -1;
  // The cast is made only after the range check, so the value fits in an int.
  if (n.value >= lowest && n.value <= highest) return static_cast<int>(n.value);
  std::fprintf(out, "ERROR, -%s %.*s is out of bounds {%d ... %d}\n", word, n.length, n.text, lowest, highest);
  return -1;
}

// A zoom factor from its menu's table. The table has gaps, so a refusal
// names every factor the window takes, not just the ends.
template <std::size_t N>
int zoom_step(FILE* out, const char* word, const zoom_number& n, const int (&table)[N]) {
  // A number that was not given comes back as -1 with no message. Only a value found in the table
  // is returned.
  if (!n.given) return -1;
  for (int f : table)
    if (f == n.value) return f;
  std::fprintf(out, "ERROR, -%s %.*s is out of bounds {", word, n.length, n.text);
  for (std::size_t i = 0; i < N; ++i) std::fprintf(out, i ? " %d" : "%d", table[i]);
  std::fprintf(out, "}\n");
  return -1;
}

// Fields found by option word, for the settings that come in numbered families.
int int_setting(settings_record& r, const char* word) {
  // Reads an integer setting through its table row. memcpy copies from the field's raw location in
  // the record. An unknown word or a non-integer row gives -1, the same as a stored -1, so callers
  // cannot tell the two apart.
  const setting_desc* d = find_setting_by_word(word);
  if (!d || d->type != setting_type::integer) return -1;
  int v;
  std::memcpy(&v, setting_field(r, *d), sizeof v);
  return v;
}

// Returns the stored string pointer, which may itself be null when the setting was not given. An
// unknown word or a non-string row also gives null.
const char* string_setting(settings_record& r, const char* word) {
  const setting_desc* d = find_setting_by_word(word);
  if (!d || d->type != setting_type::string) return nullptr;
  char* v;
  std::memcpy(&v, setting_field(r, *d), sizeof v);
  return v;
}

// What a text read whole gives, into the placement's fields (null: not
// taken). Sizes beyond an int only come with a plot's "larger than" warning,
// which puts the default size back.
void take_geometry(const window_geometry_text& g, int* x, int* y, int* width, int* height) {
  // Sizes are clamped to 1 through INT_MAX, so a width of 0 becomes 1 and a size that overflows an
  // int becomes INT_MAX.
  const auto narrow = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 1, INT_MAX)); };
  // Position fields are written only when the text gave them, so a text with only a size leaves x
  // and y unchanged.
  if (g.has_x) *x = static_cast<int>(g.x);
  if (g.has_y) *y = static_cast<int>(g.y);
  // A size is written only when the text gave it and the caller passed a field for it. A null
  // pointer leaves the placement's size alone.
  if (g.has_width && width) *width = narrow(g.width);
  if (g.has_height && height) *height = narrow(g.height);
}

// A row's "word.geometry" text into its placement. A text that does not
// parse, or gives a size or a place X cannot hold, leaves the placement
// unset; a size larger than the average and histogram plots draw keeps their
// default size, the place given is taken. The messages name the text as
// given.
void apply_row_geometry(const window_row& row, window_placement& p, const char* word, const char* geometry,
                        bool with_size, FILE* out) {
  // Only the average and histogram rows have the oversize rule. Every other row's size is judged
  // by window_geometry_fits alone.
  const bool plot = row.kind == window_average || row.kind == window_histogram;
  const window_geometry_text g = read_window_geometry(geometry);
  // Oversized only when both width and height were given and at least one of them exceeds
  // plot_size_max.
  const bool oversized = plot && g.parsed && g.has_width && g.has_height &&
                         (g.width > plot_size_max || g.height > plot_size_max);
  // The second argument is false only for an oversized plot text, whose size is replaced by the
  // default further down.
  if (!window_geometry_fits(g, !oversized)) {
    std::fprintf(out, "WARNING, -%s %s does not parse, the placement is left unset\n", word, geometry);
    return;
  }
  // Rows saved without a size pass null for width and height, so a size in their text is ignored.
  take_geometry(g, &p.x, &p.y, with_size ? &p.width : nullptr, with_size ? &p.height : nullptr);
  // The size just taken is overwritten with the size of a default-constructed record of the same
  // kind. The x and y just taken stay.
  if (oversized) {
    std::fprintf(out, "WARNING, -%s %.*s is larger than %dx%d, the default size is kept\n", word, g.size_length,
                 g.size_text, plot_size_max, plot_size_max);
    const window_placement fresh = row.kind == window_average ? average_window_record{}.placement
                                                                : histogram_window_record{}.placement;
    p.width = fresh.width;
    p.height = fresh.height;
  }
}

// The placement settings of every window row ("word", "word.desktop",
// "word.geometry") into the placement the row names. The measurement windows
// keep theirs with the measurements (below).
void apply_window_settings(settings_record& r, FILE* out) {
  // Runs once before any row is read, so it always precedes this call's row placements.
  reset_kept_placements();
  for (const window_row& row : window_rows()) {
    // Rows with no option word, or saved with window_saving::none, have no settings to read.
    if (row.word == nullptr || row.saving == window_saving::none) continue;
    // Measurement placements come from "measurement.<kind>.geometry", which
    // apply_measurement_placements reads into the applied options.
    if (row.kind == window_measurement) continue;
    window_placement& p = *row.placement;
    // Holds the derived option words. snprintf truncates a row word too long for 64 bytes instead
    // of overflowing.
    char word[64];
    // Which settings a row has depends on its saving kind. The shown kinds get a show flag and a
    // desktop. position_size gets a desktop and a size. Any other saved kind gets only the
    // position from its geometry.
    const bool with_show = row.saving == window_saving::shown_position ||
                           row.saving == window_saving::shown_position_size;
    const bool with_desktop = with_show || row.saving == window_saving::position_size;
    const bool with_size = row.saving == window_saving::shown_position_size ||
                           row.saving == window_saving::position_size;
    if (with_show) {
      const setting_desc* d = find_setting_by_word(row.word);
      // Stays False when the row word has no boolean setting, so such a row's placement is marked
      // hidden.
      Boolean shown = False;
      if (d && d->type == setting_type::boolean) std::memcpy(&shown, setting_field(r, *d), sizeof shown);
      p.shown = shown ? 1 : 0;
    }
    if (with_desktop) {
      std::snprintf(word, sizeof word, "%s.desktop", row.word);
      // int_setting gives -1 when "word.desktop" has no integer row, so the placement's desktop
      // becomes -1.
      p.desktop = int_setting(r, word);
    }
    std::snprintf(word, sizeof word, "%s.geometry", row.word);
    const char* geometry = string_setting(r, word);
    // No geometry text leaves the placement's x, y and size as they were.
    if (geometry) apply_row_geometry(row, p, word, geometry, with_size, out);
  }
}

}  // namespace

// Two forms are read. With an 'x' anywhere in the text, "640x480+10+20" gives width 640, height
// 480, x 10 and y 20, because %d accepts the leading sign. Without one, "+10+20" gives only x and
// y. Fields are assigned up to the first item sscanf fails on. Widths and heights below the
// minimums are raised to them. A null text, x or y makes the call a no-op.
void parse_geometry(const char* text, int* x, int* y, int* width, int* height, int min_width,
                    int min_height) {
  if (!text || !x || !y) return;
  int w = 0, h = 0, px = 0, py = 0;
  if (std::strchr(text, 'x')) {
    const int n = std::sscanf(text, "%dx%d%d%d", &w, &h, &px, &py);
    if (n >= 1 && width) *width = w < min_width ? min_width : w;
    if (n >= 2 && height) *height = h < min_height ? min_height : h;
    if (n >= 3) *x = px;
    if (n >= 4) *y = py;
  } else {
    const int n = std::sscanf(text, "%d%d", &px, &py);
    if (n >= 1) *x = px;
    if (n >= 2) *y = py;
  }
}

void print_scheduling() {
  // Queries the calling process (pid 0). A failing call returns -1, which is reported as
  // SCHED_UNKNOWN.
  const int policy = sched_getscheduler(0);
  // Zero-initialised, so when sched_getparam fails the priority prints as 0.
  sched_param param{};
  sched_getparam(0, &param);
  const char* name = policy == SCHED_OTHER ? "SCHED_OTHER"
                     : policy == SCHED_FIFO ? "SCHED_FIFO"
                     : policy == SCHED_RR   ? "SCHED_RR"
                                            : "SCHED_UNKNOWN";
  std::fprintf(stderr, "scheduling policy is %s with priority %d\n", name, param.sched_priority);
}

// "-fullduplex" pairs the devices before any mixer is assigned. Slot n takes "-mixer" for n 0 or
// "-mixerN", and -1 in a slot leaves that slot's assignment unchanged.
void apply_mixer_options(const settings_record& r) {
  applied_options& a = options_applied;
  a.full_duplex = r.fullduplex ? 1 : 0;
  if (a.full_duplex) pair_audio_devices_one_to_one();
  const int mixers[8] = {r.mixer,  r.mixer1, r.mixer2, r.mixer3,
                         r.mixer4, r.mixer5, r.mixer6, r.mixer7};
  for (int n = 0; n < 8; ++n)
    if (mixers[n] != -1) {
      a.mixer_assignment[n] = mixers[n];
      assign_dsp_to_mixer(n, mixers[n]);
    }
}

// `before` is the record as the command line left it, and `after` is the record once the settings
// file has been loaded over it. Command-line values are put back over the file's values. Pause,
// play and record travel as one group, so giving any of them on the command line also clears
// whichever of the three the file had set.
void restore_command_line_settings(settings_record& after, const settings_record& before) {
  if (before.pause || before.play || before.record) {
    after.pause = before.pause;
    after.play = before.play;
    after.record = before.record;
  }
  // The transform size is put back alone. Overlap and slide size are put back as a pair, so
  // "-overlap 50" on the command line also resets a file's slidesize to the command line's value,
  // usually -1, and the two cannot conflict.
  if (before.fftsize != -1 || before.overlap != -1 || before.slidesize != -1) {
    if (before.fftsize != -1) after.fftsize = before.fftsize;
    if (before.overlap != -1 || before.slidesize != -1) {
      after.overlap = before.overlap;
      after.slidesize = before.slidesize;
    }
  }
// Each listed field is put back only when the command line gave it, that is when its value differs
// from the field's unset marker.
#define KS_PUT_BACK(field, unset) \
  if (before.field != unset) after.field = before.field;
  KS_PUT_BACK(modifier, nullptr)
  KS_PUT_BACK(memory, -1)
  KS_PUT_BACK(infrags, -1)
  KS_PUT_BACK(outfrags, -1)
  KS_PUT_BACK(fragsize, -1)
  KS_PUT_BACK(inchannels, -1)
  KS_PUT_BACK(outchannels, -1)
  KS_PUT_BACK(inconnect, nullptr)
  KS_PUT_BACK(outconnect, nullptr)
  KS_PUT_BACK(decimateby, -1)
  KS_PUT_BACK(decimategain, -1)
  KS_PUT_BACK(devaudio, nullptr)
  KS_PUT_BACK(devaudio1, nullptr)
  KS_PUT_BACK(devaudio2, nullptr)
  KS_PUT_BACK(devaudio3, nullptr)
  KS_PUT_BACK(devaudio4, nullptr)
  KS_PUT_BACK(devaudio5, nullptr)
  KS_PUT_BACK(devaudio6, nullptr)
  KS_PUT_BACK(devaudio7, nullptr)
  KS_PUT_BACK(file_average_directory, nullptr)
#undef KS_PUT_BACK
  if (before.jack) {
    // Setting outdevices to -1 is what lets apply_jack take "-outmask" as the JACK output's port
    // mask. The channel floors of 1 in and 2 out give JACK ports on both sides.
    after.jack = True;
    after.outdevices = -1;
    if (after.inchannels < 1) after.inchannels = 1;
    if (after.outchannels < 1) after.outchannels = 2;
  }
}

namespace {

// The decided start values into the records of the subsystems that own them.
void hand_over_start_values(const settings_record& r, const applied_options& a) {
  // Sound layer: input, output and the two standard streams.
  input_config.device_sample_rate = a.device_sample_rate;
  // The rate index is -1 when the device rate matched no standard rate, and in that case
  // custom_sample_rate carries it.
  input_config.rate_index = a.rate_index;
  input_config.custom_sample_rate = a.custom_sample_rate;
  input_config.decimate_by = a.decimate_by;
  input_config.decimate_log2 = a.decimate_log2;
  // A decimation gain of 0 or less leaves the sound layer's gain unset.
  if (a.decimate_gain_db > 0) set_decimate_gain_db((float)a.decimate_gain_db);
  input_config.input_fragments = a.infrags;
  input_config.downmix = a.downmix;
  output_settings.output_fragments = a.outfrags;
  output_settings.fragsize_exponent = a.fragsize_exponent;
  output_settings.overclock = a.overclock;
  output_settings.phono_needle_on = a.phono_needle;
  output_settings.output_noise_on = a.output_noise_on;
  output_settings.output_noise_level = a.output_noise_level;
  stdin_stream.enabled = stdin_on;
  stdin_stream.channels = in_channels;
  stdin_stream.encoding = a.stdin_encoding;
  stdin_stream.bytes_per_sample = a.stdin_bytes_per_sample;
  // The buffer is handed over only with stdin on. When apply_streams fails to allocate it,
  // stdin_on is 0 and nothing is handed over.
  if (stdin_on) stdin_stream.buffer = stdin_read_buffer;
  stdout_stream.enabled = stdout_on;

  // Devices.
  for (int n = 0; n < audio_device_max; ++n) {
    // State 0 disables the device and state 1 enables it, but only when the device exists. Any
    // other state leaves the device as it was.
    if (a.record_device_state[n] == 0) record_devices[n].enabled = 0;
    // The record source itself was selected when the word was checked.
    if (a.record_device_state[n] == 1 && n < record_device_count) record_devices[n].enabled = 1;
    // Channel masks of -1 were not given, so the device keeps its own mask.
    if (a.record_channel_mask[n] != -1) set_record_channel_mask(n, a.record_channel_mask[n]);
    if (a.play_channel_mask[n] != -1) set_play_channel_mask(n, a.play_channel_mask[n]);
    // Bit n of play_devices_enabled enables play device n. Clear bits do not disable a device.
    if (a.play_devices_enabled & (1 << n)) play_devices[n].enabled = 1;
  }
  tone_input_on = a.tone_is_input;
  jack_input.port_count = a.jack_in_ports;
  jack_output.port_count = a.jack_out_ports;
  // These come after the per-device loop, so JACK or stdin switching every device off overrides
  // any device the loop just enabled.
  if (a.all_record_devices_off)
    for (record_device& d : record_devices) d.enabled = 0;
  if (a.all_play_devices_off)
    for (play_device& d : play_devices) d.enabled = 0;
  jack_input.enabled = a.jack_in_on;
  jack_output.enabled = a.jack_out_on;
  // A mask of -1 means apply_jack did not decide one, and the port keeps its own mask.
  if (a.jack_in_mask != -1) jack_input.port_mask = a.jack_in_mask;
  if (a.jack_out_mask != -1) jack_output.port_mask = a.jack_out_mask;
  string_copy_n(jack_input.connect_to, a.jack_in_connect, jack_connect_name_size);
  string_copy_n(jack_output.connect_to, a.jack_out_connect, jack_connect_name_size);
  // A null "-jackd" hands over the empty string.
  string_copy_n(jack_server_name, a.jack_server ? a.jack_server : "", sizeof jack_server_name);
  set_jack_scale(a.scale_by);

  // Windows of the sound layer.
  if (r.inputdevices_desktop != -1) input_devices_set_desktop(r.inputdevices_desktop);
  if (r.inputdevices_geometry) input_devices_set_position(window_placement_of(window_input_devices).x,
                               window_placement_of(window_input_devices).y);
  if (r.outputdevices_desktop != -1) output_devices_set_desktop(r.outputdevices_desktop);
  if (r.outputdevices_geometry)
    output_devices_set_position(window_placement_of(window_output_devices).x,
                                window_placement_of(window_output_devices).y);
  if (r.tonegenerator_desktop != -1) tone_generator_set_desktop(r.tonegenerator_desktop);
  if (r.tonegenerator_geometry)
    tone_generator_set_position(window_placement_of(window_tone_generator).x,
                                window_placement_of(window_tone_generator).y);
  {
    // The play deck's desktop and position are copied whether given or not, so defaults from its
    // placement reach the deck as well.
    const window_placement& deck = window_placement_of(window_play_deck);
    play_deck_state.desktop = deck.desktop;
    play_deck_state.x = deck.x;
    play_deck_state.y = deck.y;
  }
  play_effects.notch_50 = a.notch_50;
  play_effects.notch_60 = a.notch_60;
  play_effects.keep_pitch_constant = a.keep_pitch_constant;
  play_effects.lpf_on = a.lpf_on;
  play_effects.lpf = a.lpf;
  play_effects.hpf_on = a.hpf_on;
  play_effects.hpf = a.hpf;
  play_effects.mono_mix_down = a.mono_mix_down;
  play_effects.surround_matrix = a.surround_matrix;
  play_effects.digital_gain = a.digital_gain;
  // Runs after digital_gain is stored, so it acts on the value just set.
  apply_digital_gain_setting();
  {
    tone_settings tone;
    // Copies the 16 tone values apply_measure_and_tone gathered, in that same order, into the
    // generator's settings type.
    std::memcpy(tone, a.tone_settings, sizeof tone);
    tone_apply_settings(tone);
  }
  {
    const window_placement& mapping = window_placement_of(window_input_mapping);
    input_mapping_window.shown = mapping.shown;
    input_mapping_window.desktop = mapping.desktop;
    // A coordinate of -1 was not given, so the mapping window keeps its own.
    if (mapping.x != -1) input_mapping_window.x = mapping.x;
    if (mapping.y != -1) input_mapping_window.y = mapping.y;
  }

  // Sample files.
  for (int i = 0; i < file_dialog_count; ++i) {
    file_dialogs[i].lines = a.file_lines[i];
    // A null directory leaves the dialog's own directory. The lines value is copied
    // unconditionally, so its default applies too.
    if (a.file_directory[i]) set_file_dialog_directory(file_dialogs[i], a.file_directory[i]);
  }
  file_dialogs[file_dialog_open].option_value = a.open_option_value;
  if (r.bitview_geometry) set_bit_view_position(window_placement_of(window_bit_view).x,
                          window_placement_of(window_bit_view).y);
  if (r.rawparameters_geometry) raw_params_set_position(window_placement_of(window_raw_parameters).x,
                            window_placement_of(window_raw_parameters).y);

  // Analysis windows.
  std::memcpy(average_window_state.zoom, a.average_zoom, sizeof a.average_zoom);
  average_window_state.save_raw = a.average_saveraw;
  average_window_state.save_psd = a.average_savepsd;
  average_window_state.auto_save = a.average_autosave;
  average_window_state.auto_clear = a.average_autoclear;
  average_window_state.decay = a.average_decay;
  // The workers read the destination's flag: the option sets it as the menu's toggle does.
  average_destination.decay = a.average_decay ? 1 : 0;
  average_window_state.timer = a.average_timer;
  average_window_state.last_bank = a.average_last_bank;
  average_window_state.duration = a.average_duration;
  // The shown flag comes from the histogram's placement, which apply_window_settings filled from
  // the "histogram" setting.
  histogram_window_state.shown = histogram_window_state.placement.shown;
  std::memcpy(histogram_window_state.zoom, a.histogram_zoom, sizeof a.histogram_zoom);
  histogram_window_state.histogram_decay = a.histogram_decay;
  waveform_state.windowing_overlay = a.waveform_windowing;
  waveform_state.vertical_zoom = a.waveform_vertical_zoom;
  drift_settings.beam_width = a.beam_slices;
  drift_settings.drift_rate = a.drift_rate;
  drift_settings.increment = a.increment;
  drift_settings.optimum_overlap = a.optimum_overlap;
  drift_settings.limiter = a.limiter;
  drift_settings.paste_algorithm = a.paste_algorithm;
  drift_settings.auto_drift_quality = a.auto_drift_quality;
  drift_settings.coherent_integration = a.coherent_integration;
  drift_settings.auto_drift = a.auto_drift;
  drift_settings.antialias_zoom = a.anti_alias;
  drift_settings.auto_average_paste = a.auto_average_paste;
  transform_cache.transform_cache_on = a.transform_cache;
  equalization_state.curve_type = a.equalization_type;
  equalization_window.alpha = a.equalization_alpha;
  equalization_window.level = a.equalization_level;
  for (int k = 0; k < measurement_kind_count; ++k) {
    const measurement_placement& m = a.measurements[k];
    // Only kinds whose geometry text parsed are placed. The other kinds keep the measurements' own
    // placement.
    if (m.given) measure_set_placement(k, m.desktop, m.x, m.y);
  }
  {
    measure_options values;
    std::memcpy(values, a.measure_options, sizeof values);
    measure_apply_options(values);
  }
}

}  // namespace

void decide_thread_counts(int threads, int pipeline, int processors, int& thread_count,
                          int& pipeline_size, FILE* out) {
  // A negative "-threads" means automatic. With fewer than 2 processors there is no threading (0).
  // Otherwise the thread count is the processor count capped at max_threads, so 8 processors give
  // 8 threads and 40 give 32.
  if (threads < 0) {
    thread_count = processors < 2 ? 0 : processors > max_threads ? max_threads : processors;
  } else if (threads > max_threads) {
    thread_count = max_threads;
    std::fprintf(out, "ERROR, -threads %d is greater than the maximum of %d.\n", threads,
                 max_threads);
  } else {
    // Any explicit count from 0 to max_threads is taken as given, and 0 turns threading off.
    thread_count = threads;
  }
  // Twice the thread count, capped at max_pipeline. For example 8 threads give 16 and 32 threads
  // give 64.
  const int default_pipeline = 2 * thread_count > max_pipeline ? max_pipeline : 2 * thread_count;
  if (pipeline > 0) {
    // A pipeline needs threads, so "-pipeline 4" with "-threads 0" leaves the pipeline at 0 with a
    // message.
    if (thread_count == 0) {
      pipeline_size = 0;
      std::fputs("ERROR, -pipeline requires threading to be enabled\n", out);
    } else if (pipeline > max_pipeline) {
      pipeline_size = max_pipeline;
      std::fprintf(out, "ERROR, -pipeline %d is greater than the maximum of %d.\n", pipeline,
                   max_pipeline);
    } else {
      pipeline_size = pipeline;
    }
  } else {
    // Only exactly 0 is reported. A negative pipeline, meaning not given, takes the default
    // silently.
    if (pipeline == 0) std::fputs("ERROR, -pipeline 0 is not allowed.\n", out);
    pipeline_size = default_pipeline;
  }
}

namespace {

// What every step of apply_settings works on.
struct apply_context {
  // Not const, because some steps write back into the record (apply_keys sets
  // measurement_utc_time, apply_colors clamps colour roles).
  settings_record& r;
  const apply_environment& env;
  FILE* out;
  // Refers to options_applied, which apply_settings resets before the first step, so every step
  // starts from the defaults.
  applied_options& a;
  // Only apply_start_requests fills this, and apply_settings returns it.
  start_requests result;
};

// A flag of the record that becomes 1 or 0 in the applied options
// (`inverted`: a "..._off" flag whose applied value is on by default).
struct flag_row {
  // Member pointers, so one table row names a record field and its destination in the applied
  // options.
  char settings_record::*flag;
  int applied_options::*to;
  bool inverted = false;
};

void copy_flags(apply_context& c, std::span<const flag_row> rows) {
  // The applied value is (flag != 0) XOR inverted. An inverted "..._off" row with its flag at 0
  // therefore stores 1.
  for (const flag_row& f : rows) c.a.*f.to = (c.r.*f.flag != 0) != f.inverted ? 1 : 0;
}

// A whole number whose valid range is its row of the settings table: given
// and within range it goes to its owner, else the message and the default.
struct ranged_row {
  // The settings-table word, used both to find the range and to read the value.
  const char* word;
  void (*apply)(applied_options& a, int value);
};

void apply_ranged(apply_context& c, std::span<const ranged_row> rows) {
  for (const ranged_row& row : rows) {
    const setting_desc* d = find_setting_by_word(row.word);
    const int value = int_setting(c.r, row.word);
    // A value equal to the setting's default is neither checked nor applied, so the owner keeps
    // its own value. An unknown word is skipped as well.
    if (d != nullptr && value != d->int_default && in_bounds(c.out, row.word, value))
      row.apply(c.a, value);
  }
}

// A word setting chosen from a list; an unknown word takes `fallback`.
struct word_row {
  // The option word used in the message.
  const char* word;
  char* settings_record::*text;
  std::span<const char* const> words;
  int applied_options::*to;
  // Index stored when the word is not in the list.
  int fallback;
};

// Record flags copied straight to the analysis modes in the applied options.
constexpr flag_row analysis_flags[] = {
    {&settings_record::kestrova, &applied_options::kestrova_mode},
    {&settings_record::quadrature, &applied_options::quadrature_on},
    {&settings_record::flipcomplex, &applied_options::flip_complex_on},
    {&settings_record::monet, &applied_options::monet_on},
    {&settings_record::brokentrigger, &applied_options::broken_trigger},
    {&settings_record::reversetimeaxis, &applied_options::reverse_time_axis}};

void apply_analysis_flags(apply_context& c) {
  copy_flags(c, analysis_flags);
  // Only turning PSD units on is handed over. When "-psd" is absent, the units are left as they
  // are.
  if (c.r.psd) set_psd_units(1);
  // Only one of the three modes at a time.
  if (c.a.monet_on && (c.a.kestrova_mode || c.a.quadrature_on)) {
    std::fputs("ERROR, too many options are on, disabling -monet\n", c.out);
    c.a.monet_on = 0;
  }
  if (c.a.kestrova_mode && c.a.quadrature_on) {
    std::fputs("ERROR, too many options are on, disabling -quadrature\n", c.out);
    c.a.quadrature_on = 0;
  }
}

void apply_keys(apply_context& c) {
  settings_record& r = c.r;
  applied_options& a = c.a;
  if (r.modifier) {
    // Each accepted word maps to an X modifier mask. An unknown word prints the message and keeps
    // the default mask.
    if (!strcasecmp(r.modifier, "ctrl") || !strcasecmp(r.modifier, "ctl") ||
        !strcasecmp(r.modifier, "control"))
      a.modifier_mask = ControlMask;
    else if (!strcasecmp(r.modifier, "alt"))
      a.modifier_mask = Mod1Mask;
    else if (!strcasecmp(r.modifier, "meta"))
      a.modifier_mask = Mod4Mask;
    else
      std::fprintf(c.out, "ERROR, -modifier %s is not a valid key.\n", shown_text(r.modifier).text);
  }
  if (r.spacebar) {
    const int mode = word_index(r.spacebar, spacebar_words);
    if (mode >= 0)
      a.spacebar_mode = mode;
    else
      std::fprintf(c.out, "ERROR, -spacebar %s is not a valid mode.\n", shown_text(r.spacebar).text);
  }
  if (r.utc) {
    // Only a return of 1 counts as success. The epoch is stored in the applied options, and the
    // measurements are switched to UTC time through the record.
    if (parse_utc_text(r.utc, a.epoch) == 1) {
      a.utc_fixed = 1;
      r.measurement_utc_time = True;
    } else {
      std::fprintf(c.out, "ERROR, -utc %s is not valid.\n", shown_text(r.utc).text);
    }
  }
  // Noise is on only for a level of 0 dB or below. The amplitude is 32767 * 10^(noise / 20), so 0
  // dB gives 32767 and -20 dB gives about 3276.7.
  if (r.noise <= 0) {
    a.output_noise_on = 1;
    a.output_noise_level = (float)(32767.0 * std::pow(10.0, r.noise / 20.0));
  }
  // The globals are written even when neither option was given, so they always match the applied
  // options.
  modifier_mask = a.modifier_mask;
  spacebar_mode = a.spacebar_mode;
}

// The fallbacks are operation "none", transform "fourier" (index 1) and space "magnitude".
constexpr word_row input_mapping_words[] = {
    {"operation", &settings_record::operation, operation_words, &applied_options::operation_index, 0},
    {"transform", &settings_record::transform, transform_words, &applied_options::transform_index, 1},
    {"space", &settings_record::space, space_words, &applied_options::space_index, 0}};

// Operation, transform and space, then whether they agree.
void apply_input_mapping(apply_context& c) {
  applied_options& a = c.a;
  FILE* out = c.out;
  for (const word_row& w : input_mapping_words) {
    const char* text = c.r.*w.text;
    // An option that was not given keeps the applied default, and the mismatch checks below still
    // apply to it.
    if (!text) continue;
    const int i = word_index(text, w.words);
    if (i < 0) std::fprintf(out, "ERROR, -%s %s is not a valid option.\n", w.word, shown_text(text).text);
    a.*w.to = i < 0 ? w.fallback : i;
  }
  // Transforms 4 and above need a space of 9 or more. Given a space from 0 to 8, the raster
  // transforms (6, 7) take "linear" (9) and the others take "agclinear" (11). For example
  // "-transform histogram -space phase" prints the message and ends with space 11.
  const int t = a.transform_index;
  if (t >= 4 && a.space_index <= 8) {
    // The message is printed only when "-space" was given. A default space that does not fit the
    // transform is corrected silently.
    if (c.r.space)
      std::fprintf(out, "ERROR, %s transform and %s space mismatch.\n", transform_names[t],
                   space_names[a.space_index]);
    a.space_index = (t == 6 || t == 7) ? 9 : 11;
  } else if (t <= 3 && a.space_index >= 9) {
    if (c.r.space)
      std::fprintf(out, "ERROR, %s transform and %s space mismatch.\n", transform_names[t],
                   space_names[a.space_index]);
    a.space_index = 0;
  }
  // Runs after the space correction and uses the quadrature flag settled by apply_analysis_flags,
  // one reason why that step comes first.
  if (a.operation_index >= 17) {
    if (t == 2 || t == 3 || t == 5) {
      std::fprintf(out, "ERROR, %s operation and %s transform mismatch.\n",
                   operation_names[a.operation_index], transform_names[t]);
      a.operation_index = 0;
    } else if (a.quadrature_on) {
      std::fprintf(out, "ERROR, %s operation and -quadrature mismatch.\n",
                   operation_names[a.operation_index]);
      a.operation_index = 0;
    }
  }
}

void apply_calibration(apply_context& c) {
  double ppm = 0.0;
  // Any value other than the unset marker, including NaN, counts as given on the command line and
  // is preferred over the file's calibration. With neither given, the calibration is 0 ppm.
  if (c.r.calibratesr != calibratesr_unset)  // NaN counts as given
    ppm = c.r.calibratesr;
  else if (settings_file_has_calibration)
    ppm = settings_file_calibration_ppm;
  // One check for the command line and the settings file; NaN fails both
  // comparisons.
  if (!(ppm >= calibratesr_lowest_ppm && ppm <= calibratesr_highest_ppm)) {
    std::fprintf(c.out, "ERROR, -calibratesr %f is out of bounds {%d ... %d}\n", ppm,
                 calibratesr_lowest_ppm, calibratesr_highest_ppm);
    ppm = 0.0;
  }
  // Parts per million become a rate factor, so 50 ppm gives 1.00005 and a refused value gives
  // exactly 1.
  rate_calibration = 1.0 + ppm / 1000000.0;
}

// Transform size, rate, decimation and slide: a slide given on its own is
// kept, else it follows the size, rate and decimation.
void apply_rate_and_slide(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  FILE* out = c.out;
  // An overlap or slide size given by the user is kept through the size, rate and decimation
  // changes below, and every automatic rescale is skipped.
  const bool slide_given = r.overlap != -1 || r.slidesize != -1;
  if (r.fftsize != -1) {
    if (valid_transform_size(r.fftsize)) {
      change_transform_size(r.fftsize, slide_given ? slide_follow::keep : slide_follow::rescale);
    } else {
      std::fprintf(out, "ERROR, -fftsize %d is not a valid transform size\n", r.fftsize);
    }
  }
  // 0 is no rate given. The texts were checked as given when they were read
  // (the settings file's, and the toolkit's through parse_rate_setting): the
  // message here is for a record filled otherwise.
  if (sound_rate(r.samplerate)) {
    a.rate_index = -1;
    // The last standard rate equal to the given rate sets the index. When none matches, the rate
    // becomes a custom rate.
    for (int i = 0; i < standard_rate_count; ++i)
      if ((float)standard_sample_rates[i] == r.samplerate) a.rate_index = i;
    // Reads the old device rate from the applied options, so the rescale must run before
    // device_sample_rate is overwritten.
    if (!slide_given) rescale_slide_size_float(r.samplerate, a.device_sample_rate);
    a.device_sample_rate = r.samplerate;
    if (a.rate_index < 0) a.custom_sample_rate = r.samplerate;
  } else if (r.samplerate != 0.0f) {
    std::fprintf(out, "ERROR, -samplerate %f is out of bounds {%d ... %d}\n", (double)r.samplerate,
                 lowest_sound_rate, highest_sound_rate);
  }
  apply_calibration(c);
  if (std::isfinite(r.basefrequency))
    base_frequency = r.basefrequency;
  else
    std::fprintf(out, "ERROR, -basefrequency %f is not a valid number.\n", (double)r.basefrequency);
  if (r.decimateby != -1) {
    int k = -1;
    // Only powers of two from 1 to 4096 pass, and k is the exponent, so 8 gives k 3.
    for (int i = 0; i <= 12; ++i)
      if (r.decimateby == (1 << i)) k = i;
    if (k >= 0) {
      // Scales the slide from the previous decimation to the new one before the applied value is
      // replaced.
      if (!slide_given) rescale_slide_size(a.decimate_by, r.decimateby);
      a.decimate_by = r.decimateby;
      a.decimate_log2 = k;
    } else {
      std::fprintf(out, "ERROR, -decimateby %d is not a valid decimation ratio\n", r.decimateby);
    }
  }
  if (r.decimategain > 0) a.decimate_gain_db = r.decimategain;
  // A negative downmix becomes 0 unless quadrature is on, in which case the negative value is
  // kept.
  if (r.downmix != -1) a.downmix = (r.downmix < 0 && !a.quadrature_on) ? 0 : r.downmix;
  if (r.overlap != -1) {
    // The percentage applies to the transform size as it stands after the "-fftsize" change above,
    // so size 1024 with overlap 25 gives a slide of 256.
    if (r.overlap >= 1 && r.overlap <= 100)
      set_slide_size(geometry.transform_size * r.overlap / 100);
    else
      std::fprintf(out, "ERROR, -overlap %d is out of bounds {1 ... 100}\n", r.overlap);
  }
  // A direct slide size gets the same clamp as every rescaled one.
  if (r.slidesize != -1) set_slide_size(r.slidesize);
}

// "-devaudioN", "-inmaskN", "-outmaskN" of device n.
void apply_device(apply_context& c, int n, const char* devaudio, int inmask, int outmask) {
  applied_options& a = c.a;
  FILE* out = c.out;
  if (devaudio) {
    // "off" always disables the device, even one beyond the device count.
    if (!strcasecmp(devaudio, "off")) {
      a.record_device_state[n] = 0;
    } else if (n >= c.env.record_device_count) {
      a.record_device_state[n] = 0;
      std::fprintf(out, "WARNING, the -devaudio%d device does not exist\n", n);
    } else if ((c.env.parse_record_source ? c.env.parse_record_source(n, devaudio)
                                          : word_index(devaudio, record_source_words)) < 0) {
      // An invalid source still leaves the device on, and no source is recorded for it.
      a.record_device_state[n] = 1;
      std::fprintf(out, "ERROR, -devaudio%d %s  is not a valid channel\n", n, shown_text(devaudio).text);
    } else {
      a.record_device_state[n] = 1;
      // The stored pointer refers to the settings text itself.
      a.record_source[n] = devaudio;
    }
  }
  // Masks select channels 0 mono, 1 left, 2 right, 3 stereo.
  // With "-jack", "-inmask" is the JACK input's port mask (apply_jack).
  if (inmask != -1 && !(n == 0 && c.r.jack && c.env.jack_available)) {
    if (inmask >= 0 && inmask <= 3)
      a.record_channel_mask[n] = inmask;
    else
      n == 0 ? std::fprintf(out, "ERROR, -inmask %d is out of bounds {0 ... 3}\n", inmask)
             : std::fprintf(out, "ERROR, -inmask%d %d is out of bounds {0 ... 3}\n", n, inmask);
  }
  // Any output mask other than -1 is taken for device n.
  if (outmask != -1) a.play_channel_mask[n] = outmask;
}

void apply_devices(apply_context& c) {
  const settings_record& r = c.r;
  // Mixer assignment and full-duplex pairing are decided before the device words are read.
  apply_mixer_options(r);
  const char* const devaudio[8] = {r.devaudio,  r.devaudio1, r.devaudio2, r.devaudio3,
                                   r.devaudio4, r.devaudio5, r.devaudio6, r.devaudio7};
  const int inmask[8] = {r.inmask,  r.inmask1, r.inmask2, r.inmask3,
                         r.inmask4, r.inmask5, r.inmask6, r.inmask7};
  const int outmask[8] = {r.outmask,  r.outmask1, r.outmask2, r.outmask3,
                          r.outmask4, r.outmask5, r.outmask6, r.outmask7};
  // Slot n takes "-devaudio", "-inmask" and "-outmask" for n 0, and the numbered options for the
  // others.
  for (int n = 0; n < 8; ++n) apply_device(c, n, devaudio[n], inmask[n], outmask[n]);
  c.a.tone_is_input = r.devtone ? 1 : 0;
  // Bit j of "-outdevices" enables play device j, for existing devices only and at most 8. For
  // example 5 enables devices 0 and 2 when both exist.
  if (r.outdevices > 0)
    for (int j = 0; j < c.env.play_device_count && j < 8; ++j)
      if (r.outdevices & (1 << j)) c.a.play_devices_enabled |= 1 << j;
}

// "-channels" sets both counts; without it the two counts, never both 0.
void apply_channels(apply_context& c) {
  const settings_record& r = c.r;
  if (r.channels == -1) {
    // Separate counts are checked against their settings-table ranges. A refused count keeps the
    // current global.
    if (r.inchannels != -1 && in_bounds(c.out, "inchannels", r.inchannels))
      in_channels = r.inchannels;
    if (r.outchannels != -1 && in_bounds(c.out, "outchannels", r.outchannels))
      out_channels = r.outchannels;
    // Both counts at 0 would give no audio at all, so this case returns to 1 in and 2 out. The
    // rule applies only when "-channels" was not given.
    if (in_channels == 0 && out_channels == 0) {
      in_channels = 1;
      out_channels = 2;
    }
  } else if (r.channels >= 1 && r.channels <= max_stdin_channels) {
    // "-channels" sets input and output to the same count, from 1 to max_stdin_channels.
    in_channels = out_channels = r.channels;
  } else {
    std::fprintf(c.out, "ERROR, -channels %d is out of bounds {1 ... %d}\n", r.channels,
                 max_stdin_channels);
  }
  if (r.format) {
    bool found = false;
    // The loop does not stop at a match, so with the table's distinct words the single match
    // decides the encoding.
    for (const format_word& f : stdin_formats)
      if (!strcasecmp(r.format, f.word)) {
        c.a.stdin_encoding = f.code;
        c.a.stdin_bytes_per_sample = f.bytes;
        found = true;
      }
    if (!found) std::fprintf(c.out, "ERROR, -format %s is not a valid audio format\n", shown_text(r.format).text);
  }
}

// JACK takes over the sides that have channels from the devices.
void apply_jack(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  // Port counts are set whether or not JACK is used: the input gets at least 1 port and the output
  // at least 2.
  a.jack_in_ports = in_channels < 1 ? 1 : in_channels;
  a.jack_out_ports = out_channels < 1 ? 2 : out_channels;
  // JACK replaces, on each side that has channels, the tone input and the record devices, and the
  // play devices.
  if (r.jack && c.env.jack_available) {
    if (in_channels > 0) {
      a.jack_in_on = 1;
      a.tone_is_input = 0;
      a.all_record_devices_off = 1;
      // Only ports that exist: a bit beyond the port count names none.
      if (r.inmask != -1 && r.inmask != 0) a.jack_in_mask = r.inmask & ((1 << a.jack_in_ports) - 1);
      if (a.jack_in_mask == -1) a.jack_in_mask = (1 << a.jack_in_ports) - 1;
    }
    if (out_channels > 0) {
      a.jack_out_on = 1;
      a.all_play_devices_off = 1;
      // "-outmask" is read as the JACK output mask only while "-outdevices" is -1, which
      // restore_command_line_settings ensures for a command-line "-jack".
      if (r.outdevices == -1 && r.outmask != -1 && r.outmask != 0)
        a.jack_out_mask = r.outmask & ((1 << a.jack_out_ports) - 1);
      if (a.jack_out_mask == -1) a.jack_out_mask = (1 << a.jack_out_ports) - 1;
    }
  }
  a.jack_server = r.jackd;
  // Connection names are copied through string_copy_n with a limit of 32.
  if (r.inconnect) string_copy_n(a.jack_in_connect, r.inconnect, 32);
  if (r.outconnect) string_copy_n(a.jack_out_connect, r.outconnect, 32);
  // A finite scale factor is stored in three places: the applied options, the scale factor's
  // option value, and its live value.
  if (std::isfinite(r.scaleby)) {
    a.scale_by = r.scaleby;
    scale_factor.option_value = r.scaleby;
    set_scale_factor(r.scaleby);
  } else {
    std::fprintf(c.out, "ERROR, -scaleby %f is not a valid number.\n", (double)r.scaleby);
  }
}

// Input and output fragment counts, each checked against its settings-table row and skipped when
// equal to its default.
constexpr ranged_row fragment_counts[] = {
    {"infrags", [](applied_options& a, int v) { a.infrags = v; }},
    {"outfrags", [](applied_options& a, int v) { a.outfrags = v; }}};

// The standard streams replace the live inputs; then the fragment sizes.
void apply_streams(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  if (r.stdin) {
    // stdin replaces every live input, so it runs after apply_jack and switches off the JACK input
    // it may have enabled.
    stdin_on = 1;
    a.jack_in_on = 0;
    a.tone_is_input = 0;
    a.all_record_devices_off = 1;
    if (in_channels < 1) in_channels = 1;
    // Input from stdin shows the spectro window unless the program starts iconic.
    if (!r.iconic) spectro.visible = 1;
    // The buffer is allocated only once, and with nothrow. A failed allocation turns stdin off
    // again instead of raising an exception.
    if (!stdin_read_buffer)
      stdin_read_buffer = new (std::nothrow) unsigned char[stdin_read_buffer_bytes];
    if (!stdin_read_buffer) {
      std::fputs("ERROR, stdin buffer allocation error.\n", c.out);
      stdin_on = 0;
    }
  }
  if (r.stdout) {
    stdout_on = 1;
    // With a display, standard output is put in non-blocking mode. A failing F_GETFL leaves the
    // flags unchanged.
    if (c.env.have_display) {
      const int flags = fcntl(STDOUT_FILENO, F_GETFL);
      if (flags != -1) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    }
  }
  apply_ranged(c, fragment_counts);
  if (r.fragsize != -1) {
    // Only exponents from 5 to 13 are taken. Anything else prints the message and keeps the
    // default exponent.
    if (r.fragsize <= 4)
      std::fprintf(c.out, "ERROR, fragment size must be greater than %d bits\n", 4);
    else if (r.fragsize >= 14)
      std::fprintf(c.out, "ERROR, fragment size must be less than %d bits\n", 14);
    else
      a.fragsize_exponent = r.fragsize;
  }
}

// Overclocking and the debug switches, copied straight into the applied options.
constexpr flag_row debug_flags[] = {
    {&settings_record::overclock, &applied_options::overclock},
    {&settings_record::debug, &applied_options::debug_verbose},
    {&settings_record::debugfragments, &applied_options::debug_fragments},
    {&settings_record::debugcadence, &applied_options::debug_cadence},
    {&settings_record::debugjitter, &applied_options::debug_jitter},
    {&settings_record::debugrate, &applied_options::debug_rate},
    {&settings_record::debugmeasure, &applied_options::debug_measure}};

// "-debugtimer" is given in milliseconds and stored in seconds, so 500 gives 0.5.
constexpr ranged_row display_numbers[] = {
    {"jumpstep", [](applied_options&, int v) { set_jump_step_setting(v); }},
    {"debugtimer", [](applied_options& a, int v) { a.debug_interval = v / 1000.0; }},
    {"spectrum_w_divisions", [](applied_options&, int v) { spectro.panel_height = v; }},
    {"Hz_reduction", [](applied_options&, int v) { set_reduction_mode(v); }}};

void apply_display(apply_context& c) {
  const settings_record& r = c.r;
  if (r.overlays != -1) {
    // Mappings per group take only 1, 2 or 3.
    if (r.overlays >= 1 && r.overlays <= 3)
      set_mappings_per_group(r.overlays);
    else
      std::fprintf(c.out, "ERROR, -overlays %d invalid, must be 1, 2, or 3\n", r.overlays);
  }
  // 0 or below leaves vertical sync at 0, which apply_options later replaces with the display's
  // refresh rate.
  c.a.vertical_sync = r.verticalsync > 0 ? (float)r.verticalsync : 0.0f;
  if (r.xslip > 0) spectro.xslip = r.xslip;
  if (r.nobackingstore) {
    backing_store = 0;
    spectro.copy_optimisation = 0;
  }
  // Runs after "-nobackingstore", so when both are given the copy optimisation is on while the
  // backing store stays off.
  if (r.backingstore) spectro.copy_optimisation = 1;
  if (r.nodoublebuffer) {
    spectro.double_buffering = 0;
    disable_double_buffering();
  }
  if (r.nodither) disable_dither();
  copy_flags(c, debug_flags);
  if (r.spectrogram_off) spectro.spectrogram_on = 0;
  if (r.spectrum_off) spectro.spectrum_on = 0;
  apply_ranged(c, display_numbers);
}

// Show flag, desktop and geometry of every window row.
void apply_placements(apply_context& c) { apply_window_settings(c.r, c.out); }

// Each zoom text gives W, H, X and Y. A number not given or refused leaves -1 in its slot, and the
// window keeps its own value.
void apply_zooms(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  FILE* out = c.out;
  if (r.average_zoom) {
    const zoom_text z = read_zoom_text(r.average_zoom);
    const char* word = "average.zoom";
    // For the average window, W must be a Hz zoom, H a dB zoom, X a first bin up to 32767 and Y a
    // value up to 2048.
    a.average_zoom[0] = zoom_step(out, word, at_least(z.width, 1), hz_zoom_table);
    a.average_zoom[1] = zoom_step(out, word, at_least(z.height, 1), average_db_zoom_table);
    a.average_zoom[2] = zoom_number_in(out, word, z.x, 0, largest_first_bin);
    a.average_zoom[3] = zoom_number_in(out, word, z.y, 0, average_vertical_range);
  }
  if (r.histogram_zoom) {
    // The bins are 65536 >> W: 256 at the least.
    const zoom_text z = read_zoom_text(r.histogram_zoom);
    const char* word = "histogram.zoom";
    // W is a shift from 0 to 8 on the 65536 histogram bins, so W 8 gives 256 bins.
    a.histogram_zoom[0] = zoom_number_in(out, word, at_least(z.width, 0), 0, 8);
    a.histogram_zoom[1] = zoom_step(out, word, at_least(z.height, 1), amplitude_zoom_table);
    a.histogram_zoom[2] = zoom_number_in(out, word, z.x, 0, histogram_last_column);
    a.histogram_zoom[3] = zoom_number_in(out, word, z.y, 0, histogram_vertical_range);
  }
  if (r.spectro_zoom) {
    const zoom_text z = read_zoom_text(r.spectro_zoom);
    // The spectro window's Hz scale and first bin go straight to the spectro state, and only when
    // valid.
    const int hz_scale = zoom_step(out, "spectro.zoom", at_least(z.width, 1), hz_zoom_table);
    const int first_bin = zoom_number_in(out, "spectro.zoom", z.x, 0, largest_first_bin);
    if (hz_scale >= 1) spectro.hz_scale = hz_scale;
    if (first_bin >= 0) spectro.first_bin = first_bin;
  }
  // Only the H of a waveform zoom text is read. It must be one of the amplitude zoom factors.
  if (r.waveform_zoom)
    a.waveform_vertical_zoom =
        zoom_step(out, "waveform.zoom", at_least(read_zoom_text(r.waveform_zoom).height, 1), amplitude_zoom_table);
}

void apply_measurement_placements(apply_context& c) {
  // Each measurement kind has its own "measurement.<kind>.geometry" and ".desktop" settings.
  for (int k = 0; k < measurement_kind_count; ++k) {
    char word[64];
    std::snprintf(word, sizeof word, "measurement.%s.geometry", measurement_kind_names[k]);
    const char* text = string_setting(c.r, word);
    if (!text) continue;
    const window_geometry_text g = read_window_geometry(text);
    // Sizes are checked too, but only the position is taken, because measurement placements carry
    // no size.
    if (!window_geometry_fits(g, true)) {
      std::fprintf(c.out, "WARNING, -%s %s does not parse, the placement is left unset\n", word, text);
      continue;
    }
    std::snprintf(word, sizeof word, "measurement.%s.desktop", measurement_kind_names[k]);
    measurement_placement& m = c.a.measurements[k];
    m.given = 1;
    // -1 when the kind's desktop setting has no integer row.
    m.desktop = int_setting(c.r, word);
    take_geometry(g, &m.x, &m.y, nullptr, nullptr);
  }
}

// Windowing overlay and surround matrix are on by default, so their "_off" flags are inverted.
constexpr flag_row window_flags[] = {
    {&settings_record::outputdevices_phono_needle, &applied_options::phono_needle},
    {&settings_record::waveform_windowing_off, &applied_options::waveform_windowing, true},
    {&settings_record::average_autosave, &applied_options::average_autosave},
    {&settings_record::average_autoclear, &applied_options::average_autoclear},
    {&settings_record::average_saveraw, &applied_options::average_saveraw},
    {&settings_record::average_savepsd, &applied_options::average_savepsd},
    {&settings_record::average_decay, &applied_options::average_decay},
    {&settings_record::playdeck_notch_50, &applied_options::notch_50},
    {&settings_record::playdeck_notch_60, &applied_options::notch_60},
    {&settings_record::playdeck_keep_pitch_constant, &applied_options::keep_pitch_constant},
    {&settings_record::playdeck_lpf_on, &applied_options::lpf_on},
    {&settings_record::playdeck_hpf_on, &applied_options::hpf_on},
    {&settings_record::playdeck_mono_mix_down, &applied_options::mono_mix_down},
    {&settings_record::playdeck_surround_matrix_off, &applied_options::surround_matrix, true}};

// Peak hold, the average window and the play deck.
void apply_window_options(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  // Peak hold sets peak smoothing on with no decay.
  if (r.peakhold) {
    spectro.peak_smoothing = 1;
    spectro.peak_decay = 0.0f;
  }
  copy_flags(c, window_flags);
  // Each value is taken only when in range. A refused value is reported and the default stays.
  if (in_bounds(c.out, "average.timer", r.average_timer)) a.average_timer = r.average_timer;
  if (in_bounds(c.out, "average.last_bank", r.average_last_bank))
    a.average_last_bank = r.average_last_bank;
  if (duration_valid(c.out, "average.duration", r.average_duration)) a.average_duration = r.average_duration;
  // Saving needs a bank of at least 10 seconds.
  if (a.average_autosave && a.average_duration < 10) a.average_duration = 10;
  // What the deck's sliders and gain menu can show; a refused value keeps
  // the default.
  if (in_bounds(c.out, "playdeck.lpf", r.playdeck_lpf)) a.lpf = r.playdeck_lpf;
  if (in_bounds(c.out, "playdeck.hpf", r.playdeck_hpf)) a.hpf = r.playdeck_hpf;
  if (menu_entry_valid(c.out, "playdeck.digital_gain", r.playdeck_digital_gain, playdeck_gain_step_db))
    a.digital_gain = r.playdeck_digital_gain;
}

// Index order open, save, average, equalization matches the order of the lines and directory
// arrays below.
void apply_file_dialogs(apply_context& c) {
  const settings_record& r = c.r;
  const int lines[4] = {r.file_open_lines, r.file_save_lines, r.file_average_lines,
                        r.file_equalization_lines};
  const char* const directories[4] = {r.file_open_directory, r.file_save_directory,
                                      r.file_average_directory, r.file_equalization_directory};
  for (int i = 0; i < 4; ++i) {
    if (lines[i] != -1) {
      // A file list shows at least one line; a huge count would ask the
      // toolkit for a window of that many rows.
      if (lines[i] >= 1 && lines[i] <= 1000)
        c.a.file_lines[i] = lines[i];
      else
        std::fprintf(c.out, "ERROR, -file.%s.lines %d is out of bounds {1 ... 1000}\n",
                     i == 0 ? "open" : i == 1 ? "save" : i == 2 ? "average" : "equalization",
                     lines[i]);
    }
    // The directory is copied whether null or not, and hand_over_start_values skips null ones.
    c.a.file_directory[i] = directories[i];
  }
  // -1 leaves the open dialog's default option value.
  if (r.file_open_option_value != -1) c.a.open_option_value = r.file_open_option_value;
}

// Within the scales' ranges and lower below upper, or the colour scale
// 136 / (upper - lower) turns negative or infinite.
void apply_color_aperture(apply_context& c) {
  // A value of 1 is the unset marker, which lies above both allowed ranges.
  if (c.r.coloraperture_upper != 1) {
    const int v = c.r.coloraperture_upper;
    if (v < -134 || v > 0)
      std::fprintf(c.out, "ERROR, -coloraperture.upper %d is out of bounds {-134 ... 0}\n", v);
    else
      colors.aperture_upper_db = v;
  }
  if (c.r.coloraperture_lower != 1) {
    const int v = c.r.coloraperture_lower;
    // The upper value decided just above caps the lower one: upper -20 allows a lower of up to
    // -21, and upper 0 allows one of up to -2.
    const int highest = std::min(-2, colors.aperture_upper_db - 1);
    if (v < -136 || v > highest)
      std::fprintf(c.out, "ERROR, -coloraperture.lower %d is out of bounds {-136 ... %d}\n", v,
                   highest);
    else
      colors.aperture_lower_db = v;
  }
}

// Values stored scaled: a drift rate in hundred-thousandths and a limiter in thousandths, so a
// limiter of 250 becomes 0.25.
constexpr ranged_row drift_numbers[] = {
    {"driftintegrator.beamslices", [](applied_options& a, int v) { a.beam_slices = v; }},
    {"driftintegrator.driftrate", [](applied_options& a, int v) { a.drift_rate = v / 100000.0f; }},
    {"driftintegrator.increment", [](applied_options& a, int v) { a.increment = v; }},
    {"driftintegrator.optimumoverlap", [](applied_options& a, int v) { a.optimum_overlap = v; }},
    {"driftintegrator.limiter", [](applied_options& a, int v) { a.limiter = v / 1000.0f; }},
    {"driftintegrator.paste_algorithm", [](applied_options& a, int v) { a.paste_algorithm = v; }},
    {"driftintegrator.auto_drift_quality", [](applied_options& a, int v) { a.auto_drift_quality = v; }}};

// Drift integrator switches, copied straight into the applied options.
constexpr flag_row drift_flags[] = {
    {&settings_record::driftintegrator_transformcache, &applied_options::transform_cache},
    {&settings_record::driftintegrator_auto_drift, &applied_options::auto_drift},
    {&settings_record::driftintegrator_anti_alias, &applied_options::anti_alias},
    {&settings_record::driftintegrator_coherent_integration, &applied_options::coherent_integration},
    {&settings_record::driftintegrator_autoaveragepaste, &applied_options::auto_average_paste}};

constexpr ranged_row equalization_numbers[] = {
    {"equalization.type", [](applied_options& a, int v) { a.equalization_type = v; }}};

void apply_drift_and_equalization(apply_context& c) {
  const settings_record& r = c.r;
  applied_options& a = c.a;
  apply_ranged(c, drift_numbers);
  copy_flags(c, drift_flags);
  apply_ranged(c, equalization_numbers);
  if (r.equalization_alpha != -1) {
    if (equalization_alpha_valid(r.equalization_alpha))
      a.equalization_alpha = r.equalization_alpha / 100.0f;
    else
      std::fprintf(c.out, "ERROR, -equalization.alpha %d is out of bounds {0 ... 1000}\n", r.equalization_alpha);
  }
  if (r.equalization_level != -1) {
    if (equalization_level_valid(r.equalization_level))
      a.equalization_level = r.equalization_level;
    else
      std::fprintf(c.out, "ERROR, -equalization.level %d is not one of 0, -10, ..., -140\n",
                   r.equalization_level);
  }
  // The histogram's decay must be one of the menu's durations.
  if (duration_valid(c.out, "histogram.decay", r.histogram_decay)) a.histogram_decay = r.histogram_decay;
}

// Measurements and tone: records in option-table order, checked by their owners.
void apply_measure_and_tone(apply_context& c) {
  const settings_record& r = c.r;
  // The order here is the order the measurements read from measure_options, with AC coupling
  // stored as 1 or 0 at index 0.
  const int m[12] = {r.measurements_ac_coupling ? 1 : 0, r.measurements_slice_source,
                     r.measurements_channel_mask,        r.measurements_fundamental_rule,
                     r.measurements_record_averaging,    r.measurements_precision_digits,
                     r.measurements_font_size,           r.measurements_bin_start,
                     r.measurements_bin_end,             r.measurements_units_psd,
                     r.measurements_rpm_cycle,           r.measurements_rpm_cylinders};
  std::memcpy(c.a.measure_options, m, sizeof m);
  // Values the measurements refuse are reported here; the owner keeps its own.
  struct measure_bounds {
    int index;
    const char* word;
    int lowest, highest;
  };
  // Each index refers to the array above. Values outside these ranges are only reported, and the
  // whole array is handed over as gathered.
  static constexpr measure_bounds bounds[] = {
      {1, "measurements.slice_source", 0, 1},      {3, "measurements.fundamental_rule", 0, 5},
      {4, "measurements.record_averaging", 0, 21}, {5, "measurements.precision_digits", 0, 8},
      {6, "measurements.font_size", 10, 1600},     {9, "measurements.units_psd", 2, 3},
      {10, "measurements.rpm_cycle", 0, 5},        {11, "measurements.rpm_cylinders", 1, 23}};
  for (const measure_bounds& b : bounds)
    if (m[b.index] != -1 && (m[b.index] < b.lowest || m[b.index] > b.highest))
      std::fprintf(c.out, "ERROR, -%s %d is out of bounds {%d ... %d}\n", b.word, m[b.index], b.lowest, b.highest);
  // Tone settings in the order tone_apply_settings reads them, copied whole into the applied
  // options.
  const int tone[16] = {r.tone_f_type,          r.tone_f_main_frequency,
                        r.tone_f_lower_frequency, r.tone_f_upper_frequency,
                        r.tone_m_type,          r.tone_m_f_type,
                        r.tone_m_f_frequency,   r.tone_m_amplitude_depth,
                        r.tone_m_pulse_duration, r.tone_m_sweep_duration,
                        r.tone_m_positive_phase, r.tone_m_up_direction,
                        r.tone_m_exponential_sweep, r.tone_output_card,
                        r.tone_dual_channel_mode, r.tone_digital_gain_dB};
  std::memcpy(c.a.tone_settings, tone, sizeof tone);
}

// Settings the windows' owners keep: given values within their range.
void apply_owner_settings(apply_context& c) {
  for (const window_setting& w : window_settings()) {
    const setting_desc* d = find_setting_by_word(w.word);
    // Only settings the user gave are checked and passed to their owners. The rest keep the
    // owners' own values.
    if (d == nullptr || !setting_given(c.r, *d)) continue;
    const int value = int_setting(c.r, w.word);
    if (in_bounds(c.out, w.word, value)) w.set(value);
  }
  // Read after the owners' setters have run, so the applied options carry any window type or beta
  // just set.
  c.a.window_type = window_type;
  c.a.window_beta = window_beta;
}

void apply_colors(apply_context& c) {
  settings_record& r = c.r;
  int* roles[default_color_roles] = {&r.color_mono, &r.color_left, &r.color_right,
                                     &r.color_r,    &r.color_g,    &r.color_b};
  const char* words[default_color_roles] = {"color.mono", "color.left", "color.right",
                                            "color.r",    "color.g",    "color.b"};
  for (int i = 0; i < default_color_roles; ++i) {
    // A role above the colour map's top index is clamped to it rather than refused. in_bounds then
    // checks only the lower end.
    if (*roles[i] > color_map_max_index) *roles[i] = color_map_max_index;
    if (in_bounds(c.out, words[i], *roles[i])) set_default_color(i, *roles[i]);
  }
  const int options[palette_map_count][3] = {{r.color_0_ops, r.color_0_map, r.color_0_palette},
                                             {r.color_1_ops, r.color_1_map, r.color_1_palette},
                                             {r.color_2_ops, r.color_2_map, r.color_2_palette}};
  for (int m = 0; m < palette_map_count; ++m) {
    // Two rows of three sliders per palette map, named "color.m.k.col". A slider equal to
    // palette_slider_unset is not touched.
    for (int k = 0; k < 2; ++k)
      for (int col = 0; col < 3; ++col) {
        char word[32];
        std::snprintf(word, sizeof word, "color.%d.%d.%d", m, k, col);
        const int v = int_setting(r, word);
        if (v != palette_slider_unset) set_palette_slider(m, k, col, v);
      }
    char word[32];
    std::snprintf(word, sizeof word, "color.%d.palette", m);
    set_palette_options(m, options[m][0], options[m][1],
                        in_bounds(c.out, word, options[m][2]) ? options[m][2] : -1);
  }
  if (r.palette) set_palette_file_option(0, r.palette);
}

// What the program does first; "-root" draws on the root window alone.
void apply_start_requests(apply_context& c) {
  const settings_record& r = c.r;
  start_requests& result = c.result;
  result.memory_megabytes = r.memory;
  result.pause = r.pause ? 1 : 0;
  result.play = r.play ? 1 : 0;
  result.record = r.record ? 1 : 0;
  result.tone_generator = r.tonegenerator ? 1 : 0;
  // Root mode uses 4 MB of memory and shows only the spectrogram, without spectrum, peak smoothing
  // or rulers.
  if (r.root) {
    result.memory_megabytes = 4;
    c.a.root_mode = 1;
    root_window_mode = 1;
    spectro.visible = 1;
    spectro.spectrogram_on = 1;
    spectro.spectrum_on = 0;
    spectro.peak_smoothing = 0;
    spectro.rulers_shown = 0;
    // The transform size depends on twice the screen length along the scroll axis, taking the
    // width for axis 38 and the height otherwise.
    const int across = 2 * (spectro.scroll_axis == 38 ? c.env.screen_width : c.env.screen_height);
    // The length is rounded up to 1024, 2048 or 4096, so a height of 768 (1536) gives 2048 and
    // anything over 2048 gives 4096.
    const int size = across <= 1024 ? 1024 : across <= 2048 ? 2048 : 4096;
    change_transform_size(size);
  }
}

void apply_scheduling(apply_context& c) {
  if (c.r.realtime) {
    c.a.realtime = 1;
    // Real-time round-robin scheduling at priority 1 is requested only with a display. A failure
    // is reported and the program runs on.
    if (c.env.have_display) {
      sched_param param{};
      param.sched_priority = 1;
      if (sched_setscheduler(0, SCHED_RR, &param) != 0)
        std::fputs("ERROR, unable to set -realtime scheduling.\n", c.out);
    }
  }
  // The thread and pipeline counts are decided last, after every other step.
  decide_thread_counts(c.r.threads, c.r.pipeline, c.env.processor_count, c.a.dsp_thread_count,
                       c.a.dsp_pipeline_size, c.out);
}

// The steps in the order their messages appear and their values settle:
// later steps read what earlier ones decided (the channel counts before JACK
// and the streams, the colour aperture's upper before its lower).
constexpr void (*apply_steps[])(apply_context&) = {
    apply_analysis_flags, apply_keys,          apply_input_mapping,
    apply_rate_and_slide, apply_devices,       apply_channels,
    apply_jack,           apply_streams,       apply_display,
    apply_placements,     apply_zooms,         apply_measurement_placements,
    apply_window_options, apply_file_dialogs,  apply_color_aperture,
    apply_drift_and_equalization, apply_measure_and_tone, apply_owner_settings,
    apply_colors,         apply_start_requests, apply_scheduling};

}  // namespace

start_requests apply_settings(settings_record& r, const apply_environment& env, FILE* out) {
  // Every call starts from default applied options, so no value from an earlier call carries over.
  options_applied = applied_options{};
  apply_context c{r, env, out, options_applied, {}};
  // Steps run in apply_steps order. hand_over_start_values runs only after all of them, so it
  // reads their final decisions.
  for (const auto step : apply_steps) step(c);
  hand_over_start_values(r, options_applied);
  return c.result;
}

// ---------------------------------------------------------------------------
// The start-up step.

namespace {

settings_line_store line_store;  // string settings from the file point here

void hand_over_session(const settings_record& r) {
  // Each non-empty session name is handed over in turn with its own pair of flags.
  if (r.session && r.session[0]) set_session_name(r.session, false, false);
  if (r.csession && r.csession[0]) set_session_name(r.csession, true, false);
  if (r.tsession && r.tsession[0]) set_session_name(r.tsession, true, true);
}

}  // namespace

void apply_options(int& memory_megabytes, char& pause, char& play, char& record,
                   char& tone_generator) {
  // A copy of the command-line record, taken before any settings file is loaded over it.
  const settings_record before_file = settings_resources;
  hand_over_session(settings_resources);
  // No file is loaded when a toolkit session ID is given or "-reset" was requested, and then no
  // command-line values need restoring.
  if (!settings_resources.xtsessionID && !settings_resources.reset) {
    int loaded = -1;
    // The session's own file is tried first. Unless it returns 1, the default file (null name) is
    // loaded too.
    if (session.session_name) loaded = load_settings_file(session.session_name, line_store);
    if (loaded != 1) load_settings_file(nullptr, line_store);
    restore_command_line_settings(settings_resources, before_file);
  }

  apply_environment env;
  env.processor_count = processor_total;
  env.screen_width = screen_width;
  env.screen_height = screen_height;
  env.have_display = the_display != nullptr;
  env.record_device_count = record_device_count;
  env.play_device_count = play_device_count;
  env.jack_available = jack_available != 0;
  env.parse_record_source = parse_record_source_option;
  // Messages from every step go to standard error.
  const start_requests requests = apply_settings(settings_resources, env, stderr);
  // Without "-verticalsync" the display's own refresh rate paces the output.
  if (options_applied.vertical_sync <= 0.0f && the_display)
    options_applied.vertical_sync = (float)refresh_rate(the_display, screen_number, 0);

  // The start requests reach the caller through the reference parameters.
  memory_megabytes = requests.memory_megabytes;
  pause = requests.pause;
  play = requests.play;
  record = requests.record;
  tone_generator = requests.tone_generator;
  // Runs after apply_scheduling, so it reports the policy in force after "-realtime".
  if (settings_resources.debug) print_scheduling();
}

// ---------------------------------------------------------------------------
// Windows asked for at start.

int requested_window_words(const settings_record& r, const char** words, int max_words) {
  // Static so the pointers stored in `words` stay valid after return. Each call rewrites these
  // buffers.
  static char measurement_words[measurement_kind_count][40];
  auto shown = [&](const char* word) {
    const setting_desc* d = find_setting_by_word(word);
    if (!d || d->type != setting_type::boolean) return false;
    Boolean b;
    // Reads the boolean straight from the record at the row's offset. A word without a boolean row
    // counts as not shown.
    std::memcpy(&b, reinterpret_cast<const char*>(&r) + d->offset, sizeof b);
    return b != 0;
  };
  int n = 0;
  // Windows are listed by restore_rank from 0 upward. A row whose rank lies outside 0 to
  // window_kind_count - 1 is never listed.
  for (int rank = 0; rank < window_kind_count; ++rank)
    for (const window_row& row : window_rows()) {
      if (row.restore_rank != rank || row.word == nullptr) continue;
      if (row.kind != window_measurement) {
        // Words beyond max_words are dropped without a message.
        if (shown(row.word) && n < max_words) words[n++] = row.word;
        continue;
      }
      // A measurement row becomes one word per shown kind, "<row word>.<kind>".
      for (int k = 0; k < measurement_kind_count; ++k) {
        std::snprintf(measurement_words[k], sizeof measurement_words[k], "%s.%s", row.word,
                      measurement_kind_names[k]);
        if (shown(measurement_words[k]) && n < max_words) words[n++] = measurement_words[k];
      }
    }
  return n;
}

int open_requested_windows() {
  // Room for every non-measurement window and every measurement kind, the largest list
  // requested_window_words can build.
  const char* words[window_kind_count + measurement_kind_count];
  const int n = requested_window_words(settings_resources, words, std::size(words));
  int result = 0;
  for (int i = 0; i < n; ++i) {
    for (const window_row& row : window_rows()) {
      if (row.word == nullptr) continue;
      const std::size_t length = std::strlen(row.word);
      // Matching starts on the row word as a prefix. The character after it then decides whether
      // the word is a measurement kind or an exact match.
      if (std::strncmp(words[i], row.word, length) != 0) continue;
      if (row.kind == window_measurement && words[i][length] == '.') {
        // A measurement window is opened with its kind as the opener's data.
        for (int k = 0; k < measurement_kind_count; ++k)
          if (std::strcmp(words[i] + length + 1, measurement_kind_names[k]) == 0 &&
              row.own_opener != nullptr) {
            // The measurement kind's index is the opener's client data.
            row.own_opener(nullptr, int_data(k),
                           nullptr);
            result = 1;
          }
      } else if (words[i][length] == '\0') {
        // Rows with a build function open through open_window. Rows with only their own opener are
        // called with null arguments.
        if (row.build != nullptr) {
          result = open_window(row.kind) != nullptr ? 1 : 0;
        } else if (row.own_opener != nullptr) {
          row.own_opener(nullptr, nullptr, nullptr);
          result = 1;
        }
      }
    }
  }
  return result;
}
