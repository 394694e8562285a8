/*
 * Describes every window the program can open in one constant table, one row per window kind in
 * kind order. A row gives the window's word for saved settings, its title, frame, what is saved,
 * its restore rank, icon, build and release calls, where its placement is stored, and optional
 * calls that report whether it is shown, where it is, and what happens when it opens, closes or is
 * realized. A second small table ties two windowing settings to their getters and setters.
 * install_window_rows hands the table to set_window_rows. install_window_links fills the shared
 * window_links record with entry points from the analysis, sound, spectrogram and file views.
 * reset_kept_placements clears the placements held here for windows whose owners do not store
 * their own.
 */
#include "app/window_table.h"

#include <Xm/MwmUtil.h>
#include <Xm/Xm.h>

#include "views/analysis/average_window.h"
#include "views/analysis/drift_integrator_window.h"
#include "views/analysis/equalization_window.h"
#include "views/analysis/histogram_window.h"
#include "views/analysis/measurements_window.h"
#include "views/analysis/waveform_window.h"
#include "views/sound/device_window_widgets.h"
#include "views/sound/device_windows.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/tone_generator.h"
#include "views/sound/tone_window_entries.h"
#include "core/display_settings.h"
#include "views/spectrogram/about_window.h"
#include "views/spectrogram/color_aperture_window.h"
#include "views/spectrogram/color_picker_window.h"
#include "views/spectrogram/input_mapping_window.h"
#include "views/common/window_links.h"
#include "views/spectrogram/progress_window.h"
#include "views/spectrogram/windowing_window.h"
#include "views/spectrogram/scroll_control_window.h"
#include "views/spectrogram/stats_window.h"
#include "views/spectrogram/zoom_control_window.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "files/bit_view.h"
#include "views/files/bit_view_window.h"
#include "views/files/file_dialog_windows.h"
#include "views/files/file_info_window.h"
#include "files/raw_params.h"
#include "views/files/raw_params_window.h"
#include "analysis/equalization.h"

