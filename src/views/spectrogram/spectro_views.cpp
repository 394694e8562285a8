#include "views/spectrogram/spectro_views.h"

#include <Xm/Xm.h>

#include "core/display_settings.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/views.h"
#include "views/spectrogram/color_ramp.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scroll_bars.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/spectrum_panel.h"

namespace {

// The offset the time scroll bar itself brought the view to, -1 none.
int bar_driven_offset = -1;

constexpr view_states ruler_layout = view_state::layout | view_state::transform;

void time_ruler(view_states changed) {
  update_time_ruler_values();
  // New segments (a layout or a transform change) repaint both strips.
  if (changed & ruler_layout)
    refresh_spectro_rulers(spectro_rulers.shown);
  else
    redraw_time_ruler();
}

void frequency_ruler(view_states changed) {
  update_spectro_frequency_ticks();
  if (changed & ruler_layout) {
    // The time ruler's view repainted the pair with the new segments.
    redraw_frequency_ruler();
    return;
  }
  refresh_spectro_rulers(0);
  redraw_frequency_ruler();
}

void time_scroll_bar(view_states changed) {
  const int driven = bar_driven_offset;
  bar_driven_offset = -1;
  if (changed == bits(view_state::time_position)) {
    // A slider the user holds or just let go stays where it is.
    if (driven >= 0 && driven == spectro_scroll_offset()) return;
    update_time_scrollbar(0, 1);
    return;
  }
  update_time_scrollbar(0, 0);
}

void hz_scroll_bar(view_states) { update_hz_scrollbar(); }

void colour_ramp(view_states) {
  Widget ramp = spectro_window.color_ramp;
  if (ramp == nullptr || !XtIsManaged(ramp)) return;
  Dimension w = 0, h = 0;
  XtVaGetValues(ramp, XmNwidth, &w, XmNheight, &h, nullptr);
  redraw_color_ramp(w, h, 1);
}

// The panel's columns stand for other frequencies: the held peaks start
// again and, while paused, the traces are drawn at the new columns.
void peak_hold(view_states) {
  if (spectro.peak_smoothing) reset_peak_hold();
  if (paused && spectro_panel_shown() && spectro_window.visible && !spectro_window.notice_shown)
    draw_spectrum_panel(0);
}

// The panel shows the spectrum at the position through every mapping, in
// the mapping's colour. While paused changed colour maps draw the traces
// again; a changed mapping is left to the position spectrum's view
// (scrolling.h), which takes the spectrum again and draws the panel with it.
// The live frames draw the panel while recording.
void spectrum_panel_view(view_states changed) {
  if (recording || (changed & bits(view_state::input_config))) return;
  if (spectro_panel_shown() && spectro_window.visible && !spectro_window.notice_shown)
    draw_spectrum_panel(spectro_mouse.overlay_active);
}

void title(view_states) { update_spectro_title(); }

}  // namespace

void time_scroll_bar_drives() { bar_driven_offset = spectro_scroll_offset(); }

void register_spectro_views() {
  constexpr view_states frequency_axis = view_state::frequency_range | view_state::frequency_offset |
                                         view_state::hz_zoom | view_state::hz_scroll | view_state::sample_rate |
                                         view_state::transform;
  const view_record views[] = {
      {"time ruler", view_state::time_position | view_state::time_zoom | view_state::sample_rate | ruler_layout,
       time_ruler},
      {"frequency ruler", frequency_axis | view_state::layout, frequency_ruler},
      {"time scroll bar", view_state::time_position | view_state::time_zoom | view_state::layout, time_scroll_bar},
      {"Hz scroll bar", view_state::hz_zoom | view_state::hz_scroll | view_state::frequency_range |
                            view_state::transform | view_state::layout,
       hz_scroll_bar},
      {"colour ramp", view_state::layout | view_state::colour_map, colour_ramp},
      {"peak hold", view_state::hz_zoom | view_state::hz_scroll | view_state::frequency_range |
                        view_state::transform | view_state::window_function | view_state::sample_rate,
       peak_hold},
      {"spectrum panel", view_state::input_config | view_state::colour_map, spectrum_panel_view},
      {"title", view_state::time_zoom | view_state::hz_zoom | view_state::sample_rate | view_state::transform |
                    view_state::selection | view_state::title,
       title},
  };
  for (const view_record& v : views) register_view(v);
}
