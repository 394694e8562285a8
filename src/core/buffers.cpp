#include "core/buffers.h"

#include <cstdio>
#include <cstdlib>

#include "core/error_dialog.h"
#include "core/format.h"
#include "core/state.h"
#include "core/x_errors.h"
#include "display/display_settings.h"
#include "display/spectro_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"

int memory_megabytes = 42;
int history_lines = history_lines_min;
int history_span_lines = 0;
int history_line_pixels = 0;
int current_history_line = 0;
Pixmap history_pixmap = 0;
Pixmap line_tmp_pixmap = 0;
scratch_pixmap_state scratch_pixmaps;

namespace {

int ring_channel_count() {
  int c = 0;
  for (int i = 0; i < sample_rings.input_channel_count && i < input_channel_max; ++i)
    if (input_channels[i].enabled) ++c;
  return c;
}

void free_pixmap(Pixmap& p) {
  if (p != 0 && the_display != nullptr) XFreePixmap(the_display, p);
  p = 0;
}

void report_pixmap_failure(const char* message, Pixmap id, int width, int height) {
  char detail[128];
  char* p = string_copy(detail, "=");
  p = uint_to_str(static_cast<unsigned>(id), p);
  p = string_append(p, " x=");
  p = int_to_str(width, 0, p);
  p = string_append(p, " y=");
  int_to_str(height, 0, p);
  error(message, detail);
}

}  // namespace

int memory_budget_for(int r, int physical_mb) {
  if (physical_mb < 4) physical_mb = 4;
  if (physical_mb > 2047) physical_mb = 2047;
  if (r == -1) r = physical_mb / 4 <= 42 ? physical_mb / 4 : 42;
  if (r < 4) r = 4;
  return r < physical_mb ? r : physical_mb;
}

void set_memory_budget(int requested_mb) {
  if (physical_memory < 4) physical_memory = 4;
  if (physical_memory > 2047) physical_memory = 2047;
  memory_megabytes = memory_budget_for(requested_mb, physical_memory);
}

int clamp_history_lines(int n) {
  if (n < history_lines_min) return history_lines_min;
  if (n > history_lines_max) return history_lines_max;
  return n;
}

long long size_history(int reallocate, int mode) {
  history_line_pixels = spectro_full_panel_size(0);
  if (history_line_pixels < 1) history_line_pixels = 1;
  long long line_bytes = static_cast<long long>(history_line_pixels) * app_depth / 8;
  long long channels = ring_channel_count();
  long long budget = static_cast<long long>(memory_megabytes) << 20;
  geometry.slide_size = clamp_slide_size(geometry.slide_size);
  if (mode == 2) {
    unsigned long long per_line =
        static_cast<unsigned long long>(line_bytes + channels * geometry.slide_size * 2);
    if (per_line == 0) per_line = 1;
    unsigned long long lines = static_cast<unsigned long long>(budget) / per_line;
    history_lines = clamp_history_lines(lines > 0x7fffffffULL ? 0x7fffffff : static_cast<int>(lines));
    if (reallocate) {
      sample_rings.load_padding = 0;
      sample_rings.ring_size = history_lines * geometry.slide_size + ring_margin_samples;
    }
  }
  return budget - line_bytes * history_lines - channels * sample_rings.ring_size * 2LL;
}

void update_history_span(int /*reset*/) {
  long long covered = static_cast<long long>(history_lines) * geometry.slide_size;
  if (covered < sample_rings.ring_size) {
    sample_rings.ring_fill = static_cast<int>(covered);
    history_span_lines = history_lines;
  } else {
    sample_rings.ring_fill = sample_rings.ring_size;
    history_span_lines = geometry.slide_size > 0 ? sample_rings.ring_size / geometry.slide_size : 0;
  }
  update_ms_per_sample();
}

void update_history_line() {
  int p = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
  current_history_line = p / slide + 1;
  if (current_history_line >= history_lines) current_history_line = 0;
}

