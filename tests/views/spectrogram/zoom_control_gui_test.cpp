// The zoom control window in the real program: its spectrogram slider sets
// the time zoom the title shows, its scales grey out while recording, and a
// drag of either scale leaves the zoom it showed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class zoom_control_gui : public gui_test {};

// Childless windows much wider than high: the scales' scroll bars, topmost
// first.
void scale_bars(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.width > 3 * node.geom.height && node.geom.height >= 8) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) scale_bars(c, out);
}

TEST_F(zoom_control_gui, the_spectrogram_slider_sets_the_time_zoom_and_recording_greys_the_scales) {
  auto app = start_kestrova({"-pause", "-zoomcontrol"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  std::vector<Window> found;
  ASSERT_TRUE(wait_until([&] {
    found = find_windows(x(), {"^zoom control$", "", true});
    return !found.empty();
  })) << app.err_so_far();
  std::vector<tree_node> bars;
  ASSERT_TRUE(wait_until([&] {
    bars.clear();
    scale_bars(window_tree(x(), found[0]), bars);
    return bars.size() >= 2;
  }));
  std::sort(bars.begin(), bars.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
  auto title = [&] { return window_name(x(), main).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  // A click in the trough right of the slider pages the zoom out.
  const tree_node spectrogram = bars[0];
  ASSERT_TRUE(click(display(), spectrogram.id, spectrogram.geom.width - 4, spectrogram.geom.height / 2, 1));
  std::smatch m;
  std::string t;
  EXPECT_TRUE(wait_until([&] {
    t = title();
    return std::regex_search(t, m, std::regex("timebase=([0-9]+)X")) && std::stoi(m[1]) > 1;
  })) << t;
  auto before = capture(x(), spectrogram.id);
  ASSERT_TRUE(before.has_value());
  // Recording: the scales are insensitive, drawn greyed.
  ASSERT_TRUE(key(display(), main, "Pause"));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), spectrogram.id);
    if (!now) return false;
    for (int py = 0; py < now->height; ++py)
      for (int px = 0; px < now->width; ++px)
        if (!(now->at(px, py) == before->at(px, py))) return true;
    return false;
  }));
  app.stop();
}

void leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.viewable) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) leaves(c, out);
}

