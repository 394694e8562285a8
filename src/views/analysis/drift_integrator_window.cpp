/*
 * Builds and refreshes the drift integrator window: a top form with beam-width and drift-rate
 * scales, arrow buttons that step the rate by an increment chosen from a menu, and a pop-down
 * options panel with overlap, limiter, toggles, menus and read-only status texts. All widgets live
 * in the file-level record dw, which is reset on each build; every show_ and update_ refresher
 * returns at once while dw.shell is null. Scale callbacks receive client data 0 while dragging,
 * which only previews texts, and 1 on release, which commits to drift_settings and reconfigures
 * the integrator. drift_status_texts derives the status strings from drift_settings, geometry and
 * the transform cache. refresh_drift_view applies and clears the pending drift_view_request.
 */
#include "views/analysis/drift_integrator_window.h"

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "analysis/average.h"
#include "analysis/drift_paste.h"
#include "analysis/shift_cache.h"
#include "core/views.h"
#include "core/applied_options.h"
#include "engine/input_mapping.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/shortcut_events.h"
#include "views/common/window_frame.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"
#include "core/rates.h"
#include "core/run_mode.h"

namespace {

// Increments are in units of 0.00001 Hz/sec, because the labels and arrow_cb divide by 100000 (500
// shows as "0.00500"). They are kept in ascending order, which drift_increment_index relies on.
constexpr int drift_increments[] = {1,    2,    5,     10,    20,    50,     100,    200,    500,
                                    1000, 2000, 5000,  10000, 20000, 50000, 100000, 200000, 500000};
constexpr int increment_count = static_cast<int>(std::size(drift_increments));
// Overlap choices as stored in optimum_overlap. 0 is OFF, a positive k is labelled 100/k percent
// (4 gives "25%") and a negative k is labelled -100*k percent (-3 gives "300%").
constexpr int overlap_values[] = {0, 4, 3, 2, 1, -2, -3, -4};
constexpr int overlap_count = static_cast<int>(std::size(overlap_values));

// Handles of every control the refreshers touch; the entry arrays match their menus one to one,
// with quality_entries holding qualities 1 to 10.
struct drift_window_widgets {
  Widget shell = nullptr;
  Widget beam_scale = nullptr, seconds_text = nullptr, slices_text = nullptr;
  Widget rate_scale = nullptr, rate_text = nullptr, center = nullptr, left_arrow = nullptr, right_arrow = nullptr;
  Widget increment_menu = nullptr, increment_entries[increment_count] = {};
  Widget overlap_menu = nullptr, overlap_entries[overlap_count] = {};
  Widget limiter_scale = nullptr, limiter_text = nullptr;
  Widget max_rate_text = nullptr, resolution_text = nullptr, slide_text = nullptr, paths_text = nullptr,
         usage_text = nullptr;
  Widget cache_toggle = nullptr, cache_text = nullptr;
  Widget coherent_toggle = nullptr, coherent_text = nullptr;
  Widget auto_toggle = nullptr, auto_text = nullptr;
  Widget algorithm_menu = nullptr, algorithm_entries[paste_algorithm_count] = {};
  Widget quality_menu = nullptr, quality_entries[10] = {};
  Widget auto_paste_toggle = nullptr, antialias_toggle = nullptr;
  pop_down_panel panel;
};
drift_window_widgets dw;

// drift_beam_slices_for yields 0 or at least 2, so a width above 1 is the only sign that the beam
// is in use.
bool beam_on() { return drift_settings.beam_width > 1; }
void redraw_if_beam() {
  if (beam_on()) redraw_spectrogram({.reset_lines = true});
}

// ---- scales -----------------------------------------------------------------

void beam_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (!cbs) return;
  // The scale value maps quadratically onto slices. With max_beam_slices 1000, a value of 300
  // gives f = 0.5 and 250 slices.
  const int slices = drift_beam_slices_for(cbs->value, drift_settings.max_beam_slices);
  if (data_int(client) == 0) {
    // Preview: the texts for that width, nothing reallocated.
    drift_settings_record& d = drift_settings;
    const int width = d.beam_width, paths = d.beam_path_count;
    const float step = d.beam_path_step;
    show_beam_width(slices, 0);
    d.beam_width = slices;
    // update_drift_parameters is run against the trial width, and the three fields saved above are
    // then written back, so a drag leaves drift_settings exactly as before.
    update_drift_parameters(0, 1);
    d.beam_width = width;
    d.beam_path_count = paths;
    d.beam_path_step = step;
    return;
  }
  // On release, the integrator is reconfigured and the spectrogram redrawn only when the slice
  // count actually changed; otherwise just the texts are refreshed.
  if (slices != drift_settings.beam_width) {
    drift_settings.beam_width = slices;
    reconfigure_drift_integrator({});
    redraw_spectrogram({.reset_lines = true});
  }
  // set_scale is 0 so the scale the user just released is not moved.
  show_beam_width(drift_settings.beam_width, 0);
}