namespace {

// Placements of the windows whose owners keep them behind setters, or keep
// none: apply_options fills these and hands them over.
window_placement kept_placements[window_kind_count];

// These small adapters read the shown flag or position straight from the owning module's record,
// so a row can point at a plain function even when that module exposes only data; each call sees
// the record's current values.
int input_mapping_shown() { return input_mapping_window.shown; }
// Writes both outputs unconditionally from input_mapping_window.x and .y, so x and y must both
// point to writable ints.
void input_mapping_position(int* x, int* y) {
  *x = input_mapping_window.x;
  *y = input_mapping_window.y;
}
// Returns the module's shown field unchanged; a row whose shown slot is null has no query at all,
// which is different from one that reports 0.
int histogram_shown() { return histogram_window_state.shown; }
int waveform_shown() { return waveform_state.shown; }
// Also handed to window_links below, so the frame's row query and the links' query read the same
// play_deck_state.shown.
int play_deck_shown() { return play_deck_state.shown; }
// Same pattern as input_mapping_position: both pointers are written without checks, with the x and
// y kept in play_deck_state.
void play_deck_position(int* x, int* y) {
  *x = play_deck_state.x;
  *y = play_deck_state.y;
}

using enum window_saving;
using enum window_frame;

// kind, word, title, frame, saving, restore rank, icon style, icon, OK row,
// build, release, own opener, placement, shown, position.
constexpr window_row rows[] = {
    {window_main, "spectro", nullptr, resizable, position_size, not_restored, 0, nullptr, false,
     nullptr, nullptr, nullptr, &spectro.placement, nullptr, nullptr},
    {.kind = window_average, .word = "average", .title = "average", .frame = resizable,
     .saving = shown_position_size, .restore_rank = 0, .icon_style = 1,
     .icon = [](Drawable pixmap, Drawable) { draw_average_icon(pixmap); }, .ok_row = false,
     .build = build_average_window, .release = nullptr, .own_opener = nullptr,
     .placement = &average_window_state.placement, .shown = average_window_shown,
     .position = nullptr, .opened = average_window_opened, .close = close_average_window, .realized = average_window_realized,
     .keys = window_keys::own},
    {.kind = window_histogram, .word = "histogram", .title = "histogram", .frame = resizable,
     .saving = shown_position_size, .restore_rank = 6, .icon_style = 1,
     .icon = [](Drawable pixmap, Drawable) { draw_histogram_icon(pixmap); }, .ok_row = false,
     .build = build_histogram_window, .release = nullptr, .own_opener = nullptr,
     .placement = &histogram_window_state.placement, .shown = histogram_shown,
     .position = nullptr, .opened = histogram_window_opened, .close = close_histogram_window,
     .realized = histogram_window_realized, .keys = window_keys::own},
    {.kind = window_waveform, .word = "waveform", .title = "waveform", .frame = resizable,
     .saving = shown_position_size, .restore_rank = 13, .icon_style = 1,
     .icon = [](Drawable pixmap, Drawable) { draw_waveform_icon(pixmap); }, .ok_row = false,
     .build = build_waveform_window, .release = nullptr, .own_opener = nullptr,
     .placement = &waveform_state.placement, .shown = waveform_shown, .position = nullptr, .opened = waveform_window_opened,
     .close = close_waveform_window, .realized = waveform_window_realized,
     .keys = window_keys::own},
    // Opened with a file by the raw parameters window only.
    {.kind = window_bit_view, .word = "bitview", .title = "bit view", .frame = fixed,
     .saving = position, .restore_rank = not_restored, .icon_style = 1,
     .icon = draw_bit_view_icon, .ok_row = false, .build = build_bit_view_window,
     .release = nullptr, .own_opener = nullptr, .placement = &kept_placements[window_bit_view],
     .shown = bit_view_shown, .position = get_bit_view_position,
     .close = [] { close_bit_view(); }, .realized = bit_view_realized,
     .keys = window_keys::own},
    {.kind = window_color_aperture, .word = "coloraperture", .title = "color aperture",
     .frame = fixed, .saving = shown_position, .restore_rank = 1, .icon_style = 1,
     .icon = draw_aperture_icon, .ok_row = true, .build = build_color_aperture_window,
     .release = nullptr, .own_opener = nullptr, .placement = &colors.aperture, .shown = nullptr,
     .position = nullptr, .opened = color_aperture_opened, .realized = color_aperture_realized,
     .keys = window_keys::own},
    {.kind = window_color_picker, .word = "colorpicker", .title = "color picker", .frame = fixed,
     .saving = shown_position, .restore_rank = 2, .icon_style = 1, .icon = draw_picker_icon,
     .ok_row = true, .build = build_color_picker_window, .release = nullptr,
     .own_opener = nullptr, .placement = &colors.picker, .shown = nullptr,
     .position = nullptr, .opened = color_picker_opened, .close = close_color_picker_window, .realized = color_picker_realized,
     .keys = window_keys::own},
    {window_drift_integrator, "driftintegrator", "drift integrator", fixed, shown_position, 3, 1,
     draw_drift_integrator_glyph, true, build_drift_integrator_window, nullptr, nullptr,
     &drift_settings.placement, nullptr, nullptr},
    {window_file_info, "fileinfo", "file info", fixed, shown_position, 5, 1, draw_file_info_icon, true,
     build_file_info_window, nullptr, nullptr, &kept_placements[window_file_info], nullptr, nullptr},
    {window_equalization, "equalization", "equalization", fixed, shown_position, 4, 1,
     draw_equalization_icon, false, build_equalization_window, release_equalization_window, nullptr,
     &equalization_window.placement, nullptr, nullptr},
    {.kind = window_input_devices, .word = "inputdevices", .title = "input devices",
     .frame = fixed, .saving = shown_position, .restore_rank = 7, .icon_style = 0,
     .icon = [](Drawable pixmap, Drawable) { draw_input_devices_icon(pixmap); }, .ok_row = false,
     .build = build_input_devices_window, .release = nullptr,
     .own_opener = nullptr, .placement = &kept_placements[window_input_devices],
     .shown = input_devices_shown, .position = input_devices_get_position, .opened = input_devices_opened,
     .close = close_input_devices_window, .desktop = input_devices_desktop,
     .keys = window_keys::own},
    {.kind = window_input_mapping, .word = "inputmapping", .title = "input mapping",
     .frame = fixed, .saving = shown_position, .restore_rank = 8, .icon_style = 1,
     .icon = draw_input_mapping_icon, .ok_row = false, .build = build_input_mapping_window,
     .release = nullptr, .own_opener = nullptr,
     .placement = &kept_placements[window_input_mapping], .shown = input_mapping_shown,
     .position = input_mapping_position, .opened = input_mapping_opened, .close = close_input_mapping_window,
     .realized = input_mapping_realized, .desktop = [] { return input_mapping_window.desktop; },
     .keys = window_keys::own},
    // One row for the 32 measurement windows: their words are
    // "measurement.<kind>" and their placements live with the measurements.
    {.kind = window_measurement, .word = "measurement", .title = nullptr,
     .frame = window_frame::content_sized, .saving = shown_position, .restore_rank = 18,
     .icon_style = 0, .icon = nullptr, .ok_row = false, .build = nullptr, .release = nullptr,
     .own_opener = open_measurement_window, .placement = &kept_placements[window_measurement],
     // Border, resize handles, title, menu and minimize.
     .shown = nullptr, .position = nullptr, .decorations = 62, .keys = window_keys::own,
     .build_instance = build_measurement_window,
     .realized_instance = measurement_window_realized, .close_instance = measure_close},
    {.kind = window_output_devices, .word = "outputdevices", .title = "output devices",
     .frame = fixed, .saving = shown_position, .restore_rank = 9, .icon_style = 0,
     .icon = [](Drawable pixmap, Drawable) { draw_output_devices_icon(pixmap); }, .ok_row = false,
     .build = build_output_devices_window, .release = nullptr,
     .own_opener = nullptr, .placement = &kept_placements[window_output_devices],
     .shown = output_devices_shown, .position = output_devices_get_position, .opened = output_devices_opened,
     .close = close_output_devices_window, .desktop = output_devices_desktop,
     .keys = window_keys::own},
    {.kind = window_piano_keys, .word = "pianokeys", .title = "piano keys", .frame = fixed,
     .saving = shown_position, .restore_rank = 16, .icon_style = 1, .icon = draw_piano_icon,
     .ok_row = false, .build = build_piano_keys_window, .release = nullptr,
     .own_opener = nullptr, .placement = &kept_placements[window_piano_keys],
     .shown = nullptr, .position = nullptr, .opened = piano_keys_opened, .close = close_piano_keys_window,
     .realized = piano_keys_realized, .keys = window_keys::own},
    // The Options panel grows the fixed-size shell when it opens.
    {.kind = window_play_deck, .word = "playdeck", .title = "play deck", .frame = fixed,
     .saving = shown_position, .restore_rank = 10, .icon_style = 3, .icon = draw_play_icon,
     .ok_row = false, .build = build_play_deck_window, .release = nullptr,
     .own_opener = nullptr, .placement = &kept_placements[window_play_deck],
     .shown = play_deck_shown, .position = play_deck_position, .opened = play_deck_opened, .close = close_play_deck,
     .realized = play_deck_realized, .desktop = [] { return play_deck_state.desktop; },
     .grows = true, .keys = window_keys::own},
    {.kind = window_raw_parameters, .word = "rawparameters", .title = "raw parameters",
     .frame = fixed, .saving = position, .restore_rank = not_restored, .icon_style = 1,
     .icon = draw_raw_params_icon, .ok_row = false, .build = build_raw_params_window,
     .release = nullptr, .own_opener = nullptr,
     .placement = &kept_placements[window_raw_parameters], .shown = raw_params_shown,
     .position = raw_params_get_position, .opened = raw_params_opened, .close = raw_params_close,
     .realized = raw_params_realized},
    {window_scroll_control, "scrollcontrol", "scroll control", fixed, shown_position, 11, 1,
     draw_scroll_control_glyph, true, build_scroll_control_window, nullptr, nullptr,
     &small_windows.scroll_control, nullptr, nullptr, scroll_control_opened},
    // The devices panel grows the fixed-size shell when it opens.
    {.kind = window_stats, .word = "stats", .title = "stats", .frame = fixed, .saving = shown_position,
     .restore_rank = 12, .icon_style = 1, .icon = draw_stats_glyph, .ok_row = true, .build = build_stats_window,
     .release = nullptr, .own_opener = nullptr, .placement = &small_windows.stats, .shown = nullptr,
     .position = nullptr, .opened = stats_window_opened, .realized = stats_window_realized, .grows = true},
    {.kind = window_tone_generator, .word = "tonegenerator", .title = "tone generator",
     .frame = fixed, .saving = shown_position, .restore_rank = 17, .icon_style = 3,
     .icon = draw_tone_icon, .ok_row = false, .build = build_tone_generator_window,
     .release = nullptr, .own_opener = nullptr,
     .placement = &kept_placements[window_tone_generator], .shown = tone_is_on,
     .position = tone_generator_get_position, .opened = tone_generator_opened, .close = close_tone_generator_window,
     .realized = tone_generator_realized, .desktop = tone_generator_desktop,
     .keys = window_keys::own},
    {window_windowing, "windowing", "windowing", fixed, shown_position, 14, 1,
     draw_windowing_glyph, true, build_windowing_window, release_windowing_window, nullptr,
     &small_windows.windowing, nullptr, nullptr},
    {window_zoom_control, "zoomcontrol", "zoom control", fixed, shown_position, 15, 1,
     draw_zoom_control_glyph, true, build_zoom_control_window, nullptr, nullptr,
     &small_windows.zoom_control, nullptr, nullptr, zoom_control_opened},
    {.kind = window_about, .word = nullptr, .title = "about", .frame = fixed, .saving = none,
     .restore_rank = not_restored, .icon_style = 3, .icon = about_icon_draw, .ok_row = false,
     .build = build_about_window, .release = nullptr, .own_opener = nullptr,
     .placement = &kept_placements[window_about], .shown = nullptr, .position = nullptr,
     .keys = window_keys::own},
    {window_error_dialog, nullptr, nullptr, fixed, none, not_restored, 0, nullptr, false, nullptr,
     nullptr, nullptr, &kept_placements[window_error_dialog], nullptr, nullptr},
    // Opened by the operations it follows (open_progress_bar); border and
    // title only.
    {.kind = window_progress_bar, .word = nullptr, .title = "progress bar", .frame = fixed,
     .saving = none, .restore_rank = not_restored, .icon_style = 1, .icon = draw_progress_icon,
     .ok_row = false, .build = build_progress_window, .release = nullptr, .own_opener = nullptr,
     .placement = &kept_placements[window_progress_bar], .shown = nullptr, .position = nullptr,
     .close = progress_close_request, .realized = progress_window_realized,
     .decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE, .keys = window_keys::own},
    {window_file_open, nullptr, nullptr, resizable, none, not_restored, 0, nullptr, false, nullptr,
     nullptr, nullptr, &kept_placements[window_file_open], nullptr, nullptr},
    {window_file_save, nullptr, nullptr, resizable, none, not_restored, 0, nullptr, false, nullptr,
     nullptr, nullptr, &kept_placements[window_file_save], nullptr, nullptr},
    {window_file_average, nullptr, nullptr, resizable, none, not_restored, 0, nullptr, false,
     nullptr, nullptr, nullptr, &kept_placements[window_file_average], nullptr, nullptr},
    {window_file_equalization, nullptr, nullptr, resizable, none, not_restored, 0, nullptr, false,
     nullptr, nullptr, nullptr, &kept_placements[window_file_equalization], nullptr, nullptr},
};

// Each entry names the window it belongs to, the word it is saved under, a getter and a setter.
// Both entries belong to the windowing window. The type getter is a captureless lambda reading
// window_type at call time, so it always reports the current value.
constexpr window_setting settings[] = {
    {window_windowing, "windowing.type", [] { return window_type; }, set_window_type},
    {window_windowing, "windowing.beta", window_beta_hundredths, set_window_beta_hundredths},
};

// True only when the table has exactly window_kind_count rows and rows[i].kind equals kind i for
// every i. That makes rows[k] the row of kind k. For example, with window_main as kind 0 and
// window_average as kind 1, swapping the average and histogram rows leaves rows[1].kind equal to
// window_histogram, so this returns false.
constexpr bool rows_in_kind_order() {
  // The size test comes first, so the loop below never compares a kind against a row past the end
  // when rows are missing. It also catches an extra row added at the end, which the loop alone
  // would accept.
  if (std::size(rows) != window_kind_count) return false;
  // Compares each row's kind with its index cast to window_kind. This relies on the kinds being
  // numbered 0 to window_kind_count - 1 in declaration order.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].kind != static_cast<window_kind>(i)) return false;
  // Reached only when every index matched its kind.
  return true;
}
// Evaluated at compile time, so adding a window kind without a row, dropping a row or reordering
// rows stops the build instead of shifting every lookup by kind.
static_assert(rows_in_kind_order(), "one row per window kind, in kind order");

}  // namespace

