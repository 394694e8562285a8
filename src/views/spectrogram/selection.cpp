/*
 * Drives what the time selection shows on top of the selection model: the spectrogram band, the
 * time-cursor line, the length tag, the titles and the play needle. now_selecting passes each
 * event to selection_event and turns the returned action bits into flags in selection_display;
 * draw_spectro_selection_band later reads those flags and inverts rows. The band is drawn by XOR,
 * and selection_display records which rows are inverted, so a change inverts only the rows that
 * differ, and the off/on pair takes the band away before a repaint and puts it back after. While
 * playing, the same events move the play needle instead, whose fields are written under the JACK
 * lock.
 */
#include "views/spectrogram/selection.h"
#include "views/spectrogram/selection_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "audio/jack_client.h"
#include "views/common/window_links.h"
#include "audio/play_engine.h"
#include "core/display_settings.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_window.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "audio/output_fades.h"


namespace {

// Installed as the model's length_changed callback by reset_selections, so every new length
// reaches both the delta readout and the play deck's duration.
void announce_length(int samples) {
  show_delta_samples(samples);
  window_links.show_play_deck_duration(played_selection_length(samples));
}

int spectro_rows() { return request_display_rows(); }

// An XOR fill is its own inverse, so inverting a range twice restores it; a count of 0 or -1 (no
// band) draws nothing.
void xor_rows(int first, int count) {
  if (count > 0) xor_fill_group_rows(first, count);
}

// Clears the record of what is drawn without touching the screen, for a picture that has been or
// will be repainted, so the next draw starts from nothing.
void forget_spectro_band() {
  selection_display.band_first = -1;
  selection_display.band_count = -1;
  selection_display.line_row = -1;
}

// The band to show now: paused, a complete selection, rows where it lies.
band_rows wanted_band(int rows) {
  int near_end = 0, far_end = 0;
  // Nothing is shown while running, or when get_selection does not report a complete selection
  // (any result other than 1).
  if (!paused || get_selection(&near_end, &far_end) != 1) return {};
  return selection_band_extent(near_end, far_end, spectro.time_zoom, spectro_scroll_offset(), rows,
                               geometry.slide_size);
}

// Inverts only the rows that differ between the drawn band and the new one.
void update_spectro_band(int rows) {
  const band_rows want = wanted_band(rows);
  const int old_first = selection_display.band_first;
  // A recorded count of -1 (no band) counts as 0, so the old range inverts nothing.
  const int old_count = selection_display.band_count > 0 ? selection_display.band_count : 0;
  const int new_first = want.first, new_count = want.count;
  // With no band wanted, the old rows are inverted back and the record cleared.
  if (new_count <= 0) {
    xor_rows(old_first, old_count);
    selection_display.band_first = -1;
    selection_display.band_count = -1;
    return;
  }
  if (old_count <= 0) {
    xor_rows(new_first, new_count);
  } else {
    const int old_end = old_first + old_count, new_end = new_first + new_count;
    // Disjoint ranges are swapped whole: old first 10 count 5 (end 15) and new first 20 count 3
    // give old_end 15 <= 20, so rows 10..14 and 20..22 are each inverted once.
    if (new_end <= old_first || old_end <= new_first) {
      xor_rows(old_first, old_count);
      xor_rows(new_first, new_count);
    } else {
      // Old rows above the new band, new rows above the old, and the same
      // below: the symmetric difference of the two ranges.
      const int top_a = std::min(old_first, new_first), top_b = std::max(old_first, new_first);
      const int bottom_a = std::min(old_end, new_end), bottom_b = std::max(old_end, new_end);
      // Example: old 10..14 (end 15), new 12..17 (end 18): rows 10..11 are inverted back, rows
      // 15..17 newly inverted, and rows 12..14 stay inverted untouched.
      xor_rows(top_a, top_b - top_a);
      xor_rows(bottom_a, bottom_b - bottom_a);
    }
  }
  // The record is written only after drawing, so band_first and band_count always describe the
  // rows inverted on screen.
  selection_display.band_first = new_first;
  selection_display.band_count = new_count;
}

// Asks for the time-cursor line and the waveform band to be drawn again at the next draw.
void flag_redraws() {
  selection_display.redraw_line = 1;
  selection_display.wave_redraw = 1;
}

void update_titles() { update_spectro_title(); }

}  // namespace

// Installs the length callback, resets the model and stops any scroll repeat before the readouts
// and title are brought in line.
void reset_selections() {
  selection_model.length_changed = announce_length;
  reset_selection_model();
  stop_scroll_repeat();
  // The memories are empty: the readouts of the selection say so.
  announce_length(0);
  update_titles();
}

