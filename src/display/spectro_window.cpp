/*
 * Builds and maintains the main spectrogram window. It creates the Motif form with its drawing
 * area, colour ramp, scroll bars and corner box, realizes the shell, loads the fonts and cursors,
 * and attaches the popup menu tree. Menu entries whose sensitivity depends on the run mode are
 * recorded in a fixed table while the menu is built, and update_mode_labels later walks that table
 * and relabels the transport item. Size queries fall back from the live drawing size to the saved
 * placement to a computed full panel width. spectro_fit_window sets the widget sizes under the
 * self_resize guard, so spectro_resize_cb does not overwrite the stored width with intermediate
 * sizes.
 */
#include "display/spectro_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/MainW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>

#include <Xm/ToggleBG.h>

#include <cstdint>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "audio/device_windows.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/format.h"
#include "core/options.h"
#include "core/pixmaps.h"
#include "core/settings_file.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/startup.h"
#include "core/state.h"
#include "display/display_settings.h"
#include "core/buffers.h"
#include "display/quit.h"
#include "display/transport.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "files/audio_file.h"
#include "files/file_dialogs.h"
#include "files/file_info.h"

// Window state shared by every function here and by other files: widgets, drawable, measured size,
// popup items and the lazily made background GC.
spectro_window_state spectro_window;

