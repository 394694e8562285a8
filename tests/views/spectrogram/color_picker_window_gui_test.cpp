// The "color picker" window of the real program under Xvfb: the previews of
// a palette file, stepping the RGB mapping and the palette with the keys
// over the plot and the ramp (and what the settings file then holds), the
// palette list's length, and at 8 bits the colour cells given back when it
// closes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

constexpr int area = 128;

void collect_leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    out.push_back(node);
    return;
  }
  for (const auto& c : node.children) collect_leaves(c, out);
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class picker_gui : public gui_test {
 protected:
  std::string rc() { return home().read(".kestrova/kestrova_rc"); }

  Window wait_for_picker() { return wait_for_window(x(), {"^color picker$", "", true}); }

  // The 128 x 128 areas, row by row: plot then ramp of each palette map.
  std::vector<Window> areas(Window picker) {
    std::vector<tree_node> leaves;
    collect_leaves(window_tree(x(), picker), leaves);
    std::vector<tree_node> found;
    for (const auto& l : leaves)
      if (l.geom.width == area && l.geom.height == area) found.push_back(l);
    std::sort(found.begin(), found.end(), [](const tree_node& a, const tree_node& b) {
      return a.geom.y != b.geom.y ? a.geom.y < b.geom.y : a.geom.x < b.geom.x;
    });
    std::vector<Window> ids;
    for (const auto& f : found) ids.push_back(f.id);
    return ids;
  }

  std::string hex_at(Window w, int px, int py) {
    sync(x());
    auto p = pixel(x(), w, px, py);
    return p ? to_hex(*p) : "";
  }

  void keys_over(Window w, const std::string& keys, int times) {
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(w), "60", "60"}));
    for (int i = 0; i < times; ++i) ASSERT_TRUE(key(display(), w, keys));
  }

  // Quits through the main window's close key and returns the settings.
  std::string quit(process& app, Window main) {
    EXPECT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(main), "50", "50"}));
    EXPECT_TRUE(key(display(), main, "alt+w"));
    const auto& r = app.wait();
    EXPECT_TRUE(r.exited) << r.err;
    return rc();
  }

  std::string grey_file() {
    EXPECT_TRUE(home().write("grey.txt", "0 0 0\n255 255 255\n"));
    return home().file("grey.txt");
  }
};

TEST_F(picker_gui, a_palette_file_shows_in_the_ramp_and_the_plot) {
  auto app = start_kestrova({"-pause", "-colorpicker", "-palette", grey_file()});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window picker = wait_for_picker();
  ASSERT_NE(picker, 0u) << app.err_so_far();
  auto a = areas(picker);
  ASSERT_GE(a.size(), 2u);
  const Window plot = a[0], ramp = a[1];
  // The first row's ramp: full colour on top, black at the bottom.
  ASSERT_TRUE(wait_until([&] { return hex_at(ramp, 10, 0) == "ffffff"; })) << hex_at(ramp, 10, 0);
  EXPECT_EQ(hex_at(ramp, 10, 64), "7e7e7e");
  EXPECT_EQ(hex_at(ramp, 10, 127), "000000");
  // The three curves lie on one another: white on the diagonal.
  EXPECT_TRUE(wait_until([&] { return hex_at(plot, 64, 63) == "ffffff"; })) << hex_at(plot, 64, 63);
  EXPECT_EQ(hex_at(plot, 20, 100), "000000");
  EXPECT_EQ(app.err_so_far(), "");
}