// Each action bit returned by selection_event is handled on its own, so one event may stop the
// repeat, flag redraws, enter LOCK and show the tag together.
void now_selecting(int type, int window, int p, int extend, int show_tag) {
  // Playing, the same events drive the play needle.
  if (playing) {
    // The press flag picks the needle kind in move_play_needle: a release takes it up, a press
    // puts it down or moves it.
    move_play_needle(-1, p, type == selection_press ? 1 : 0);
    return;
  }
  // The drag's tag is erased here, before selection_event changes the state, while the state still
  // says a drag is on.
  if (type == selection_release && selection_model.state == selection_dragging && show_tag)
    erase_selection_length_tag(window);
  const unsigned act = selection_event(type, p, extend);
  if (act & selection_act_stop_repeat) stop_scroll_repeat();
  if (act & selection_act_flags) flag_redraws();
  if (act & selection_act_wave_band) selection_display.wave_redraw = 1;
  if (act & selection_act_wave_full) selection_display.wave_full = 1;
  if (act & selection_act_enter_lock) {
    // Entering LOCK remembers the spectrogram cursor row and the waveform cursor column of that
    // moment.
    selection_display.saved_cursor_row = spectro_time.cursor_y;
    selection_display.saved_cursor_column = waveform_state.cursor_column;
    update_titles();
  }
  if (act & selection_act_unlock) {
    refresh_periodicity_bars(0);
    flag_redraws();
    update_titles();
  }
  if (show_tag && (act & selection_act_show_tag)) {
    // The old tag is erased first so its text never stays under the new one.
    erase_selection_length_tag(window);
    show_selection_length_tag(window);
  }
}

void unlock_selection() {
  // Outside LOCK nothing happens; the periodicity bars are refreshed before the model unlocks, and
  // both windows' titles are updated after.
  if (selection_model.state != selection_locked) return;
  refresh_periodicity_bars(0);
  selection_unlock();
  flag_redraws();
  update_titles();
  window_links.waveform_update_title();
}

void resync_selection_state() {
  // New data ends any drag: the held button and the scroll repeat are dropped before the state is
  // worked out again.
  selection_model.state = selection_idle;
  selection_model.button_held = 0;
  stop_scroll_repeat();
  int near_end = 0, far_end = 0;
  // With a selection while paused the drawn band stays and the state becomes selected.
  if (paused && get_selection(&near_end, &far_end) == 1) {
    selection_model.state = selection_selected;
    return;
  }
  // Nothing to show: both bands let go and drawn again from scratch.
  selection_display.forget_band = 1;
  selection_display.wave_forget = 1;
  flag_redraws();
}

void end_all_mouse_modes() {
  spectro_cancel_selection(1);
  window_links.average_cancel_drag(1);
  window_links.histogram_cancel_drag(1);
  window_links.waveform_cancel_drag(1);
  stop_scroll_repeat();
}

void draw_spectro_selection_band(int c, int r) {
  selection_display_state& s = selection_display;
  // With the spectrogram off or a forget pending, only the record is cleared and nothing is drawn,
  // since the picture no longer holds the old inversions.
  if (!spectro.spectrogram_on || s.forget_band) {
    s.forget_band = 0;
    s.redraw_line = 0;
    forget_spectro_band();
    return;
  }
  const bool divider = spectro_divider_dragging();
  // While the divider is dragged nothing is drawn; redraw_line stays set for a later call.
  if (divider) return;
  const int state = selection_model.state;
  // The line is wanted only for a row the pointer gave, outside a drag, and for a cursor row c
  // within 0..r-1.
  const bool line_wanted = s.pointer_seen && (state == selection_idle || state == selection_locked ||
                            state == selection_selected) &&
                           c >= 0 && c < r;
  // The line comes off first: the band's rows are counted without it.
  if (s.line_row >= 0 && (s.redraw_line || !line_wanted || s.line_row != c || s.line_row >= r)) {
    // A line row at or past r is no longer on the picture, so only its record is dropped.
    if (s.line_row < r) draw_cursor_row_line(s.line_row, 0);
    s.line_row = -1;
  }
  s.redraw_line = 0;
  // In LOCK the band is left exactly as drawn.
  if (state != selection_locked) update_spectro_band(r);
  if (line_wanted && s.line_row < 0) {
    draw_cursor_row_line(c, 0);
    s.line_row = c;
  }
}

// Setting redraw_line makes the line come off and go back on even at the same row.
void refresh_spectro_selection_band(int unlock, int forget) {
  if (unlock) unlock_selection();
  if (forget) selection_display.forget_band = 1;
  selection_display.redraw_line = 1;
  draw_spectro_selection_band(spectro_time.cursor_y, spectro_rows());
}