void rate_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (!cbs) return;
  // The scale's -600..600 range spans plus and minus max_drift_rate. With a maximum of 2.0, a
  // value of 150 gives a rate of +0.5.
  const float rate = static_cast<float>(cbs->value) * drift_settings.max_drift_rate / 600.0f;
  // While dragging, only the text shows the prospective rate; set_drift_rate runs on release.
  if (data_int(client) == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.6g", rate);
    set_text(dw.rate_text, text);
    return;
  }
  set_drift_rate(rate, 1, 0);
}

// The center button always targets a rate of 0; the second argument of set_drift_rate depends on
// whether auto drift is on.
void center_cb(Widget, XtPointer, XtPointer) { set_drift_rate(0.0f, drift_settings.auto_drift ? 0 : 1, 1); }

void arrow_cb(Widget, XtPointer client, XtPointer) {
  // Client data -1 (left arrow) subtracts and 1 (right arrow) adds one increment. An increment of
  // 20 moves the rate by 0.0002 Hz/sec.
  const float step = static_cast<float>(drift_settings.increment) / 100000.0f;
  set_drift_rate(drift_settings.drift_rate + (data_int(client) < 0 ? -step : step), 1, 1);
}

void limiter_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (!cbs) return;
  // The limiter is stored before the preview branch, so a drag does keep the new limiter (clamped
  // to 0.001..1.000). Only the values derived from it are rolled back.
  drift_settings.limiter = static_cast<float>(std::clamp(cbs->value, 1, 1000)) / 1000.0f;
  show_limiter();
  if (data_int(client) == 0) {
    // Preview the status with the new limiter, then put back what the
    // preview derived.
    drift_settings_record& d = drift_settings;
    const int beam_paths = d.beam_path_count, auto_paths = d.auto_path_count;
    const float beam_step = d.beam_path_step, auto_step = d.auto_path_step;
    const float rate = d.drift_rate, max_rate = d.max_drift_rate;
    update_drift_parameters(0, 1);
    d.beam_path_count = beam_paths;
    d.auto_path_count = auto_paths;
    d.beam_path_step = beam_step;
    d.auto_path_step = auto_step;
    d.drift_rate = rate;
    d.max_drift_rate = max_rate;
    return;
  }
  // On release, the auto-drift state is freed so that it is rebuilt for the new limiter.
  reconfigure_drift_integrator({.free_auto = true});
  update_drift_sensitivity();
  redraw_if_beam();
}

// ---- toggles and menus ------------------------------------------------------

enum toggle_id : int { toggle_cache, toggle_coherent, toggle_auto, toggle_auto_paste, toggle_antialias };