// Five wheel steps on a gain slider that arrive together (the program is
// held while they are sent) rebuild the palette map once; one more step
// afterwards rebuilds it once more.
TEST_F(picker_gui, five_slider_moves_at_once_rebuild_the_map_once) {
  auto app = start_kestrova({"-pause", "-debug", "-colorpicker"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window picker = wait_for_picker();
  ASSERT_NE(picker, 0u) << app.err_so_far();
  // The gain sliders' bars: childless, 128 high (within their shading), the
  // leftmost is the first row's red gain.
  std::vector<tree_node> leaves, bars;
  collect_leaves(window_tree(x(), picker), leaves);
  for (const auto& l : leaves)
    if (l.geom.height >= area && l.geom.height <= area + 6 && l.geom.width >= 15 && l.geom.width <= 23)
      bars.push_back(l);
  ASSERT_FALSE(bars.empty());
  std::sort(bars.begin(), bars.end(), [](const tree_node& a, const tree_node& b) {
    return a.geom.y != b.geom.y ? a.geom.y < b.geom.y : a.geom.x < b.geom.x;
  });
  const std::string bar = window_id_text(bars[0].id);
  auto rebuilt = [&] {
    const std::string err = app.err_so_far();
    int n = 0;
    for (size_t at = err.find("palette maps rebuilt "); at != std::string::npos;
         at = err.find("palette maps rebuilt ", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", bar, "8", "60"}));
  const int before = rebuilt();
  ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
  const bool sent = xdotool(display(), {"click", "--repeat", "5", "--delay", "1", "4"});
  ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(wait_until([&] { return rebuilt() >= before + 1; })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"click", "5"}));
  ASSERT_TRUE(wait_until([&] { return rebuilt() >= before + 2; })) << app.err_so_far();
  EXPECT_EQ(rebuilt(), before + 2) << app.err_so_far();
  EXPECT_TRUE(app.running());
}

TEST_F(picker_gui, keys_step_the_mapping_and_the_palette_and_stop_at_the_ends) {
  auto app = start_kestrova({"-pause", "-colorpicker"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window picker = wait_for_picker();
  ASSERT_NE(picker, 0u);
  auto a = areas(picker);
  ASSERT_GE(a.size(), 2u);
  // Down past "BBB" stays there; Up past the first palette stays there.
  keys_over(a[0], "Down", 20);
  keys_over(a[1], "Up", 15);
  // The previews follow: the palette is "linear" in "BBB", a grey ramp.
  ASSERT_TRUE(wait_until([&] { return hex_at(a[1], 10, 0) == "ffffff"; })) << hex_at(a[1], 10, 0);
  const std::string saved = quit(app, main);
  EXPECT_TRUE(has_line(saved, "color.0.map 14")) << saved;
  EXPECT_TRUE(has_line(saved, "color.0.palette 0")) << saved;
}

TEST_F(picker_gui, the_palette_list_holds_116_files_and_the_palette_option) {
  for (int i = 0; i < 130; ++i)
    ASSERT_TRUE(home().write(".kestrova/palettes/p" + std::to_string(i), "0 0 0\n255 0 255\n"));
  auto app = start_kestrova({"-pause", "-colorpicker", "-palette", grey_file()});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window picker = wait_for_picker();
  ASSERT_NE(picker, 0u);
  auto a = areas(picker);
  ASSERT_GE(a.size(), 2u);
  // The "-palette" entry is the last: "previous" goes to the last file,
  // 12 built-ins + 115, and "next" twice comes back to the file entry (129
  // entries, no more).
  keys_over(a[1], "Up", 1);
  ASSERT_TRUE(wait_until([&] { return hex_at(a[1], 10, 0) == "ff00ff"; })) << hex_at(a[1], 10, 0);
  keys_over(a[1], "Down", 3);
  ASSERT_TRUE(wait_until([&] { return hex_at(a[1], 10, 0) == "ffffff"; })) << hex_at(a[1], 10, 0);
  keys_over(a[1], "Up", 1);
  ASSERT_TRUE(wait_until([&] { return hex_at(a[1], 10, 0) == "ff00ff"; }));
  const std::string saved = quit(app, main);
  EXPECT_TRUE(has_line(saved, "color.0.palette 127"))
      << saved;
}

class picker_gui_8bit : public picker_gui {
 protected:
  xvfb_options screen() const override { return pseudocolor_screen(); }

  // Free cells of the window's colour map (the program's own), found by
  // taking them all.
  int free_cells(Window w) {
    Display* d = x();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return -1;
    const Colormap cmap = attributes.colormap;
    std::vector<unsigned long> taken;
    unsigned long pixel = 0;
    while (taken.size() < 256 && XAllocColorCells(d, cmap, False, nullptr, 0, &pixel, 1))
      taken.push_back(pixel);
    if (!taken.empty()) XFreeColors(d, cmap, taken.data(), static_cast<int>(taken.size()), 0);
    XSync(d, False);
    return static_cast<int>(taken.size());
  }
};

TEST_F(picker_gui_8bit, closing_gives_back_the_cells_of_an_unused_palette_map) {
  auto app = start_kestrova({"-pause", "-colorpicker"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window picker = wait_for_picker();
  ASSERT_NE(picker, 0u) << app.err_so_far();
  auto a = areas(picker);
  ASSERT_GE(a.size(), 2u);
  // Drawn: the top and the bottom of the ramp differ.
  ASSERT_TRUE(wait_until([&] { return hex_at(a[1], 10, 0) != hex_at(a[1], 10, 127); }));
  const int before = free_cells(picker);
  ASSERT_TRUE(send_wm_delete(x(), picker));
  ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), picker); }));
  // The palette map's cells (entry 0 is kept; equal colours of "zigzag 4",
  // its corners, share a cell) come back.
  EXPECT_TRUE(wait_until([&] { return free_cells(picker) >= before + 120; }))
      << before << " -> " << free_cells(picker);
  EXPECT_TRUE(app.running());
}

}  // namespace