int allocate_buffers(int reallocate, int mode, int /*slide_argument*/) {
  long long left = size_history(reallocate, mode);
  drain_pipeline();
  free_pixmap(history_pixmap);
  free_pixmap(line_tmp_pixmap);
  if (reallocate) {
    sample_rings.ring_write_pos = 0;
    sample_rings.ring_wrap_end = 0;
    current_history_line = 0;
    if (mode != 1) set_current_file_path(nullptr);
    for (int i = 0; i < input_channel_max; ++i) {
      std::free(input_channels[i].ring);
      input_channels[i].ring = nullptr;
      input_channels[i].current_sample = nullptr;
      if (!input_channels[i].enabled) continue;
      std::size_t bytes = static_cast<std::size_t>(sample_rings.ring_size) * 2;
      input_channels[i].ring = static_cast<int16_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
      if (input_channels[i].ring == nullptr) {
        char detail[96];
        char* p = string_copy(detail, "malloc(");
        p = uint_to_str(static_cast<unsigned>(bytes), p);
        p = string_append(p, ") d=");
        int_to_str(i, 0, p);
        error("out of memory ERROR", detail);
        return -1;
      }
    }
  } else {
    update_history_line();
  }
  if (the_display != nullptr) {
    int width = history_line_pixels;
    history_pixmap = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                           static_cast<unsigned>(history_lines),
                                           static_cast<unsigned>(app_depth));
    if (x_id_failed(history_pixmap)) {
      Pixmap id = history_pixmap;
      history_pixmap = 0;
      report_pixmap_failure("create pixmap ERROR", id, width, history_lines);
      return -1;
    }
    int slots = dsp_pipeline_size + 1;
    line_tmp_pixmap = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                            static_cast<unsigned>(slots),
                                            static_cast<unsigned>(app_depth));
    if (x_id_failed(line_tmp_pixmap)) {
      Pixmap id = line_tmp_pixmap;
      line_tmp_pixmap = 0;
      report_pixmap_failure("create pixmap line_tmp ERROR", id, width, slots);
      return -1;
    }
    spectro_clear_pixmap(history_pixmap, width, history_lines);
  }
  if (spectro_debug())
    std::fprintf(stderr, "allocate_buffers x=%d y=%d free_mem=%lld wav_size=%d\n",
                 history_line_pixels, history_lines, left, sample_rings.ring_size);
  update_history_span(paused);
  return 1;
}

void disable_double_buffering() {
  scratch_pixmaps.double_buffering = 0;
  scratch_pixmaps.width = scratch_pixmaps.height = -1;
  scratch_pixmaps.strip_height = -1;
  scratch_pixmaps.pixmap = 0;
  scratch_pixmaps.strip = 0;
}

void ensure_scratch_pixmaps() {
  if (!spectro.double_buffering && scratch_pixmaps.double_buffering) disable_double_buffering();
  if (!scratch_pixmaps.double_buffering || the_display == nullptr) return;
  auto limit = [](int v) { return v < 1 ? 1 : v > 2048 ? 2048 : v; };
  int width = limit(spectro_drawing_width());
  int rows = spectro.panel_height < 23 ? 23 : spectro.panel_height;
  int height = limit(rows);
  if (scratch_pixmaps.width < width || scratch_pixmaps.height < height) {
    free_pixmap(scratch_pixmaps.pixmap);
    Pixmap p = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height),
                                     static_cast<unsigned>(app_depth));
    if (x_id_failed(p)) {
      free_pixmap(scratch_pixmaps.strip);
      disable_double_buffering();
      return;
    }
    scratch_pixmaps.pixmap = p;
    scratch_pixmaps.width = width;
    scratch_pixmaps.height = height;
  }
  int strip_height = spectro_drawing_height() > height ? spectro_drawing_height() : height;
  if (strip_height < 128) strip_height = 128;
  if (strip_height > 2048) strip_height = 2048;
  if (scratch_pixmaps.strip_height < strip_height) {
    free_pixmap(scratch_pixmaps.strip);
    Pixmap p = checked_create_pixmap(the_display, root_window, 23,
                                     static_cast<unsigned>(strip_height),
                                     static_cast<unsigned>(app_depth));
    if (x_id_failed(p)) {
      free_pixmap(scratch_pixmaps.pixmap);
      disable_double_buffering();
      return;
    }
    scratch_pixmaps.strip = p;
    scratch_pixmaps.strip_height = strip_height;
  }
}

void free_buffer_pixmaps() {
  free_pixmap(scratch_pixmaps.pixmap);
  free_pixmap(scratch_pixmaps.strip);
  scratch_pixmaps.width = scratch_pixmaps.height = scratch_pixmaps.strip_height = -1;
  free_pixmap(history_pixmap);
  free_pixmap(line_tmp_pixmap);
}

void free_sample_rings() {
  for (input_channel& c : input_channels) {
    std::free(c.ring);
    c.ring = nullptr;
    c.current_sample = nullptr;
    std::free(c.device_buffer);
    c.device_buffer = nullptr;
  }
}