void toggle_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  // A missing callback struct counts as off.
  const int on = cbs && cbs->set ? 1 : 0;
  switch (data_int(client)) {
    case toggle_cache:
      transform_cache.transform_cache_on = on;
      // Turning the cache off also frees it; a redraw is needed only when it is turned on.
      reconfigure_drift_integrator({.free_cache = true});
      if (on) redraw_spectrogram({.reset_lines = true});
      update_drift_sensitivity();
      break;
    case toggle_coherent: drift_settings.coherent_integration = on; break;
    case toggle_auto:
      // The pipeline is drained before auto_drift flips, so no work in flight sees a half-changed
      // setting. A running average gets a copy of the new settings.
      drain_pipeline();
      drift_settings.auto_drift = on;
      if (average_collecting()) average_copy_drift_settings();
      reconfigure_drift_integrator({.free_auto = true});
      update_drift_sensitivity();
      redraw_if_beam();
      break;
    case toggle_auto_paste: drift_settings.auto_average_paste = on; break;
    case toggle_antialias:
      drift_settings.antialias_zoom = on;
      // Turning anti-aliasing off only clears the flag; nothing is recomputed.
      if (on) antialias_zoom_slices(1);
      break;
  }
  // Every toggle, even one that only stores a flag, refreshes the status texts.
  update_drift_status();
}

void increment_cb(Widget, XtPointer client, XtPointer) {
  // The client data is the increment value itself, not its menu index.
  drift_settings.increment = data_int(client);
  update_drift_status();
}

void algorithm_cb(Widget, XtPointer client, XtPointer) {
  // The client data is the algorithm's index in paste_algorithm_names.
  drift_settings.paste_algorithm = data_int(client);
  update_drift_status();
}

void quality_cb(Widget, XtPointer client, XtPointer) {
  // The client data is the quality from 1 to 10; changing it frees the auto-drift state.
  drift_settings.auto_drift_quality = data_int(client);
  reconfigure_drift_integrator({.free_auto = true});
  update_drift_sensitivity();
  redraw_if_beam();
}

void overlap_cb(Widget, XtPointer client, XtPointer) {
  const int k = data_int(client);
  drift_settings.optimum_overlap = k;
  // Both records are set, because rebuild_window reads options_applied.
  options_applied.optimum_overlap = k;  // what the window rebuild reads
  // The pipeline is drained so that nothing is in flight while the window function is rebuilt at
  // the current transform size.
  drain_pipeline();
  rebuild_window(geometry.transform_size);
  // A full reconfiguration with redraw is needed only when the beam or anti-aliasing depends on
  // the new slices; otherwise just the parameters are recomputed.
  if (beam_on() || drift_settings.antialias_zoom) {
    antialias_zoom_slices(0);
    reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true, .free_auto = true});
    redraw_spectrogram({.reset_lines = true});
  } else {
    update_drift_parameters(0, 0);
  }
}

void options_arrow_cb(Widget, XtPointer, XtPointer) {
  // A closed_height of 0 marks a panel that has not been measured yet, so it is initialised on its
  // first opening.
  if (dw.panel.closed_height == 0) init_pop_down_panel(&dw.panel, dw.shell);
  toggle_pop_down_panel(&dw.panel, dw.shell);
}

// ---- building ---------------------------------------------------------------

Widget scale_at(const char* name, Widget parent, int lo, int hi, int multiple, int x, int y, int width,
                XtCallbackProc cb) {
  // The initial value is lo, except for ranges reaching below zero, which start at 0; the rate
  // scale therefore starts centred.
  Widget s = XtVaCreateManagedWidget(name, xmScaleWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNminimum,
                                     lo, XmNmaximum, hi, XmNscaleMultiple, multiple, XmNwidth, width, XmNx, x, XmNy,
                                     y, XmNshowValue, False, XmNvalue, lo < 0 ? 0 : lo, XmNhighlightThickness, 0,
                                     nullptr);
  set_scale_trough_color(s);
  // Every scale uses the convention the callbacks test: data 0 for drag, 1 for value changed.
  XtAddCallback(s, XmNdragCallback, cb, int_data(0));
  XtAddCallback(s, XmNvalueChangedCallback, cb, int_data(1));
  add_scale_wheel_handler(s);
  return s;
}