namespace {

// Fonts and cursors every window uses; made with the main window.
struct spectro_resources {
  XFontStruct* small_font = nullptr;   // "5x7"
  XFontStruct* label_font = nullptr;   // "6x13"
  XFontStruct* notice_font = nullptr;  // "7x13"
  Cursor busy = 0, crosshair = 0, divider = 0, invisible = 0;
} resources;

constexpr int ruler_width = 23;

// Creates the black fill GC on the first call and caches it in spectro_window.background. Later
// calls return the cached GC whatever drawable they pass. Graphics exposures are off, so fills
// produce no GraphicsExpose or NoExpose events. This returns null while there is no display and no
// GC has been made yet.
GC background_gc_for(Drawable drawable) {
  if (spectro_window.background == nullptr && the_display != nullptr) {
    XGCValues values;
    values.foreground = BlackPixel(the_display, screen_number);
    values.graphics_exposures = False;
    spectro_window.background =
        XCreateGC(the_display, drawable, GCForeground | GCGraphicsExposures, &values);
  }
  return spectro_window.background;
}

void draw_spectro_area() {
  // XtWindow is 0 before realization, so clearing must wait until the drawing area is realized.
  if (spectro_window.drawing_area == nullptr || !XtIsRealized(spectro_window.drawing_area)) return;
  Window w = XtWindow(spectro_window.drawing_area);
  XClearWindow(the_display, w);
}

void expose_cb(Widget, XtPointer, XtPointer) { draw_spectro_area(); }

// Clamps the active group count to at least 1, so panel widths and titles never use zero groups.
// For example, a count of 0 gives 1.
int active_group_count() {
  int n = count_active_groups();
  return n > 0 ? n : 1;
}

// Uses glyph 32 of the notice font as both source and mask, so the cursor shows no pixels. It
// returns 0 (no cursor) when the font failed to load, rather than using a bad font ID.
Cursor make_invisible_cursor() {
  if (resources.notice_font == nullptr) return 0;
  XColor black;
  black.pixel = BlackPixel(the_display, screen_number);
  black.red = black.green = black.blue = 0;
  black.flags = DoRed | DoGreen | DoBlue;
  return XCreateGlyphCursor(the_display, resources.notice_font->fid, resources.notice_font->fid,
                            32, 32, &black, &black);
}

void quit_item_cb(Widget w, XtPointer client, XtPointer call) { quit_cb(w, client, call); }

// Entries whose label or sensitivity follows the run mode.
enum mode_rule : int { always = 0, when_paused, when_playing, when_paused_or_playing };

struct mode_entry {
  Widget widget;
  mode_rule rule;
};
// Fixed capacity of 16. Registrations past it are dropped by follow_mode, and build_popup_menu
// resets the count before it rebuilds the menu.
constexpr int max_mode_entries = 16;
mode_entry mode_entries[max_mode_entries];
int mode_entry_count = 0;

void follow_mode(Widget w, mode_rule rule) {
  // Null widgets (failed menu creation) and any overflow are ignored, so update_mode_labels never
  // touches a null widget.
  if (w != nullptr && mode_entry_count < max_mode_entries) mode_entries[mode_entry_count++] = {w, rule};
}

// A command whose window or action is not part of this build is shown
// greyed out rather than doing nothing when chosen.
Widget unavailable(Widget w) {
  if (w != nullptr) XtSetSensitive(w, False);
  return w;
}

const char* accel(const char* key) { return accelerator_label(key); }

void open_file_cb(Widget, XtPointer, XtPointer) { open_file_open_dialog(); }
void file_info_cb(Widget, XtPointer, XtPointer) { open_file_info_window(); }
void paste_stdout_cb(Widget, XtPointer, XtPointer) { paste_selection_to_stdout(); }
void play_speed_cb(Widget w, XtPointer faster, XtPointer) {
  // The client data carries 0 for slow down and 1 for speed up. It is recovered through intptr_t,
  // matching client().
  change_play_speed(w, static_cast<int>(reinterpret_cast<std::intptr_t>(faster)));
}
void play_direction_cb(Widget, XtPointer, XtPointer) { toggle_play_direction(); }

// Packs an integer into XtPointer through intptr_t, so the value round-trips on 64-bit builds
// without truncation warnings.
XtPointer client(long value) { return reinterpret_cast<XtPointer>(static_cast<std::intptr_t>(value)); }

void build_input_menu(Widget top) {
  Widget m = create_cascade_menu("input", top, 0);
  menu_pb("devices", m, open_input_devices_window, nullptr, 0);
  unavailable(menu_pb("channel mapping", m, nullptr, nullptr, 0));
  unavailable(menu_pb("color picker", m, nullptr, nullptr, 0));
  unavailable(menu_pb("color aperture", m, nullptr, nullptr, 0));
  unavailable(menu_pb("scroll control", m, nullptr, nullptr, 0));
  add_separator(m);
  // Opening a file is only enabled while paused; update_mode_labels applies this rule.
  follow_mode(menu_pb_accel("open file", m, open_file_cb, nullptr, 0, accel("O")), when_paused);
  menu_pb_accel("file info", m, file_info_cb, nullptr, 0, accel("I"));
}

void build_output_menu(Widget top) {
  Widget m = create_cascade_menu("output", top, 0);
  menu_pb("devices", m, open_output_devices_window, nullptr, 0);
  menu_pb("play deck", m, open_play_deck_window, nullptr, 0);
  menu_pb("tone generator", m, open_tone_generator_window, nullptr, 0);
  menu_pb("piano keys", m, open_piano_keys_window, nullptr, 0);
  add_separator(m);
  unavailable(menu_pb_accel("select all", m, nullptr, nullptr, 0, accel("A")));
  // The paste entry exists only when stdout output is on, so it may be absent from the mode table.
  if (stdout_on)
    follow_mode(menu_pb_accel("paste stdout", m, paste_stdout_cb, nullptr, 0, accel("|")),
                when_paused);
  // Both save entries share one dialog opener. Client 1 saves the selection and client 0 saves the
  // whole file.
  follow_mode(menu_pb_accel("save selection as ...", m, open_file_save_dialog, client(1), 0,
                            accel("S")),
              when_paused);
  follow_mode(menu_pb("save file as ...", m, open_file_save_dialog, client(0), 0), when_paused);
  add_separator(m);
  follow_mode(menu_pb_accel("play selection", m, start_play_cb, nullptr, 0, accel("P")),
              when_paused_or_playing);
  // These speed and direction keys are passed as literal strings rather than through accel(). They
  // are only enabled while playing.
  follow_mode(menu_pb_accel("slow down", m, play_speed_cb, client(0), 0, ","), when_playing);
  follow_mode(menu_pb_accel("speed up", m, play_speed_cb, client(1), 0, "."), when_playing);
  follow_mode(menu_pb_accel("flip direction", m, play_direction_cb, nullptr, 0, "/"), when_playing);
}

void build_process_menu(Widget top) {
  Widget m = create_cascade_menu("process", top, 0);
  menu_pb("drift integrator", m, open_drift_integrator_window, nullptr, 0);
  menu_pb("equalization", m, open_equalization_window, nullptr, 0);
  Widget sizes = create_cascade_menu("transform size", m, 1);
  // Offers one radio item per doubling from the minimum to the maximum transform size. The current
  // size is checked without firing its callback (notify False).
  for (int size = transform_size_min; size <= transform_size_max; size *= 2) {
    char label[16];
    int_to_str(size, 0, label);
    Widget item = menu_pb(label, sizes, set_transform_size, client(size), 1);
    if (item != nullptr && size == geometry.transform_size)
      XmToggleButtonGadgetSetState(item, True, False);
  }
  unavailable(menu_pb("windowing", m, nullptr, nullptr, 0));
}

void build_displays_menu(Widget top) {
  Widget m = create_cascade_menu("displays", top, 0);
  unavailable(menu_pb_accel("ruler", m, nullptr, nullptr, 2, accel("R")));
  Widget spectrogram = create_cascade_menu("spectrogram", m, 0);
  unavailable(menu_pb("display", spectrogram, nullptr, nullptr, 2));
  add_separator(spectrogram);
  Widget timebase_button = nullptr;
  Widget timebase = create_cascade_menu_with_button("timebase scaling", spectrogram, 0, &timebase_button);
  unavailable(menu_pb_accel("zoom in", timebase, nullptr, nullptr, 0, accel("Up")));
  unavailable(menu_pb_accel("zoom out", timebase, nullptr, nullptr, 0, accel("Down")));
  // The cascade button follows the mode even though its children are greyed out.
  follow_mode(timebase_button, when_paused_or_playing);
  unavailable(menu_pb("zoom control", spectrogram, nullptr, nullptr, 0));
  Widget spectrum = create_cascade_menu("spectrum", m, 0);
  unavailable(menu_pb("display", spectrum, nullptr, nullptr, 2));
  add_separator(spectrum);
  Widget draw_type = create_cascade_menu("draw type", spectrum, 1);
  unavailable(menu_pb("line", draw_type, nullptr, nullptr, 1));
  unavailable(menu_pb("dots", draw_type, nullptr, nullptr, 1));
  unavailable(menu_pb("bars", draw_type, nullptr, nullptr, 1));
  unavailable(menu_pb("grid lines", spectrum, nullptr, nullptr, 2));
  Widget peak = create_cascade_menu("peak smoothing", m, 0);
  unavailable(menu_pb("display", peak, nullptr, nullptr, 2));
  add_separator(peak);
  unavailable(menu_pb_accel("clear", peak, nullptr, nullptr, 0, "Delete"));
  Widget decay = create_cascade_menu("decay", peak, 1);
  unavailable(menu_pb("peak hold", decay, nullptr, nullptr, 1));
  // Makes 13 decay labels, one for each power of two from 1 to 4096 dB/s.
  for (int db = 1; db <= 4096; db *= 2) {
    char label[24];
    char* e = padded_int_to_str(db, 0, 0, 4, label);
    string_copy(e, " dB/s");
    unavailable(menu_pb(label, decay, nullptr, nullptr, 1));
  }
  Widget peak_type = create_cascade_menu("draw type", peak, 1);
  unavailable(menu_pb("line", peak_type, nullptr, nullptr, 1));
  unavailable(menu_pb("dots", peak_type, nullptr, nullptr, 1));
  unavailable(menu_pb("bars", peak_type, nullptr, nullptr, 1));
  Widget hz = create_cascade_menu("Hz scaling", m, 1);
  unavailable(menu_pb_accel("zoom in", hz, nullptr, nullptr, 0, accel("Left")));
  unavailable(menu_pb_accel("zoom out", hz, nullptr, nullptr, 0, accel("Right")));
  add_separator(hz);
  for (int factor = 1; factor <= 64; factor *= 2) {
    char label[8];
    char* e = int_to_str(factor, 0, label);
    string_copy(e, "X");
    // The entry matching the current Hz zoom is shown checked even though the entry is greyed out.
    Widget item = unavailable(menu_pb(label, hz, nullptr, nullptr, 1));
    if (item != nullptr && factor == spectro.hz_scale) XmToggleButtonGadgetSetState(item, True, False);
  }
  add_separator(hz);
  Widget reduction_button = nullptr;
  Widget reduction = create_cascade_menu_with_button("reduction", hz, 1, &reduction_button);
  // A null entry marks a separator, not the end of the list.
  const char* const reductions[] = {"pick minimum", "pick maximum", "min max pair", nullptr,
                                    "average", "summation"};
  for (const char* r : reductions) {
    if (r == nullptr)
      add_separator(reduction);
    else
      unavailable(menu_pb(r, reduction, nullptr, nullptr, 1));
  }
  unavailable(reduction_button);
  add_separator(m);
  menu_pb("average", m, open_average_window, nullptr, 0);
  menu_pb("histogram", m, open_histogram_window, nullptr, 0);
  menu_pb("waveform", m, open_waveform_window, nullptr, 0);
}

void build_measure_menu(Widget top) {
  // Labels in order; null is a separator. Every entry opens its kind.
  struct group {
    const char* name;
    int first_kind;
    // An empty string ends a list. The peaks group fills all 12 slots, including its terminator.
    const char* labels[12];  // "" ends the list
  };
  static const group groups[] = {
      {"peaks", 0, {"primary Hz", "primary dB", "primary PSD", nullptr, "secondary Hz",
                    "secondary dB", "secondary PSD", nullptr, "delta Hz", "delta dB", "delta PSD",
                    ""}},
      {"fundamental", 9, {"fundamental Hz", "fundamental dB", "fundamental PSD", nullptr,
                          "auto drift rate", "chromatic", "periodicity", "RPM", ""}},
      {"distortion", 16, {"SNR", "THD", "SINAD", "ENOB", "SFDR", ""}},
      {"power", 22, {"full dB", "full PSD", nullptr, "select dB", "select PSD",
                     "select noise ratio", ""}},
      {"system", 27, {"clips", "delta selected", "frequency range", "cursor time", "UTC time",
                      ""}},
  };
  Widget m = create_cascade_menu("measure", top, 0);
  for (const group& g : groups) {
    Widget sub = create_cascade_menu(g.name, m, 0);
    // Kind numbers rise by one per label and do not advance on separators. In peaks, primary Hz is
    // 0, primary PSD is 2, and after the separator secondary Hz is 3.
    int kind = g.first_kind;
    for (const char* label : g.labels) {
      if (label == nullptr) {
        add_separator(sub);
        continue;
      }
      // Stops at the terminator, so zero-filled slots after it are never read as separators.
      if (label[0] == 0) break;
      menu_pb(label, sub, open_measurement_window, client(kind++), 0);
    }
  }
}

void build_popup_menu(Widget parent) {
  Widget menu = create_popup_menu(parent);
  spectro_window.popup = menu;
  if (menu == nullptr) return;
  // Clears the mode table, so a rebuilt menu does not register its entries twice.
  mode_entry_count = 0;
  // update_mode_labels relabels this item Record, Pause or Stop.
  spectro_window.transport_item =
      menu_pb_accel("Record", menu, toggle_record_pause, nullptr, 0, "<Pause>");
  add_separator(menu);
  build_input_menu(menu);
  build_output_menu(menu);
  build_process_menu(menu);
  build_displays_menu(menu);
  build_measure_menu(menu);
  unavailable(menu_pb("stats", menu, nullptr, nullptr, 0));
  add_separator(menu);
  unavailable(menu_pb("about", menu, nullptr, nullptr, 0));
  spectro_window.quit_item = menu_pb("Quit", menu, quit_item_cb, nullptr, 0);
}

}  // namespace