// Both spans view namespace-scope constexpr arrays, which last for the whole program, so callers
// may keep the spans.
std::span<const window_row> window_rows() { return rows; }
std::span<const window_setting> window_settings() { return settings; }

// Passes the same table that window_rows returns, so whatever set_window_rows stores sees the same
// rows, placements and callbacks.
void install_window_rows() { set_window_rows(rows); }

// Fills window_links, the shared record through which other code reaches these views' functions. A
// reference to the record is taken once so every slot is written into the same object. Each slot
// gets a plain function or a captureless lambda, so nothing assigned here holds state of its own.
// Slots not named here keep whatever they held before the call.
void install_window_links() {
  window_links_record& l = window_links;
  // The average window's cursor, harmonic bar, scale, size, title, button, redraw and drag entry
  // points, assigned one to one.
  l.average_set_cursor = average_set_cursor;
  l.average_set_harmonic_bars = average_set_harmonic_bars;
  l.average_erase_cursor = average_erase_cursor;
  l.average_erase_harmonic_bars = average_erase_harmonic_bars;
  l.average_refresh_scales = average_refresh_scales;
  l.average_size_changed = average_size_changed;
  l.update_average_title = update_average_title;
  l.update_average_buttons = update_average_buttons;
  l.update_average_window = update_average_window;
  l.average_cancel_drag = average_cancel_drag;
  // These lambdas return references, not copies, so a caller can read or replace the GC or swatch
  // pixmap stored in average_bank_looks in place. bank indexes that array directly, so it must be
  // a valid bank index.
  l.average_bank_gc = [](int bank) -> GC& { return average_bank_looks[bank].gc; };
  l.average_bank_swatch = [](int bank) -> Pixmap& { return average_bank_looks[bank].swatch; };
  // Gives the average grid GC and the waveform highlight GC as references too, so a GC created or
  // freed through the links lands in the views' own records.
  l.average_grid_gc = []() -> GC& { return average_window_ui.grid_gc; };
  l.waveform_highlight_gc = []() -> GC& { return waveform_ui.highlight_gc; };

  // The waveform view's drawing, scrolling, title, time ruler, resize, periodicity and drag entry
  // points, assigned one to one.
  l.waveform_draw = waveform_draw;
  l.waveform_update_hscroll = waveform_update_hscroll;
  l.waveform_update_title = waveform_update_title;
  l.waveform_update_time_ruler = waveform_update_time_ruler;
  l.waveform_manage_scroll_bars = waveform_manage_scroll_bars;
  l.waveform_resize_now = waveform_resize_now;
  l.waveform_show_periodicity = waveform_show_periodicity;
  l.waveform_end_periodicity = waveform_end_periodicity;
  l.waveform_setup_time_ruler = waveform_setup_time_ruler;
  l.waveform_cancel_drag = waveform_cancel_drag;
  // A zoom change refreshes three parts of the waveform in one waveform_refresh call: the time
  // axis, the position and the title. Every other field of the refresh request keeps its default.
  l.waveform_zoom_changed = [] { waveform_refresh({.time_axis = true, .reposition = true, .title = true}); };

  // Entry points from the histogram, measurements and time readout code, plus the sensitivity
  // update for grabbing an average and stopping auto collection.
  l.histogram_paste_sensitivity = histogram_paste_sensitivity;
  l.histogram_cancel_drag = histogram_cancel_drag;
  l.measure_paste_sensitivity = measure_paste_sensitivity;
  l.measure_update_all = measure_update_all;
  l.measure_log_header = measure_log_header;
  l.reset_time_readouts = reset_time_readouts;
  l.update_time_readouts = update_time_readouts;
  l.update_grab_average_sensitivity = update_grab_average_sensitivity;
  l.stop_auto_collect = stop_auto_collect;

  // The play deck's query and update entry points, including the start-play callback and the speed
  // change, so code outside the sound views can drive the deck without including its widgets.
  l.play_deck_shown = play_deck_shown;
  l.show_play_deck_position = show_play_deck_position;
  l.show_play_deck_duration = show_play_deck_duration;
  l.show_selection_slot = show_selection_slot;
  l.update_play_deck_mode = update_play_deck_mode;
  l.update_play_deck_title = update_play_deck_title;
  l.start_play_cb = start_play_cb;
  l.change_play_speed = change_play_speed;

  // Device window queries and the per-source info setters. Input and output devices, standard
  // input and output, and JACK input and output each get their own setter.
  l.input_devices_shown = input_devices_shown;
  l.output_devices_shown = output_devices_shown;
  l.sync_output_positions = sync_output_positions;
  l.set_input_device_info = set_input_device_info;
  l.set_output_device_info = set_output_device_info;
  l.set_stdin_info = set_stdin_info;
  l.set_jack_in_info = set_jack_in_info;
  l.set_stdout_info = set_stdout_info;
  l.set_jack_out_info = set_jack_out_info;

  // Zoom and scroll control entry points used to keep those small windows' limits, sliders and
  // sensitivity in step with the spectrogram.
  l.zoom_update_limits = zoom_update_limits;
  l.zoom_sync_sliders = zoom_sync_sliders;
  l.zoom_control_sensitivity = zoom_control_sensitivity;
  l.scroll_control_sensitivity = scroll_control_sensitivity;
  l.scroll_control_settle = scroll_control_settle;
  l.scroll_control_window_shown = scroll_control_window_shown;
  l.scroll_control_show_lag = scroll_control_show_lag;

  // The file dialog openers and the file info window opener, so views can open dialogs through the
  // links.
  l.open_file_open_dialog = open_file_open_dialog;
  l.open_file_save_dialog = open_file_save_dialog;
  l.open_file_info_window = open_file_info_window;
  l.open_spectrum_file_dialog = open_spectrum_file_dialog;
  // Reads the average dialog's directory each time it is called rather than copying it here, so a
  // directory chosen later in that dialog is the one returned.
  l.average_dialog_directory = []() -> const char* { return file_dialogs[file_dialog_average].directory; };
}

// Value-initializes every placement in kept_placements, including entries for kinds whose rows
// point elsewhere. Placements stored by their owners, such as average_window_state.placement,
// colors.aperture or small_windows.stats, are not touched.
void reset_kept_placements() {
  for (window_placement& p : kept_placements) p = window_placement{};
}