Widget arrow_at(Widget parent, unsigned char direction, int x, int y, long data) {
  Widget a = XtVaCreateManagedWidget("arrow", xmArrowButtonWidgetClass, parent, XmNarrowDirection, direction,
                                     XmNwidth, 26, XmNheight, 26, XmNx, x, XmNy, y, XmNhighlightThickness, 0,
                                     nullptr);
  XtAddCallback(a, XmNactivateCallback, arrow_cb, int_data(data));
  return a;
}

void build_top_form(Widget column) {
  Widget form = create_form("form", column, 340, 90);
  create_label_at("beam width", form, 0, 5);
  dw.beam_scale = scale_at("beam_width", form, 0, 600, 40, 70, 6, 150, beam_cb);
  dw.seconds_text = create_readonly_text_at("0000.000", 7, form, 232, 4);
  create_label_at("seconds", form, 280, 3);
  dw.slices_text = create_readonly_text_at("", 7, form, 232, 18);
  create_label_at("slices", form, 280, 17);
  create_label_at("drift rate", form, 0, 38);
  dw.rate_scale = scale_at("drift_rate", form, -600, 600, 80, 70, 39, 150, rate_cb);
  dw.rate_text = create_readonly_text_at("+00.0000", 8, form, 225, 39);
  create_label_at("Hz / sec", form, 280, 38);
  dw.center = create_center_button(form, 139, 56, center_cb);
  dw.left_arrow = arrow_at(form, XmARROW_LEFT, 187, 61, -1);
  Widget menu = create_pulldown("increment_amount", form);
  // The entry that starts selected is the largest increment not above the current setting.
  const int chosen = drift_increment_index(drift_settings.increment);
  for (int i = 0; i < increment_count; ++i) {
    char label[16];
    // The label shows the rate step; an increment of 5 reads "0.00005".
    std::snprintf(label, sizeof label, "%.5f", drift_increments[i] / 100000.0);
    dw.increment_entries[i] = menu_pb(label, menu, increment_cb, int_data(drift_increments[i]), entry_kind::push_button);
  }
  dw.increment_menu = create_option_menu(form, menu, dw.increment_entries[chosen], nullptr, 0, 0, -1, 214, 61);
  dw.right_arrow = arrow_at(form, XmARROW_RIGHT, 302, 61, 1);
  XtManageChild(form);
}

Widget status_row(Widget form, const char* label, int y, int columns, const char* initial) {
  create_label_at(label, form, 0, y);
  // The text sits at x 149, one pixel below its label.
  return create_readonly_text_at(initial, columns, form, 149, y + 1);
}

Widget option_toggle(Widget form, const char* name, int id, int on, int x, int y) {
  Widget t = toggle_pb_at(name, form, toggle_cb, int_data(id), entry_kind::n_of_many, x, y);
  set_toggle(t, on);
  return t;
}