// n > 0 moves rows down. Example: band first 5 count 4, n = -8, r 100: first -3 becomes 0, end 1,
// so one row stays recorded; a band wholly off the picture is forgotten.
void shift_spectro_selection_band(int forget, int n) {
  selection_display_state& s = selection_display;
  if (forget) {
    forget_spectro_band();
    return;
  }
  const int r = spectro_rows();
  if (s.band_count > 0) {
    int first = s.band_first + n, end = first + s.band_count;
    first = std::max(first, 0);
    end = std::min(end, r);
    if (end <= first) {
      s.band_first = s.band_count = -1;
    } else {
      s.band_first = first;
      s.band_count = end - first;
    }
  }
  if (s.line_row >= 0) {
    s.line_row += n;
    // A line scrolled off the rows is forgotten, not erased, since it left with the picture.
    if (s.line_row < 0 || s.line_row >= r) s.line_row = -1;
  }
}

void spectro_selection_off() {
  selection_display_state& s = selection_display;
  // Inverts back what the record says is drawn, then forgets it, so spectro_selection_on draws
  // band and line afresh.
  if (s.band_count > 0) xor_rows(s.band_first, s.band_count);
  if (s.line_row >= 0) draw_cursor_row_line(s.line_row, 0);
  forget_spectro_band();
}

void spectro_selection_on() {
  // While recording no band is drawn, as spectro_row_highlighted also reports no row.
  if (recording) return;
  selection_display.forget_band = 0;
  draw_spectro_selection_band(spectro_time.cursor_y, spectro_rows());
}

void draw_waveform_selection_band(Drawable, int) {
  // The waveform window draws its band itself once it shows one; here the
  // flags are taken as done.
  selection_display.wave_redraw = 0;
  selection_display.wave_full = 0;
  if (selection_display.wave_forget) {
    selection_display.wave_forget = 0;
    selection_display.wave_first = selection_display.wave_width = -1;
  }
}

void refresh_waveform_selection_band(Drawable drawable, int unlock, int forget) {
  if (unlock) unlock_selection();
  if (forget) selection_display.wave_forget = 1;
  selection_display.wave_redraw = 1;
  // Only a shown waveform view is drawn; otherwise the flags wait for a later draw.
  if (waveform_state.shown) draw_waveform_selection_band(drawable, waveform_state.cursor_column);
}

void show_selection_length_tag(int window) {
  // The current memory is read at slot + 1, the same index the shortcut table reports as the
  // current slot.
  const selection_pair& m = selection_slots[selection_model.slot + 1];
  // Example: with ms_per_sample 0.02, a length of 500 samples gives 10 ms, shown as "0.010 s"; a
  // negative length shows dashes.
  const double seconds = range_length(m.start, m.end) * ms_per_sample / 1000.0;
  selection_display_state& s = selection_display;
  if (seconds < 0)
    std::snprintf(s.tag_text, sizeof s.tag_text, "--.--- s");
  else
    std::snprintf(s.tag_text, sizeof s.tag_text, "%.3f s", seconds);
  show_delta_seconds(seconds);
  // The delta readout is updated for both windows; only the spectrogram (window 1) gets the tag.
  if (window != 1) return;
  // A selection whose end lies before its start puts the tag 8 pixels left of the cursor and
  // placed leftwards; otherwise 3 pixels right.
  const int backwards = m.end != -1 && m.start != -1 && m.end < m.start;
  s.tag_x = backwards ? spectro_time.cursor_x - 8 : spectro_time.cursor_x + 3;
  s.tag_y = spectro_time.cursor_y;
  s.tag_shown = place_spectro_readout_tag(s.tag_text, s.tag_x, s.tag_y, backwards ? 1 : 0);
}

void erase_selection_length_tag(int window) {
  if (window != 1 || !selection_display.tag_shown) return;
  erase_spectro_readout_tag();
  selection_display.tag_shown = 0;
}

char* format_selection_indicator(char* dest) { return format_selection_indicator(dest, recording); }

void reset_play_needle() {
  // The JACK thread's renderer reads the needle under the JACK lock.
  jack_lock();
  play_needle.on = 1;
  play_needle.jump = 1;
  play_needle.start = play_needle.target = 0;
  jack_unlock();
  // The needle goes back to sample 0 with jump set, and the line and waveform band are flagged for
  // redraw.
  flag_redraws();
}

void move_play_needle(int kind, int p, int press) {
  // From the press flag: a press with the needle on moves it (6), a press with it off puts it down
  // (4), a release takes it up (5).
  if (kind == -1) kind = press ? (play_needle.on ? 6 : 4) : 5;
  switch (kind) {
    case 4:
      jack_lock();
      play_needle.on = 1;
      play_needle.jump = 1;
      play_needle.start = play_needle.target = p;
      jack_unlock();
      flag_redraws();
      break;
    case 5:
      if (play_needle.on) {
        jack_lock();
        play_needle.on = 0;
        jack_unlock();
        // The fades restart only when the needle was on, so a second release does nothing.
        restart_fades(fade_off, fade_in, 1);
      }
      break;
    case 6:
      jack_lock();
      play_needle.target = p;
      jack_unlock();
      // While paused a needle move asks for no redraw.
      if (!paused) flag_redraws();
      break;
    default: break;
  }
}
