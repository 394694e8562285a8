#include "audio/play_engine.h"

#include "core/progress.h"
#include "audio/oss_devices.h"
#include "audio/play_deck_widgets.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/pixmaps.h"
#include "core/state.h"

play_deck_record play_deck_state;
virtual_position virtual_positions[virtual_position_max];
double play_speed = 1.0;
int play_reverse = 0;

namespace {
int pan_layout = 0;
}

void init_play_engine() {
  play_speed = 1.0;
  play_reverse = 0;
  for (int i = 0; i < virtual_position_max; ++i) virtual_positions[i] = {0, i % 9};
}

int start_play() {
  if (recording || progress_active()) return -1;
  if (sample_rings.ring_fill <= 0) {
    error("empty, no sample data to play", nullptr);
    return -1;
  }
  if (current_output() == output_none) {
    error("all output devices are disabled", nullptr);
    return -1;
  }
  // The outputs cannot be started until the play path exists.
  return start_play_io(1) < 0 ? -1 : 1;
}

void start_play_cb(Widget, XtPointer, XtPointer) { start_play(); }

void stop_play_if_playing() {
  if (!playing) return;
  stop_audio_io(0, 0, 0);
  set_run_mode_pause();
}

int change_play_speed(Widget, int faster) {
  if (recording) return 0;
  const double next = faster ? play_speed * 2.0 : play_speed * 0.5;
  if (next > 16.0 || next < 1.0 / 128.0) return 0;
  play_speed = next;
  return 1;
}

int toggle_play_direction() {
  if (recording) return 0;
  play_reverse = !play_reverse;
  return 1;
}

int set_play_range(int) { return -1; }

int seek_play_position(int) { return 0; }

void restart_play_output(int) {}



void set_pan_layout(int n) { pan_layout = n >= 0 && n <= 2 ? n : 0; }

void draw_pan_pad(Drawable, int) {}

void draw_play_icon(Drawable pixmap) {
  if (!the_display || !pixmap || !icon_gcs[0]) return;
  XPoint triangle[3] = {{14, 8}, {40, 24}, {14, 40}};
  XFillPolygon(the_display, pixmap, icon_gcs[0], triangle, 3, Convex, CoordModeOrigin);
}

void show_play_deck_duration(int) {}
void show_play_deck_position(int, int) {}
void show_selection_slot(int) {}
int refresh_filter_labels() { return 0; }
void update_play_deck_mode() {}
void update_play_deck_title() {}

void update_output_rate(double rate, int set_speed) {
  if (set_speed && rate > 0.0 && output_settings.output_sample_rate > 0.0)
    play_speed = rate / output_settings.output_sample_rate;
}

void open_play_deck_window(Widget, XtPointer, XtPointer) {}