void build_options(Widget column) {
  Widget rows = create_pop_down_panel(&dw.panel, column, options_arrow_cb, 340, 0);
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, rows, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         nullptr);
  XtVaCreateManagedWidget("Options", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget form = create_form("form", frame, 340, 312);
  drift_settings_record& d = drift_settings;

  create_label_at("Optimum Overlap", form, 0, 5);
  {
    Widget menu = create_pulldown("optimum_overlap", form);
    Widget chosen = nullptr;
    for (int i = 0; i < overlap_count; ++i) {
      const int k = overlap_values[i];
      char label[16];
      if (k == 0)
        std::snprintf(label, sizeof label, "OFF");
      else
        std::snprintf(label, sizeof label, "%d%%", k > 0 ? 100 / k : -100 * k);
      dw.overlap_entries[i] = menu_pb(label, menu, overlap_cb, int_data(k), entry_kind::push_button);
      // The menu opens on the entry equal to the current setting.
      if (k == d.optimum_overlap) chosen = dw.overlap_entries[i];
      // A separator divides OFF from the overlap percentages.
      if (k == 0) add_separator(menu);
    }
    dw.overlap_menu = create_option_menu(form, menu, chosen, nullptr, 0, 0, -1, 140, 0);
  }
  create_label_at("Drift Rate Limiter", form, 0, 34);
  dw.limiter_scale = scale_at("limiter", form, 1, 1000, 66, 148, 34, 118, limiter_cb);
  dw.limiter_text = create_readonly_text_at("1.000", 5, form, 271, 34);
  dw.max_rate_text = status_row(form, "Maximum Drift Rate", 55, 22, "00.0000 Hz / sec");
  dw.resolution_text = status_row(form, "Bin Resolution", 74, 16, "00.0000 Hz / bin");
  dw.slide_text = status_row(form, "Optimum Slide Size", 93, 22, "0 samples");
  dw.paths_text = status_row(form, "Possible Paths", 112, 22, "");
  dw.usage_text = status_row(form, "Beam Width Usage", 131, 16, "0 MB");
  dw.cache_toggle = option_toggle(form, "transform cache", toggle_cache, transform_cache.transform_cache_on, 0, 151);
  dw.cache_text = create_readonly_text_at("", 16, form, 149, 151);
  dw.coherent_toggle = option_toggle(form, "coherent integration", toggle_coherent, d.coherent_integration, 0, 170);
  dw.coherent_text = create_readonly_text_at("", 22, form, 149, 170);
  dw.auto_toggle = option_toggle(form, "auto drift", toggle_auto, d.auto_drift, 0, 189);
  dw.auto_text = create_readonly_text_at("", 22, form, 149, 189);
  create_label_at("Average Paste Algorithm", form, 0, 213);
  {
    Widget menu = create_pulldown("average_paste_algorithm", form);
    for (int i = 0; i < paste_algorithm_count; ++i)
      dw.algorithm_entries[i] = menu_pb(paste_algorithm_names[i], menu, algorithm_cb, int_data(i), entry_kind::push_button);
    // The setting is clamped to 0..3 before it indexes the entries.
    dw.algorithm_menu = create_option_menu(form, menu, dw.algorithm_entries[std::clamp(d.paste_algorithm, 0, 3)],
                                           nullptr, 0, 0, -1, 140, 208);
  }
  create_label_at("Auto Drift Quality", form, 0, 245);
  {
    Widget menu = create_pulldown("auto_drift_quality", form);
    for (int q = 1; q <= 10; ++q) {
      char label[4];
      std::snprintf(label, sizeof label, "%d", q);
      dw.quality_entries[q - 1] = menu_pb(label, menu, quality_cb, int_data(q), entry_kind::push_button);
    }
    // Qualities 1 to 10 are stored at indices 0 to 9, so the clamped quality minus 1 picks the
    // entry.
    dw.quality_menu = create_option_menu(form, menu, dw.quality_entries[std::clamp(d.auto_drift_quality, 1, 10) - 1],
                                         nullptr, 0, 0, -1, 140, 240);
  }
  dw.auto_paste_toggle =
      option_toggle(form, "auto average paste on drift rate change", toggle_auto_paste, d.auto_average_paste, 0, 272);
  dw.antialias_toggle = option_toggle(form, "anti-alias on spectrogram zoom", toggle_antialias, d.antialias_zoom, 0, 291);
  XtManageChild(form);
  XtVaCreateManagedWidget("sep2", xmSeparatorWidgetClass, rows, nullptr);
}

// The text of a path count: integers up to 1,048,575, then millions and
// billions with one decimal; "+" where the count saturated.
void format_count(long long n, char* out, std::size_t size) {
  // The bands switch at 2^20 and 2^30. For example, 2,500,000 gives "2.5M" and 3,000,000,000 gives
  // "3.0G+".
  if (n <= 1048575)
    std::snprintf(out, size, "%lld", n);
  else if (n <= (1LL << 30) - 1)
    std::snprintf(out, size, "%.1fM", static_cast<double>(n) / 1e6);
  else
    std::snprintf(out, size, "%.1fG%s", static_cast<double>(n) / 1e9, n >= INT_MAX ? "+" : "");
}