int spectro_debug() { return settings_resources.debug ? 1 : 0; }

// The width is the group count times the bins per group after Hz zoom, plus a 2-pixel gap between
// neighbouring groups. For example, 2 groups with 512 bins at 2X give 256 per group and 2×256+2 =
// 514. It is computed in long long. With cap set, it is limited to 2048 and to the screen width.
int spectro_full_panel_size(int cap) {
  int groups = active_group_count();
  int hz = spectro.hz_scale > 0 ? spectro.hz_scale : 1;
  int per_group = geometry.transform_bins / hz;
  if (per_group < 1) per_group = 1;
  long long full = static_cast<long long>(groups) * per_group + 2LL * (groups - 1);
  if (cap) {
    if (full > 2048) full = 2048;
    if (screen_width > 0 && full > screen_width) full = screen_width;
  }
  return static_cast<int>(full);
}

// Precedence: the measured window width, then the saved placement, then the capped full panel
// width.
int spectro_drawing_width() {
  if (spectro_window.width > 0) return spectro_window.width;
  return spectro.placement.width > 0 ? spectro.placement.width : spectro_full_panel_size(1);
}

int spectro_drawing_height() {
  if (spectro_window.height > 0) return spectro_window.height;
  // 256 rows when neither a measured nor a saved height exists.
  return spectro.placement.height > 0 ? spectro.placement.height : 256;
}

