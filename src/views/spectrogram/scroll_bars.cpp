/*
 * Keeps the main window's time and Hz scroll bars matched to the spectrogram view.
 * time_scrollbar_for turns the history span, the last time row, the zoom and the offset into bar
 * values, and update_time_scrollbar applies them, moving only the slider on a fast update.
 * update_hz_scrollbar sizes the Hz bar from the transform bins divided by the Hz scale, with the
 * widest active channel group as the slider.
 */
#include "views/spectrogram/scroll_bars.h"

#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "core/buffers.h"
#include "core/display_settings.h"
#include "core/shortcut_events.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/common/zoom_factors.h"
#include "engine/geometry.h"

// Every result is valid for the bar: maximum at least 1, step and visible within 1..maximum,
// offset within 0..maximum-visible. For example, a span of 1000 gives a maximum of 999, and with
// 200 visible an offset of 900 becomes 799.
time_scrollbar_values time_scrollbar_for(int span_lines, int last_time_row, int zoom, int offset) {
  time_scrollbar_values v;
  v.maximum = std::max(span_lines - 1, 1);
  v.step = std::clamp(scale_by_factor(16, zoom), 1, v.maximum);
  v.visible = std::clamp(scale_by_factor(last_time_row, zoom), 1, v.maximum);
  v.offset = std::max(std::min(offset, v.maximum - v.visible), 0);
  return v;
}

void update_time_scrollbar(int resize, int fast) {
  Widget bar = spectro_window.vertical_scroll_bar;
  if (bar == nullptr) return;
  const int zoom = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const time_scrollbar_values v =
      time_scrollbar_for(history_span_lines, spectro_geom.time_last_row, zoom, spectro_scroll_offset());
  if (fast && !resize) {
    move_scroll_bar_slider(bar, v.offset);
    return;
  }
  if (v.offset == 0) XtVaSetValues(bar, XmNvalue, 0, nullptr);
  XtVaSetValues(bar, XmNmaximum, v.maximum, XmNsliderSize, v.visible, XmNincrement, std::min(v.maximum, v.step),
                XmNpageIncrement, v.visible, XmNvalue, v.offset, nullptr);
}

void update_hz_scrollbar() {
  Widget bar = spectro_window.horizontal_scroll_bar;
  if (bar == nullptr || !spectro.hz_scrollbar_shown) return;
  const int k = spectro.hz_scale > 1 ? spectro.hz_scale : 1;
  // For example, 1024 bins at Hz scale 2 give an extent of 512, and a widest group of 300 caps the
  // value at 212.
  const int extent = std::max(geometry.transform_bins / k, 1);
  int widest = 1;
  for (const channel_group& g : channel_groups)
    if (g.active) widest = std::max(widest, g.width);
  widest = std::min(widest, extent);
  const int value = std::clamp(spectro.first_bin / k, 0, extent - widest);
  int maximum = 0, slider = 0, now = 0;
  Dimension width = 0;
  XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, XmNvalue, &now, XmNwidth, &width, nullptr);
  if (maximum == extent && slider == widest && width == std::max(spectro_window.width, 1)) {
    // Only the offset moved: the slider goes there directly, and a slider
    // the user drags to that value is left alone.
    if (now != value) move_scroll_bar_slider(bar, value);
    return;
  }
  // The value goes to 0 before the new maximum and slider size are set, so they are never checked
  // against the old value.
  XtVaSetValues(bar, XmNvalue, 0, nullptr);
  XtVaSetValues(bar, XmNmaximum, extent, XmNwidth, std::max(spectro_window.width, 1), XmNsliderSize, widest,
                XmNincrement, 10, XmNpageIncrement, widest, XmNvalue, value, nullptr);
}