// Folding oversampling of the selected algorithm (0 for the others).
int folding_k() {
  // Quality is clamped to 1..10, and double stuffing oversamples one step more than folding:
  // quality 4 gives 4 for folding and 5 for double stuffing.
  const int q = std::clamp(drift_settings.auto_drift_quality, 1, 10);
  if (drift_settings.paste_algorithm == paste_folding) return q;
  if (drift_settings.paste_algorithm == paste_double_stuff) return q + 1;
  return 0;
}

}  // namespace

int drift_beam_slices_for(int value, int max_slices) {
  // A value of 0 or below means no beam. Any positive value gives at least 2 slices: a value of 6
  // with a maximum of 1000 gives rint(0.1) = 0, which is raised to 2.
  if (value <= 0) return 0;
  const double f = static_cast<double>(value) / 600.0;
  const int slices = static_cast<int>(std::rint(static_cast<double>(max_slices) * f * f));
  return std::max(slices, 2);
}

int drift_increment_index(int increment) {
  // This returns 0 when the increment is below the smallest entry. An increment of 750 picks 500
  // at index 8.
  int chosen = 0;
  for (int i = 0; i < increment_count; ++i)
    if (drift_increments[i] <= increment) chosen = i;
  return chosen;
}

void drift_status_texts(drift_status& s) {
  const drift_settings_record& d = drift_settings;
  const double mb = 1048576.0;
  // The mapping count is floored at 1, so the memory estimates never drop to zero because of it.
  const double M = std::max(count_nonredundant_mappings(), 1);
  const int bins = geometry.transform_bins;
  const int N = geometry.transform_size;
  const long long S = transform_cache.cache_slices;
  const int k = folding_k();
  // When paused with folding-type auto drift, a second, narrowed maximum is also shown. For a
  // maximum of 2, k = 4 and limiter 0.5, the texts are 2 and 1.
  if (paused && k > 0 && d.auto_drift) {
    double narrowed = d.max_drift_rate / k;
    if (d.limiter < 1.0f) narrowed /= d.limiter;
    std::snprintf(s.max_rate, sizeof s.max_rate, "%.6g, %.6g Hz / sec", d.max_drift_rate, narrowed);
  } else {
    std::snprintf(s.max_rate, sizeof s.max_rate, "%.6g Hz / sec", d.max_drift_rate);
  }
  std::snprintf(s.resolution, sizeof s.resolution, "%.6g Hz / bin", hz_per_bin);
  // The optimum slide comes from overlap_slide when that is positive, and otherwise from the
  // current slide size. Both are shown only when paused and they differ.
  const int optimum = overlap_slide > 0 ? overlap_slide : geometry.slide_size;
  const int used = std::min(geometry.slide_size, optimum);
  if (paused && used != optimum)
    std::snprintf(s.slide, sizeof s.slide, "%d, %d samples", used, optimum);
  else
    std::snprintf(s.slide, sizeof s.slide, "%d samples", used);
  char a[24], b[24];
  // With auto drift, two counts are shown: beam paths, then search paths. When paused, the search
  // count is estimated from the cached slices S.
  if (d.auto_drift) {
    long long search = d.auto_path_count;
    if (paused) {
      const float q = paste_quality_step(d.auto_drift_quality);
      // Folding searches a full binary tree over S rounded up to a power of two. For S = 100, that
      // is 128 * 2 - 1 = 255.
      if (k > 0)
        search = (1LL << ceil_log2(S)) * 2 - 1;
      else if (d.paste_algorithm == paste_running_sum)
        search = 2LL * drift_step_count(q, S, d.limiter).steps + 1;
      else
        search = drift_step_count(q, S, 2.0f * d.limiter).paths();
    }
    format_count(d.beam_path_count, a, sizeof a);
    format_count(search, b, sizeof b);
    std::snprintf(s.paths, sizeof s.paths, "%s, %s", a, b);
  } else {
    // 2 x max / (increment / 100000), without the rounding of 0.00001.
    const double n = d.increment > 0 ? std::trunc(2.0 * d.max_drift_rate * 100000.0 / d.increment) : 0.0;
    format_count(static_cast<long long>(std::min(n, static_cast<double>(INT_MAX))), a, sizeof a);
    std::snprintf(s.paths, sizeof s.paths, "%s", a);
  }
  // Beam slots are the width minus one, plus 12 more under auto drift, or 0 when the beam is off.
  // Each slot costs 4 bytes plus 4 bytes per bin, times the mapping count.
  const double slots = d.beam_width > 1 ? d.beam_width - 1 + (d.auto_drift ? 12 : 0) : 0;
  std::snprintf(s.usage, sizeof s.usage, "%.0f MB", std::rint(M * (slots * 4 + slots * bins * 4.0) / mb));
  // The cache estimate counts S + 1 transforms (40 more with auto drift) at 4 bytes per transform
  // sample, plus S + 1 bytes, times the mapping count.
  const double cached = static_cast<double>(S + 1) + (d.auto_drift ? 40 : 0);
  std::snprintf(s.cache, sizeof s.cache, "%.0f MB", std::rint(M * (S + 1 + cached * N * 4.0) / mb));
  const double beam_paths = std::rint(M * d.beam_path_count * (52.0 + 8.0 * bins) / mb);
  double search_bytes = 0;
  // While running, the estimate uses the actual auto path count and the shift cache size. When
  // paused, it is projected from S and the paste algorithm.
  if (!paused) {
    search_bytes = (4.0 * bins + 48) * d.auto_path_count + static_cast<double>(shift_cache_bytes);
  } else {
    search_bytes = 4.0 * bins * static_cast<double>(S);
    if (d.paste_algorithm == paste_running_sum)
      search_bytes += 2.0 * S;
    else if (k > 0)
      search_bytes += std::ldexp(1.0, ceil_log2(S)) * bins * k * 8.0;
  }
  std::snprintf(s.auto_memory, sizeof s.auto_memory, "%.0f MB, %.0f MB", beam_paths, std::rint(search_bytes / mb));
}