// "fractional zooming" allows a magnified view of a short file; turning it
// off returns the view to 1:1.
TEST_F(zoom_control_gui, fractional_zooming_off_returns_a_magnified_view_to_one_to_one) {
  temp_dir files;
  const std::string path = files.file("short.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.5", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({"-zoomcontrol", path});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  std::vector<Window> found;
  ASSERT_TRUE(wait_until([&] {
    found = find_windows(x(), {"^zoom control$", "", true});
    return !found.empty();
  })) << app.err_so_far();
  // The window's column from the top: two scales, the two checks (gadgets,
  // drawn in the column's window), a separator and the OK row. The checks
  // share the space between the second scale and the separator.
  std::vector<tree_node> bars, all;
  ASSERT_TRUE(wait_until([&] {
    bars.clear();
    all.clear();
    scale_bars(window_tree(x(), found[0]), bars);
    leaves(window_tree(x(), found[0]), all);
    return bars.size() >= 2 && all.size() >= 3;
  }));
  auto by_y = [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; };
  std::sort(bars.begin(), bars.end(), by_y);
  std::sort(all.begin(), all.end(), by_y);
  int separator = -1;
  for (const tree_node& n : all)
    if (n.geom.height <= 3 && n.geom.y > bars[1].geom.y) separator = n.geom.y;
  std::string layout;
  for (const tree_node& n : all)
    layout += std::to_string(n.geom.x) + "," + std::to_string(n.geom.y) + " " + std::to_string(n.geom.width) + "x" +
              std::to_string(n.geom.height) + "; ";
  ASSERT_GT(separator, 0) << layout;
  const int top = bars[1].geom.y + bars[1].geom.height;
  const int fractional_y = top + 3 * (separator - top) / 4;
  auto title = [&] { return window_name(x(), main).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  ASSERT_TRUE(click(display(), found[0], 20, fractional_y, 1));
  Window area = 0;
  {
    long a = 0;
    area = tone_picture::drawing_window(window_tree(x(), main), &a);
  }
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=1/") != std::string::npos; })) << title() << "\n" << layout;
  ASSERT_TRUE(click(display(), found[0], 20, fractional_y, 1));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  app.stop();
}

// The thumb's left edge in a scale's bar: its light top-left bevel, the
// first column so light along the middle row (the trough is darker); -1 when
// none.
int thumb_left(const window_image& bar) {
  for (int px = 2; px + 2 < bar.width; ++px) {
    const rgb c = bar.at(px, bar.height / 2);
    if (c.r > 225 && c.g > 225 && c.b > 225) return px;
  }
  return -1;
}

struct drag_row {
  const char* name;
  const char* file;  // key of the file the row loads
  int scale;         // 0 spectrogram, 1 waveform
  int zoom;          // what the drag shows when released
};

// What a user sees of the zooms: the two titles and the two scales.
struct zoom_views {
  std::string main_title, waveform_title;
  window_image bars[2];
};

class zoom_control_drag_gui : public gui_test {
 protected:
  struct started {
    Window main = 0, waveform = 0, control = 0;
    tree_node bars[2];
  };

  // The program on path with the zoom control and the waveform window
  // apart from each other, once the load's line work is done.
  std::optional<started> start_on(process& app) {
    started s;
    s.main = wait_for_main_window();
    if (s.main == 0) return std::nullopt;
    s.waveform = wait_for_window(x(), {"^waveform ", "", true});
    s.control = wait_for_window(x(), {"^zoom control$", "", true});
    if (s.waveform == 0 || s.control == 0) return std::nullopt;
    if (!tone_picture::settled_area_after_load(x(), s.main, app, "read_audio_samples frames=")) return std::nullopt;
    std::vector<tree_node> bars;
    if (!wait_until([&] {
          bars.clear();
          scale_bars(window_tree(x(), s.control), bars);
          return bars.size() >= 2;
        }))
      return std::nullopt;
    std::sort(bars.begin(), bars.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
    s.bars[0] = bars[0];
    s.bars[1] = bars[1];
    return s;
  }

  std::optional<zoom_views> look(const started& s) {
    zoom_views v;
    v.main_title = window_name(x(), s.main).value_or("");
    v.waveform_title = window_name(x(), s.waveform).value_or("");
    for (int i = 0; i < 2; ++i) {
      auto bar = steady_picture(x(), s.bars[i].id);
      if (!bar) return std::nullopt;
      v.bars[i] = *bar;
    }
    return v;
  }

  static std::vector<std::string> args_for(const std::string& path) {
    return {"-debug", "-geometry", "512x400", "-zoomcontrol", "-zoomcontrol.geometry", "+1100+100", "-waveform",
            "-waveform.geometry", "1200x180+0+700", path};
  }
};

// Drag each scale until the title shows the zoom, release: the titles and
// both scales read as on a fresh start zoomed there with the keys. (A 882
// sample file in a 1200 column waveform window holds 4X at most; a 17 s
// file in a 400 pixel main window holds 56X.)
TEST_F(zoom_control_drag_gui, a_drag_leaves_the_zoom_it_shows) {
  temp_dir files;
  const std::string tiny = files.file("tiny.wav"), longer = files.file("longer.wav");
  ASSERT_TRUE(sox_make(tiny, {"synth", "882s", "sine", "1000", "vol", "0.5"}, {.dither = false}));
  ASSERT_TRUE(sox_make(longer, {"synth", "17", "sine", "1000", "vol", "0.5"}, {.dither = false}));
  const std::vector<drag_row> rows = {
      {"waveform scale to 2X of 4X", "tiny", 1, 2},
      {"waveform scale to 3X of 4X", "tiny", 1, 3},
      {"spectrogram scale to 2X of 56X", "longer", 0, 2},
  };
  int homes = 0;
  auto new_home = [&] {
    const std::string name = "home" + std::to_string(++homes);
    EXPECT_TRUE(files.write(name + "/.keep", ""));
    return files.file(name);
  };
  for (const drag_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = std::string(row.file) == "tiny" ? tiny : longer;
    const std::string shown = " timebase=" + std::to_string(row.zoom) + "X";
    // The reference: a fresh start zoomed out step by step with the keys of
    // the window whose zoom the scale sets.
    std::optional<zoom_views> fresh;
    {
      auto app = start_kestrova(args_for(path), env_changes{}.put("HOME", new_home()));
      const auto s = start_on(app);
      ASSERT_TRUE(s) << app.err_so_far();
      const Window target = row.scale == 1 ? s->waveform : s->main;
      const Window area = tone_picture::drawing_area_of(x(), target);
      ASSERT_NE(area, 0u);
      for (int step = 0; step < 8 && !title_has(x(), target, shown); ++step) {
        const std::string before = window_name(x(), target).value_or("");
        ASSERT_TRUE(key(display(), area, row.scale == 1 ? "alt+Right" : "alt+Down"));
        ASSERT_TRUE(wait_until([&] { return window_name(x(), target).value_or("") != before; }))
            << before << "\n" << app.err_so_far();
      }
      ASSERT_TRUE(title_has(x(), target, shown)) << window_name(x(), target).value_or("");
      ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1020"}));
      fresh = look(*s);
      ASSERT_TRUE(fresh);
      ASSERT_EQ(close_main_window(app, s->main).exit_code, 0);
    }
    auto app = start_kestrova(args_for(path), env_changes{}.put("HOME", new_home()));
    const auto s = start_on(app);
    ASSERT_TRUE(s) << app.err_so_far();
    const Window target = row.scale == 1 ? s->waveform : s->main;
    const tree_node& bar = s->bars[row.scale];
    // The scale may not be drawn yet when the load's work is done.
    int thumb = -1;
    ASSERT_TRUE(wait_until([&] {
      const auto at_start = capture(x(), bar.id);
      thumb = at_start ? thumb_left(*at_start) : -1;
      return thumb >= 0;
    })) << "no thumb on the scale";
    // Press on the thumb and move right a column at a time until the title
    // shows the zoom; then let go there.
    const int grip = thumb + 15, y = bar.geom.height / 2;
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(bar.id), std::to_string(grip),
                                    std::to_string(y), "mousedown", "1"}));
    bool showing = false;
    for (int dx = 1; dx < bar.geom.width && !showing; ++dx) {
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(bar.id), std::to_string(grip + dx),
                                      std::to_string(y)}));
      showing = wait_until([&] { return title_has(x(), target, shown); }, std::chrono::milliseconds(150));
    }
    std::optional<window_image> dragging = capture(x(), bar.id);
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
    ASSERT_TRUE(showing) << window_name(x(), target).value_or("") << "\n" << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1020"}));
    std::optional<zoom_views> after;
    auto same = [&] {
      return after && after->main_title == fresh->main_title && after->waveform_title == fresh->waveform_title &&
             differing_pixels(after->bars[0], fresh->bars[0]) == 0 &&
             differing_pixels(after->bars[1], fresh->bars[1]) == 0;
    };
    wait_until([&] {
      after = look(*s);
      return same();
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->main_title, fresh->main_title);
    EXPECT_EQ(after->waveform_title, fresh->waveform_title);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(differing_pixels(after->bars[i], fresh->bars[i]), 0)
          << (i == 0 ? "spectrogram" : "waveform") << " scale: thumb at " << thumb_left(after->bars[i])
          << " after the release, " << thumb_left(fresh->bars[i]) << " on the fresh start, "
          << (dragging && i == row.scale ? thumb_left(*dragging) : -1) << " while dragged";
    ASSERT_EQ(close_main_window(app, s->main).exit_code, 0);
  }
}

}  // namespace
