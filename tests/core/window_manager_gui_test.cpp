// The program's windows under a real window manager (Debian's openbox):
// each opens with a title bar, moves when a user drags that title bar, and
// comes back where it was left at the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/testkit.h"

namespace {

class window_manager_gui : public testkit::gui_test {
 protected:
  testkit::xvfb_options screen() const override {
    testkit::xvfb_options o;
    o.window_manager = true;
    return o;
  }
  // The frame's top-left corner on the screen.
  std::pair<int, int> corner(Window frame) {
    const auto g = testkit::geometry(x(), frame);
    return g ? std::pair{g->x - g->border, g->y - g->border} : std::pair{-1, -1};
  }
};

// Started with its option, found by its title.
struct window_row {
  const char* option;
  const char* title;
};
constexpr window_row windows[] = {
    {"-waveform", "^waveform"},
    {"-average", "^average"},
    {"-histogram", "^histogram"},
    {"-playdeck", "^play deck"},
    {"-tonegenerator", "^tone generator"},
    {"-pianokeys", "^piano keys"},
    {"-outputdevices", "^output devices"},
    {"-stats", "^stats"},
    {"-scrollcontrol", "^scroll control"},
    {"-driftintegrator", "^drift integrator"},
};

}  // namespace

TEST_F(window_manager_gui, windows_have_title_bars_move_and_come_back) {
  std::vector<std::string> args = {"-pause"};
  for (const auto& r : windows) args.push_back(r.option);
  std::vector<std::pair<int, int>> left(std::size(windows), {-1, -1});
  {
    auto app = start_kestrova(args);
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    // Every window framed before the first drag: one mapped later may be
    // placed over the title bar being dragged.
    std::vector<Window> clients(std::size(windows), 0), frames(std::size(windows), 0);
    for (size_t i = 0; i < std::size(windows); ++i) {
      const auto& r = windows[i];
      const Window w = clients[i] = testkit::wait_for_window(x(), {r.title, "", true});
      if (w == 0) {
        ADD_FAILURE() << r.title << " did not open: " << app.err_so_far();
        continue;
      }
      ASSERT_TRUE(testkit::wait_until([&] { return (frames[i] = testkit::frame_of(x(), w)) != w; }))
          << r.title << " not framed";
    }
    for (size_t i = 0; i < std::size(windows); ++i) {
      const auto& r = windows[i];
      const Window w = clients[i], frame = frames[i];
      if (w == 0) continue;
      // Framed, with a title bar above the client.
      const auto f = testkit::geometry(x(), frame);
      const auto c = testkit::geometry(x(), w);
      ASSERT_TRUE(f && c);
      const int title_bar = c->y - f->y;
      EXPECT_GE(title_bar, 10) << r.title;
      // Dragged by its title bar, as a user moves it, to a place of its own.
      XRaiseWindow(x(), frame);
      testkit::sync(x());
      const auto from = corner(frame);
      const int grab_x = f->x + f->width / 2, grab_y = f->y + title_bar / 2;
      // Wholly on the screen: a window left partly off it comes back on it.
      const int to_x = std::clamp(40 + static_cast<int>(i % 5) * 220, 0, std::max(0, 1280 - f->width));
      const int to_y = std::clamp(60 + static_cast<int>(i / 5) * 420, 0, std::max(0, 1024 - f->height));
      const int dx = to_x - from.first, dy = to_y - from.second;
      const std::string d = display();
      ASSERT_TRUE(testkit::xdotool(d, {"mousemove", std::to_string(grab_x), std::to_string(grab_y)}));
      // The press lands on this frame: it is the top one under the pointer.
      EXPECT_TRUE(testkit::wait_until([&] {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(x(), DefaultRootWindow(x()), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child == frame;
      })) << r.title << " is not the top window under its title bar";
      auto arrived = [&] {
        const auto now = corner(frame);
        return std::abs(now.first - to_x) <= 24 && std::abs(now.second - to_y) <= 24;
      };
      // The manager, busy with the windows still coming up on a loaded
      // machine, now and then takes no move from a drag (the frame stays
      // put): the user drags again, up to three times.
      bool moved = false;
      for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        if (corner(frame) != from) break;
        ASSERT_TRUE(testkit::xdotool(d, {"mousemove", std::to_string(grab_x), std::to_string(grab_y)}));
        ASSERT_TRUE(testkit::xdotool(d, {"mousedown", "1"}));
        ASSERT_TRUE(
            testkit::xdotool(d, {"mousemove", std::to_string(grab_x + dx / 2), std::to_string(grab_y + dy / 2)}));
        ASSERT_TRUE(testkit::xdotool(d, {"mousemove", std::to_string(grab_x + dx), std::to_string(grab_y + dy)}));
        ASSERT_TRUE(testkit::xdotool(d, {"mouseup", "1"}));
        moved = testkit::wait_until(arrived, std::chrono::seconds(6));
      }
      EXPECT_TRUE(moved || testkit::wait_until(arrived)) << r.title << " from " << from.first << "," << from.second << " to " << to_x << "," << to_y << " is at "
          << corner(frame).first << "," << corner(frame).second;
      left[i] = corner(frame);
    }
    close_main_window(app, main);
  }
  // The next start opens each where it was left.
  auto app = start_kestrova({"-pause"});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  for (size_t i = 0; i < std::size(windows); ++i) {
    const auto& r = windows[i];
    const Window w = testkit::wait_for_window(x(), {r.title, "", true});
    if (w == 0) {
      ADD_FAILURE() << r.title << " did not come back";
      continue;
    }
    Window frame = 0;
    EXPECT_TRUE(testkit::wait_until([&] {
      frame = testkit::frame_of(x(), w);
      return frame != w && corner(frame) == left[i];
    })) << r.title << " left at " << left[i].first << "," << left[i].second << ", back at "
        << corner(frame).first << "," << corner(frame).second;
  }
  close_main_window(app, wait_for_main_window());
}

