// The main window's rulers in the real program on a tone file: the strips
// sit around the drawing area, Alt+r hides and shows them, the frequency
// ruler carries labels and the markers follow the pointer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class spectro_rulers_gui : public gui_test {};

Window parent_of(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  if (children != nullptr) XFree(children);
  return parent;
}

// The vertical ruler: a childless window 23 wide and as high as the drawing
// area.
Window vertical_ruler(const tree_node& node, int height) {
  if (node.children.empty()) return node.geom.width == 23 && node.geom.height == height ? node.id : 0;
  for (const auto& c : node.children)
    if (Window w = vertical_ruler(c, height)) return w;
  return 0;
}

// The horizontal ruler: a childless window 23 high and as wide as the
// drawing area, under the same parent.
Window horizontal_ruler(const tree_node& node, int width) {
  if (node.children.empty()) return node.geom.height == 23 && node.geom.width == width ? node.id : 0;
  for (const auto& c : node.children)
    if (Window w = horizontal_ruler(c, width)) return w;
  return 0;
}

struct layout {
  int border = -1;  // shell width - drawing width
  int x = -1, y = -1;  // drawing area in its form
  int width = 0;
};

layout layout_of(Display* d, Window main) {
  layout l;
  long area = 0;
  Window da = drawing_window(window_tree(d, main), &area);
  if (da == 0) return l;
  auto g = geometry(d, da);
  auto s = geometry(d, main);
  auto f = geometry(d, parent_of(d, da));
  if (!g || !s || !f) return l;
  l.border = s->width - g->width;
  l.x = g->x - f->x;
  l.y = g->y - f->y;
  l.width = g->width;
  return l;
}

TEST_F(spectro_rulers_gui, rulers_frame_the_drawing_area_and_alt_r_toggles_them) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  layout l;
  // Paused on a file: rulers (23) and the time scroll bar (17).
  ASSERT_TRUE(wait_until([&] {
    l = layout_of(x(), w);
    return l.border == 40 && l.x == 23 && l.y == 23;
  })) << l.border << " " << l.x << "," << l.y << "\n" << app.err_so_far();

  // The frequency ruler carries ticks and labels: not one plain face.
  Window strip = horizontal_ruler(window_tree(x(), w), l.width);
  ASSERT_NE(strip, 0u);
  std::optional<window_image> plain;
  ASSERT_TRUE(wait_until([&] {
    plain = capture(x(), strip);
    if (!plain) return false;
    int differing = 0;
    const rgb face = plain->at(plain->width / 2, 12);
    for (int px = 2; px < plain->width - 2; ++px)
      for (int py = 3; py < 12; ++py) {
        const rgb c = plain->at(px, py);
        if (c.r != face.r || c.g != face.g || c.b != face.b) ++differing;
      }
    return differing > 50;
  }));

  // Pointer over the drawing area: only the marker's triangle changes.
  long area = 0;
  Window da = drawing_window(window_tree(x(), w), &area);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(da), "100", "40"}));
  std::optional<window_image> marked;
  int changed = 0, outside = 0;
  ASSERT_TRUE(wait_until([&] {
    marked = capture(x(), strip);
    if (!marked) return false;
    changed = outside = 0;
    for (int py = 0; py < marked->height; ++py)
      for (int px = 0; px < marked->width; ++px) {
        const rgb a = plain->at(px, py), b = marked->at(px, py);
        if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
        ++changed;
        if (px < 94 || px > 105 || py < 14 || py > 21) ++outside;
      }
    return changed > 5;
  })) << changed;
  EXPECT_EQ(outside, 0);

  ASSERT_TRUE(key(display(), da, "alt+r"));
  EXPECT_TRUE(wait_until([&] {
    l = layout_of(x(), w);
    return l.border == 17 && l.x == 0 && l.y == 0;
  })) << l.border << " " << l.x << "," << l.y;
  ASSERT_TRUE(key(display(), da, "alt+r"));
  EXPECT_TRUE(wait_until([&] {
    l = layout_of(x(), w);
    return l.border == 40 && l.x == 23 && l.y == 23;
  })) << l.border << " " << l.x << "," << l.y;
  app.stop();
}

// With the reversed time axis the time ruler counts the recording's own
// time: its labels move on as live lines arrive.
TEST_F(spectro_rulers_gui, the_reversed_time_ruler_moves_on_while_recording) {
  process_options options = kestrova_options();
  options.stdin_pipe = true;
  process app({kestrova_binary(), "-stdin", "-samplerate", "8000", "-reversetimeaxis"}, options);
  ASSERT_TRUE(app.start()) << app.start_error();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::string block(800 * 2, '\0');
    for (size_t i = 0; i < block.size(); i += 2) block[i] = static_cast<char>(i & 63);
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      if (!app.write_stdin(block)) break;
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  long area = 0;
  Window da = 0, strip = 0;
  ASSERT_TRUE(wait_until([&] {
    da = drawing_window(window_tree(x(), w), &area);
    auto g = da != 0 ? geometry(x(), da) : std::nullopt;
    strip = g ? vertical_ruler(window_tree(x(), w), g->height) : 0;
    return strip != 0;
  })) << app.err_so_far();
  std::optional<window_image> first;
  ASSERT_TRUE(wait_until([&] { return (first = capture(x(), strip)).has_value(); }));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), strip);
    return now && now->pixels != first->pixels;
  })) << app.err_so_far();
  stop = true;
  writer.join();
  app.stop();
}

}  // namespace
