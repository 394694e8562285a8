// Views follow the state: a view (a ruler, a scroll bar, a readout, a window)
// registers which parts of the shared state it shows and a refresh function.
// The owner of a piece of state marks it changed in its setter; the main loop
// refreshes every view that shows a marked part once, before it next waits
// for events. A step that needs the pixels at once calls refresh_views()
// itself. Models and the engine announce their news the same way, so no
// model or engine file names a window.
#pragma once

#include <cstdint>

// The parts of the state that views show. One bit each, so a setter can mark
// several at once and a view can show several.
enum class view_state : std::uint32_t {
  time_position = 1u << 0,     // the time offset shown (paused scrolling)
  time_zoom = 1u << 1,         // time zoom and slide (rows per line)
  frequency_range = 1u << 2,   // bins shown: frequency range and transform size
  frequency_offset = 1u << 3,  // down-mixer or user offset added to every label
  hz_zoom = 1u << 4,
  hz_scroll = 1u << 5,
  sample_rate = 1u << 6,
  layout = 1u << 7,            // panel height, dividers, window size
  play_position = 1u << 8,
  play_speed = 1u << 9,        // speed, direction, pitch
  selection = 1u << 10,
  window_function = 1u << 11,
  transform = 1u << 12,
  input_config = 1u << 13,     // input kind, channels, mappings
  waveform_data = 1u << 14,    // new samples for the waveform
  average_data = 1u << 15,     // a new spectrum for the averages
  histogram_data = 1u << 16,
  measurement_data = 1u << 17,
  drift_data = 1u << 18,
  equalization = 1u << 19,
  colour_map = 1u << 20,
  title = 1u << 21,            // anything the window title shows besides the above
  stats = 1u << 22,
  file_description = 1u << 23,  // the loaded file's description (file info)
};

using view_states = std::uint32_t;

constexpr view_states operator|(view_state a, view_state b) {
  return static_cast<view_states>(a) | static_cast<view_states>(b);
}
constexpr view_states operator|(view_states a, view_state b) {
  return a | static_cast<view_states>(b);
}
constexpr view_states bits(view_state s) { return static_cast<view_states>(s); }

struct view_record {
  const char* name;       // for debugging and the tests' listing
  view_states shows;      // what it shows
  // Redraws the view for the parts that changed (a subset of `shows`).
  void (*refresh)(view_states changed);
};

// Adds a view (once per name: a second registration of the same name
// replaces the first, so a window rebuilt registers again harmlessly).
void register_view(const view_record& view);
// Removes the view of that name (a window destroyed).
void unregister_view(const char* name);

// Setters call these; cheap, any thread. The refresh happens on the main
// thread in refresh_views().
void mark_changed(view_states changed);
inline void mark_changed(view_state changed) { mark_changed(bits(changed)); }

// Main thread: refreshes every view that shows a marked part, once each, in
// registration order, and clears the marks. Marks made during a refresh are
// handled in the same call (bounded, so a view that marks what it shows
// cannot loop for ever).
void refresh_views();

// What is marked and not yet refreshed (tests, debugging).
view_states pending_view_changes();
// Number of registered views (tests).
int registered_view_count();