namespace {

// The window shows what the model asked for: toggles and sensitivity, the
// status texts, the rate, the beam width (scales only where asked, so a
// scale the user drags is not set back under the pointer).
void refresh_drift_view(view_states) {
  // The request is copied and cleared before acting, so anything requested during the refresh is
  // kept for the next pass.
  const drift_view_request_record r = drift_view_request;
  drift_view_request = {};
  if (r.controls) {
    update_drift_toggles();
    update_drift_sensitivity();
  }
  if (r.status) update_drift_status();
  if (r.rate) show_drift_rate(r.rate_scale);
  if (r.beam) show_beam_width(drift_settings.beam_width, r.beam_scale);
}

}  // namespace

Widget build_drift_integrator_window(Widget shell) {
  // Rebuilding starts from empty handles, so no refresher reaches widgets of an earlier build.
  dw = drift_window_widgets{};
  dw.shell = shell;
  register_view({"drift integrator", bits(view_state::drift_data), refresh_drift_view});
  // The options panel grows the fixed-size shell when it opens.
  XtVaSetValues(shell, XmNallowShellResize, True, nullptr);
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  build_top_form(column);
  build_options(column);
  // Shown from the first picture on: width, clamped rate, status, limiter.
  show_beam_width(drift_settings.beam_width, 1);
  clamp_drift_rate(1);
  update_drift_status();
  show_limiter();
  update_drift_sensitivity();
  return column;
}

void open_drift_integrator_window(Widget, XtPointer, XtPointer) { open_window(window_drift_integrator); }

// Draws the window's icon with the first icon GC; it does nothing without a display or that GC.
void draw_drift_integrator_glyph(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  XPoint sigma[] = {{27, 14}, {14, 14}, {21, 24}, {14, 34}, {27, 34}};
  XDrawLines(the_display, pixmap, icon_gcs[0], sigma, 5, CoordModeOrigin);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 10, 13);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 10, 35);
  XDrawLine(the_display, pixmap, icon_gcs[0], 37, 12, 30, 36);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 37, 12);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 38, 12);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 29, 36);
}

