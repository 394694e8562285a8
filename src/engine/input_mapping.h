// The nine input mappings A1..C3 (three channel groups of up to three), the
// transform and space tables, the source labels, the transform needs and the
// mapping-change operations. The routing of the input kind's sources to
// them and of them to the outputs reads the devices: audio/input_routing.h.
// Main thread only; workers read a mapping while one of its jobs runs.
// The operation's routine and running state live beside the records in
// mapping_operators / mapping_contexts (engine/operations.h).
#pragma once

inline constexpr int input_mapping_max = 9;
inline constexpr int transform_count = 9;
inline constexpr int space_count = 13;
inline constexpr int source_label_max = 10;

enum : int {
  transform_off = 0,
  transform_fourier = 1,
  transform_complex_fourier = 2,
  transform_fourier_ratio = 3,
  transform_autocorrelation = 4,
  transform_crosscorrelation = 5,
  transform_bit_raster = 6,
  transform_sample_raster = 7,
  transform_histogram = 8
};

enum : int {
  space_magnitude = 0,
  space_magnitude_d1 = 1,
  space_magnitude_d2 = 2,
  space_magnitude_d3 = 3,
  space_phase = 4,
  space_phase_delay = 5,
  space_group_delay = 6,
  space_re = 7,
  space_im = 8,
  space_linear = 9,
  space_logarithmic = 10,
  space_agc_linear = 11,
  space_agc_log = 12
};

// Offsets (floats) of the analysis areas at the start of a mapping's buffer.
inline constexpr int mapping_first_window_offset = 2048;    // 2048 floats, not recording
inline constexpr int mapping_sliding_offset = 4096;         // 65536 floats while recording
inline constexpr int mapping_sliding_floats = 65536;
inline constexpr int mapping_spectrum_offset = 69632;       // 32768 floats
inline constexpr int mapping_group_delay_offset = 102400;   // 32768 floats
inline constexpr int mapping_second_input_offset = 135168;  // 65536 floats
inline constexpr int mapping_published_offset = 200704;     // 65536 floats

struct input_mapping {
  int enabled = 0;
  int x_channel = -1;      // input channel read as x, -1 none
  int channel_group = 0;   // 0 A, 1 B, 2 C
  int master = -1;         // redundancy master, -1 none
  int color_key = 0;       // colour map index
  int operation = 0;       // 0..24, through set_mapping_operation only
  int takes_y = 0;         // operation is one of 17..24
  int y_channel = -1;      // input channel read as y, -1 not chosen
  int active = 0;          // transform not "OFF": a line is computed
  int transform = 0;       // 0..8, transform_names
  int space = 0;           // 0..12, space_names
  int second_input = 0;    // transform takes a second input (2, 3, 5)
  int second_channel = -1; // input channel of the second input, -1 none
  float* first_window = nullptr;
  float* second_window = nullptr;
  float* analysis_buffer = nullptr;  // mapping_buffer_floats, allocated on first use
  int x_label = 0;         // source label the mapping's channel menu shows
};

extern input_mapping input_mappings[input_mapping_max];
extern int input_mapping_count;      // 3 * geometry.mappings_per_group
extern int transform_mapping_count;  // mappings in use whose active flag is set
extern int hilbert_lookahead;        // a mapping in use runs "Hilbert" (set by calc_redundancy)

extern const char* const transform_names[transform_count + 1];  // null-terminated
extern const char* const space_names[space_count + 1];

// Per transform (0 "OFF" .. 8 "Histogram"): 1 when it takes a second input;
// the space chosen with it (-1 keeps the space); the first and last space
// offered.
int transform_takes_second_input(int transform);
int default_space_of_transform(int transform);
int first_space_of_transform(int transform);
int last_space_of_transform(int transform);

// Source kinds of the label table.
enum : int {
  source_none = 0,
  source_device_left = 1,
  source_device_right = 2,
  source_device_mono = 3,
  source_tone = 4,
  source_stream = 5,
  source_quadrature = 6
};
struct source_label {
  int channel = -1;
  int kind = 0;
};
extern source_label source_labels[source_label_max];
extern int source_label_count;  // entries in use, entry 0 "OFF"
extern int extra_q_label;       // the down-mixer's quadrature channel was added

// "A1" .. "C3" for the current mappings_per_group (static buffer).
const char* mapping_position_label(int mapping);

// Window record of the input mapping window (built later).
struct input_mapping_window_state {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
  int width = 420, height = 178;
};
extern input_mapping_window_state input_mapping_window;

// A row and a menu item in one menu client-data word: the row in the low 8
// bits, the item (which may be -1) above bit 16.
constexpr long pack_row_item(int row, int item) {
  return static_cast<long>(item) * 65536 | (row & 255);
}
constexpr void unpack_row_item(long word, int* row, int* item) {
  *row = static_cast<int>(word & 255);
  *item = static_cast<int>(word >> 16);
}

// Start state, called once from main before the display exists.
void input_mapping_init();
// input_mapping_count, at most input_mapping_max.
int mappings_in_use();
// A transform index 0 "OFF" .. 8 "Histogram".
bool valid_transform(int t);

int routing_mapping_count();
int single_input_source();
// Source kind of a label; device and channel as the routing found them.
int source_of_label(int label, int* device, int* channel);
int label_of_channel(int channel);
// Spectrum rate, complex and cross-correlation needs of the active
// mappings; 1 when the spectrum rate changed.
int update_transform_needs();
void apply_transform_change(int reconfigure_drift);
// Colour keys from each group's roles, then the maps in use and the count
// of mappings with a transform.
void assign_mapping_colors();
// What a mapping change updates besides the mapping window's view.
struct mapping_refresh {
  int mapping = -1;          // whose transform cache goes (-1: none)
  bool redraw = false;       // the spectrogram drawn again when the panes stay
  bool relayout = false;     // colour keys, panes and channels laid out again
  int previous_groups = -1;  // panes before the change (-1: unknown, no refit)
};
void input_mapping_refresh(mapping_refresh r);

// Mapping changes (the input mapping window's menu callbacks; a channel
// change is the routing's: audio/input_routing.h).
void change_mapping_operation(int mapping, int operation);
void change_mapping_transform(int mapping, int transform);
void change_mapping_space(int mapping, int space);
void change_mapping_y_channel(int mapping, int label);

// Channel groups with at least one enabled, active mapping.
int count_active_groups();
// Mappings that compute a line: in use, enabled and active. With none, no
// line is requested at all.
int count_line_mappings();

// Mappings enabled; mappings active that are their own master.
int count_enabled_mappings();
int count_nonredundant_mappings();