void spectro_set_backing_store(int on) { spectro_window.backing_store_on = on ? 1 : 0; }

void spectro_clear_pixmap(Drawable drawable, int width, int height) {
  // Nothing is drawn without a display or with drawable 0.
  if (the_display == nullptr || drawable == 0) return;
  GC gc = background_gc_for(drawable);
  if (gc) XFillRectangle(the_display, drawable, gc, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
}

void spectro_clear_root(int width, int height) {
  spectro_clear_pixmap(static_cast<Drawable>(spectro_window.spectro_drawable), width, height);
  // Flushes so the cleared area appears at once instead of waiting for the next event round.
  if (the_display) XFlush(the_display);
}

// Picks a layout from the panel width, groups times fft. 64 or 128 give only a short name plus the
// memory and suffix. 256 adds the Hz zoom, and also the time zoom when not recording. 512 names
// both zooms. Anything wider adds the FFT size, the rate with up to 4 decimals and trailing zeros
// trimmed, and the file name. Example: 2 groups of fft 256 give 512 and "name  <F1> Hz=2X
// timebase=1X" when not recording. It returns the end of the text, and out must hold all of it.
char* format_spectro_title(char* out, int groups, int fft, int recording_now, double rate,
                           int hz, const char* file, const char* suffix) {
  char hz_text[24];
  char* p = int_to_str(hz, 0, hz_text);
  string_copy(p, "X");
  const char* tz_text = "1X";  // the time zoom stays 1X until zooming exists
  const char* sel = "<F1>";    // memory F1, nothing marked
  if (suffix == nullptr) suffix = "";
  if (file == nullptr) file = "";
  long long w = static_cast<long long>(groups) * fft;
  // The short form uses the first letter of the program name followed by a space.
  char short_name[3] = {program_name[0], ' ', 0};
  char* e = out;
  if (w == 64 || w == 128) {
    e = string_copy(e, short_name);
    e = string_append(e, sel);
    e = string_append(e, suffix);
  } else if (w == 256 && !recording_now) {
    e = string_copy(e, short_name);
    e = string_append(e, sel);
    e = string_append(e, " ");
    e = string_append(e, hz_text);
    e = string_append(e, " ");
    e = string_append(e, tz_text);
    e = string_append(e, suffix);
  } else if (w == 256) {
    e = string_copy(e, program_name);
    e = string_append(e, " ");
    e = string_append(e, sel);
    e = string_append(e, " ");
    e = string_append(e, hz_text);
    e = string_append(e, suffix);
  } else if (w == 512) {
    e = string_copy(e, program_name);
    e = string_append(e, "  ");
    e = string_append(e, sel);
    e = string_append(e, " Hz=");
    e = string_append(e, hz_text);
    if (!recording_now) {
      e = string_append(e, " timebase=");
      e = string_append(e, tz_text);
    }
    e = string_append(e, suffix);
  } else {
    char rate_text[number_text_max + 8];
    char* r = double_to_fixed_str(rate, 0, 0, 0, 4, rate_text);
    trim_trailing_zeros(rate_text, r, 1, 1);
    e = string_copy(e, program_name);
    e = string_append(e, "  ");
    e = string_append(e, sel);
    e = string_append(e, " FFT=");
    e = int_to_str(fft, 0, e);
    e = string_append(e, " sample_rate=");
    e = string_append(e, rate_text);
    e = string_append(e, " Hz=");
    e = string_append(e, hz_text);
    if (!recording_now) {
      e = string_append(e, " timebase=");
      e = string_append(e, tz_text);
    }
    e = string_append(e, suffix);
    e = string_append(e, "  ");
    e = string_append(e, file);
  }
  return e;
}

void update_spectro_title() {
  // Root-window mode has no shell title to set.
  if (app_shell == nullptr || root_window_mode) return;
  char suffix[300];
  suffix[0] = 0;
  // The suffix is built into a 300-byte buffer bounded by its end pointer.
  append_title_suffix(suffix, 0, suffix + sizeof suffix);
  // The file name is outside text: cut it so the whole title fits.
  char file[file_path_size];
  string_copy_n(file, current_file_name, static_cast<int>(sizeof file));
  // Static and twice the path size, so the cut file name plus the remaining fields fit.
  static char title[2 * file_path_size];
  format_spectro_title(title, active_group_count(), geometry.transform_size, recording,
                       sample_rate, spectro.hz_scale, file, suffix);
  XtVaSetValues(app_shell, XmNtitle, title, nullptr);
}

void update_mode_labels() {
  for (int i = 0; i < mode_entry_count; ++i) {
    const mode_entry& e = mode_entries[i];
    // Entries with rule always stay sensitive.
    bool on = e.rule == when_paused ? paused != 0
              : e.rule == when_playing ? playing != 0
              : e.rule == when_paused_or_playing ? (paused || playing) : true;
    XtSetSensitive(e.widget, on ? True : False);
  }
  if (spectro_window.transport_item == nullptr) return;
  // Paused shows Record, recording shows Pause, and any other state shows Stop.
  const char* label = paused ? "Record" : recording ? "Pause" : "Stop";
  XmString s = XmStringCreateLocalized(const_cast<char*>(label));
  XtVaSetValues(spectro_window.transport_item, XmNlabelString, s, nullptr);
  // Motif copies the label string, so the local XmString can be freed right away.
  XmStringFree(s);
}

void spectro_visibility_cb(Widget, XtPointer, XEvent* event, Boolean*) {
  // visibility_cb updates the visible and unmapped flags and reports whether a redraw is due. An
  // unmapped window is not drawn.
  int draw = visibility_cb(event, &spectro_window.visible, &spectro_window.unmapped);
  if (draw && !spectro_window.unmapped) draw_spectro_area();
}

void spectro_resize_cb(Widget w, XtPointer, XtPointer) {
  // Skips callbacks caused by spectro_fit_window's own size changes. A null widget bypasses the
  // guard for direct calls.
  if (self_resize && w != nullptr) return;
  if (spectro_window.drawing_area == nullptr) return;
  Dimension width = 0, height = 0;
  XtVaGetValues(spectro_window.drawing_area, XmNwidth, &width, XmNheight, &height, nullptr);
  // Each stored dimension is capped at 2048.
  spectro_window.width = width > 2048 ? 2048 : width;
  spectro_window.height = height > 2048 ? 2048 : height;
}

// Example: with full 514, a current width of 600 and a managed time bar (border 17), the drawing
// becomes 514 and the shell 531. If the screen limit is 500, the shell becomes 500 and the drawing
// 483. It then records the width. With reallocate set, playback is paused, and recording pauses if
// buffer reallocation fails.
void spectro_fit_window(int force, int reallocate) {
  if (spectro_window.drawing_area == nullptr) return;
  int full = spectro_full_panel_size(1);
  // Only what is on screen beside the drawing area counts: the time scroll
  // bar when managed (the rulers are not part of this window yet).
  int border = spectro_window.vertical_scroll_bar != nullptr &&
                       XtIsManaged(spectro_window.vertical_scroll_bar)
                   ? 17
                   : 0;
  int drawing = spectro_drawing_width();
  if (force || drawing > full) drawing = full;
  int shell_width = drawing + border;
  int limit = screen_width - wm_border_width;
  if (limit > 0 && shell_width > limit) {
    shell_width = limit;
    drawing = shell_width - border;
  }
  if (drawing < 1) drawing = 1;
  // Saves and restores the guard instead of clearing it, so a call made while the guard is already
  // set leaves it set.
  int guard_was_set = self_resize;
  self_resize = 1;
  // The maximum first, so that a wider panel may grow the shell.
  XtVaSetValues(app_shell, XmNmaxWidth, full + border, nullptr);
  XtVaSetValues(spectro_window.drawing_area, XmNwidth, static_cast<Dimension>(drawing), nullptr);
  XtVaSetValues(app_shell, XmNwidth, static_cast<Dimension>(shell_width), nullptr);
  self_resize = guard_was_set;
  // The placement width is kept in step, so later size queries and saved settings use the fitted
  // width.
  spectro_window.width = drawing;
  spectro.placement.width = drawing;
  if (!reallocate) return;
  if (playing) pause_if_running();
  if (recording && allocate_buffers(0, 2, 1) == -1) pause_if_running();
}

// Root-window mode draws on the screen's root window. StaticGravity keeps existing contents in
// place when the window resizes, and the backing store setting follows the global option.
void spectro_attach_root_window() {
  spectro_window.spectro_drawable = static_cast<long>(RootWindow(the_display, screen_number));
  XSetWindowAttributes a;
  a.background_pixel = BlackPixel(the_display, screen_number);
  a.border_pixel = a.background_pixel;
  a.bit_gravity = StaticGravity;
  a.backing_store = backing_store;
  XChangeWindowAttributes(the_display, static_cast<Window>(spectro_window.spectro_drawable),
                          CWBackPixel | CWBorderPixel | CWBitGravity | CWBackingStore, &a);
}

// Returns 1 once everything is built, or -1 when a font cannot be loaded. In that case the
// cursors, the popup menu, the close handler and the mode labels are left unset. The colour ramp,
// scroll bars and corner box are created unmanaged, so they take no space until managed.
int spectro_create_main_window(Widget top) {
  Pixel black = BlackPixel(the_display, screen_number);
  Widget form = XtVaCreateManagedWidget("form w", xmFormWidgetClass, top, nullptr);
  spectro_window.form = form;
  spectro_window.color_ramp = XtVaCreateWidget(
      "color_ramp", xmDrawingAreaWidgetClass, form, XmNbackground, black, XmNmarginWidth, 0,
      XmNmarginHeight, 0, XmNwidth, 15, XmNheight, spectro.panel_height > 0 ? spectro.panel_height : 1,
      XmNresizePolicy, XmRESIZE_ANY, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
      XmATTACH_FORM, nullptr);
  spectro_window.horizontal_scroll_bar = XtVaCreateWidget(
      "spectro_horizontal_scroll_bar", xmScrollBarWidgetClass, form, XmNheight, 17, XmNminimum, 0,
      XmNorientation, XmHORIZONTAL, XmNrepeatDelay, 15, XmNtroughColor, black,
      XmNhighlightThickness, 0, XmNborderWidth, 0, XmNvalue, 0, XmNbottomAttachment,
      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  spectro_window.vertical_scroll_bar = XtVaCreateWidget(
      "spectro_vertical_scroll_bar", xmScrollBarWidgetClass, form, XmNwidth, 17, XmNminimum, 0,
      XmNmaximum, 32766, XmNorientation, XmVERTICAL, XmNprocessingDirection, XmMAX_ON_TOP,
      XmNrepeatDelay, 15, XmNtroughColor, black, XmNhighlightThickness, 0, XmNborderWidth, 0,
      XmNvalue, 0, XmNtopAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, spectro_window.color_ramp, nullptr);
  Pixel top_background = 0;
  XtVaGetValues(top, XmNbackground, &top_background, nullptr);
  spectro_window.corner_box = XtVaCreateWidget(
      "bottom_corner_box", xmDrawingAreaWidgetClass, form, XmNbackground, top_background,
      XmNwidth, 17, XmNheight, 17, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy,
      XmRESIZE_ANY, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  spectro_window.drawing_form = XtVaCreateManagedWidget(
      "da form", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
      XmATTACH_FORM, nullptr);

  int width = spectro_drawing_width();
  int height = spectro_drawing_height();
  spectro_window.drawing_area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, spectro_window.drawing_form, XmNbackground, black,
      XmNmarginWidth, 0, XmNmarginHeight, 0, XmNwidth, static_cast<Dimension>(width), XmNheight,
      static_cast<Dimension>(height), XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment,
      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, nullptr);
  spectro_window.width = width;
  spectro_window.height = height;

  // The title is right from the first map, not just after the session starts.
  update_spectro_title();
  // The drawing area only has an X window after realization, so the drawable, callbacks and window
  // attributes come after this call.
  XtRealizeWidget(app_shell);
  set_desktop_property(app_shell, spectro.placement.desktop);
  Window w = XtWindow(spectro_window.drawing_area);
  spectro_window.spectro_drawable = static_cast<long>(w);
  XtAddCallback(spectro_window.drawing_area, XmNexposeCallback, expose_cb, nullptr);
  XtAddCallback(spectro_window.drawing_area, XmNresizeCallback, spectro_resize_cb, nullptr);

  XSetWindowAttributes a;
  a.background_pixel = black;
  a.border_pixel = black;
  a.bit_gravity = StaticGravity;
  a.backing_store = backing_store;
  XChangeWindowAttributes(the_display, w, CWBackPixel | CWBorderPixel | CWBitGravity | CWBackingStore,
                          &a);

  // A missing font stops the build here; the window stays usable.
  resources.small_font = load_query_font("5x7", 1);
  if (resources.small_font == nullptr) return -1;
  resources.label_font = load_query_font("6x13", 1);
  if (resources.label_font == nullptr) return -1;
  resources.notice_font = load_query_font("7x13", 1);
  if (resources.notice_font == nullptr) return -1;
  // These cursors need the display and the notice font. The invisible cursor must come after the
  // fonts load.
  resources.busy = XCreateFontCursor(the_display, XC_watch);
  resources.crosshair = XCreateFontCursor(the_display, XC_crosshair);
  resources.divider = XCreateFontCursor(the_display, XC_sb_v_double_arrow);
  resources.invisible = make_invisible_cursor();
  set_busy_cursor_shape(resources.busy);

  build_popup_menu(spectro_window.drawing_area);
  // The window manager's close request is routed to quit_cb on top's parent shell.
  set_wm_close_handler(XtParent(top), quit_cb, nullptr);

  spectro_window.frame_window = top_level_ancestor(the_display, XtWindow(app_shell));
  // Sets the initial sensitivities and transport label from the current run mode.
  update_mode_labels();
  return 1;
}