void show_beam_width(int slices, int set_scale) {
  if (!dw.shell) return;
  char text[32];
  // The beam's duration is the drift slide size times the slices over the sample rate, or 0 when
  // no positive rate is known.
  const double seconds = sample_rate > 0 ? static_cast<double>(drift_settings.drift_slide_size) * slices / sample_rate : 0;
  std::snprintf(text, sizeof text, "%.6g", seconds);
  set_text(dw.seconds_text, text);
  std::snprintf(text, sizeof text, "%d", slices);
  set_text(dw.slices_text, text);
  if (set_scale) {
    const int max = std::max(drift_settings.max_beam_slices, 1);
    // This inverts drift_beam_slices_for: 250 of 1000 slices gives sqrt(0.25) * 600 = 300. The
    // maximum is floored at 1 to avoid a division by zero.
    const int v = static_cast<int>(std::rint(std::sqrt(static_cast<double>(slices) / max) * 600.0));
    XmScaleSetValue(dw.beam_scale, std::clamp(v, 0, 600));
  }
}

void show_drift_rate(int set_scale) {
  if (!dw.shell) return;
  char text[32];
  std::snprintf(text, sizeof text, "%+.6g", drift_settings.drift_rate);
  set_text(dw.rate_text, text);
  // Without a positive maximum, only the text is updated. Otherwise 0.5 of a maximum of 2 puts the
  // scale at 150.
  if (set_scale && drift_settings.max_drift_rate > 0) {
    const int v = static_cast<int>(std::rint(drift_settings.drift_rate / drift_settings.max_drift_rate * 600.0));
    XmScaleSetValue(dw.rate_scale, std::clamp(v, -600, 600));
  }
}

void show_limiter() {
  if (!dw.shell) return;
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", drift_settings.limiter);
  set_text(dw.limiter_text, text);
  // The scale is always resynchronised here, unlike the beam and rate scales, which are only set
  // on request.
  XmScaleSetValue(dw.limiter_scale, std::clamp(static_cast<int>(std::lrint(drift_settings.limiter * 1000)), 1, 1000));
}

void update_drift_status() {
  if (!dw.shell) return;
  drift_status s;
  drift_status_texts(s);
  set_text(dw.max_rate_text, s.max_rate);
  set_text(dw.resolution_text, s.resolution);
  set_text(dw.slide_text, s.slide);
  set_text(dw.paths_text, s.paths);
  set_text(dw.usage_text, s.usage);
  set_text(dw.cache_text, s.cache);
  set_text(dw.auto_text, s.auto_memory);
}

void update_drift_sensitivity() {
  if (!dw.shell) return;
  // The algorithm and quality menus apply only to auto drift, while the manual rate scale and
  // arrows apply only without it. Auto average paste needs the transform cache, and the coherent
  // toggle is kept insensitive in every case.
  const Boolean automatic = drift_settings.auto_drift ? True : False;
  XtSetSensitive(dw.auto_paste_toggle, transform_cache.transform_cache_on ? True : False);
  XtSetSensitive(dw.algorithm_menu, automatic);
  XtSetSensitive(dw.quality_menu, automatic);
  for (Widget w : {dw.rate_scale, dw.left_arrow, dw.right_arrow}) XtSetSensitive(w, !automatic);
  XtSetSensitive(dw.coherent_toggle, False);
}

void update_drift_toggles() {
  if (!dw.shell) return;
  set_toggle(dw.cache_toggle, transform_cache.transform_cache_on);
  set_toggle(dw.coherent_toggle, drift_settings.coherent_integration);
  set_toggle(dw.auto_toggle, drift_settings.auto_drift);
  // Toggle refreshes also move the beam scale to the stored width.
  show_beam_width(drift_settings.beam_width, 1);
}
