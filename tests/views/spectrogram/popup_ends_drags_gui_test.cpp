// Button 3 in the middle of a drag posts the popup, which takes the releases
// of both buttons: the drag ends at the press, so after Escape nothing
// follows the pointer with no button held.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class popup_ends_drags_gui : public gui_test {
 protected:
  // With `held` down at the pointer: button 3 posts the popup, both buttons
  // are let go, and Escape takes the popup down (a release long after the
  // press may have done so already).
  void popup_during_drag(const std::string& held) {
    const std::vector<Window> before = find_windows(x(), {});
    ASSERT_TRUE(xdotool(display(), {"mousedown", "3"}));
    const Window menu = wait_for_new_menu(before);
    ASSERT_NE(menu, 0u) << "no popup";
    ASSERT_TRUE(xdotool(display(), {"mouseup", held, "mouseup", "3"}));
    ASSERT_TRUE(xdotool(display(), {"key", "Escape"}));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), menu); })) << "the popup stays";
  }
};

// The delta cursor of the spectrum panel: pressed, moved, then the popup.
// Back at the place where the pointer rested before, the panel is the one
// it showed then, with no cursor drawn.
TEST_F(popup_ends_drags_gui, the_spectrum_panel_cursor_ends_at_the_popup) {
  const std::string path = home().file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({"-debug", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  ASSERT_TRUE(wait_until([&] {
    return tone_picture::line_work_done_after(app.err_so_far(), "read_audio_samples frames=88200");
  })) << app.err_so_far();
  // The default panel: 108 rows at the bottom; its left part, away from the
  // cursor readout at its right.
  const int origin = g->height - 107;
  const int px = 100, py = origin + 30;
  auto panel_part = [&] { return tone_picture::panel_left_part(x(), area, origin); };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(px), std::to_string(py)}));
  const auto resting = steady_picture(x(), panel_part);
  ASSERT_TRUE(resting);

  ASSERT_TRUE(xdotool(display(), {"mousedown", "1", "mousemove", "--window", id, std::to_string(px + 150),
                                  std::to_string(py + 40)}));
  ASSERT_TRUE(wait_until([&] {
    auto now = panel_part();
    return now && differing_pixels(*now, *resting) > 100;
  })) << "no delta cursor";
  popup_during_drag("1");
  // No button held: the pointer back where it rested, then a look.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(px + 60), std::to_string(py + 10),
                                  "mousemove", "--window", id, std::to_string(px), std::to_string(py)}));
  std::optional<window_image> after;
  EXPECT_TRUE(wait_until([&] {
    after = panel_part();
    return after && after->pixels == resting->pixels;
  })) << (after ? differing_pixels(*after, *resting) : -1) << " pixels differ: a cursor follows the pointer";
  EXPECT_TRUE(app.running()) << app.err_so_far();
}

// The waveform's cross-hair under button 2, then the popup: moved lower
// with no button held, the window shows the resting cursor line and no
// cross-hair (a row lit across the trace).
TEST_F(popup_ends_drags_gui, the_waveform_crosshair_ends_at_the_popup) {
  const std::string path = home().file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", path});
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  // Row y of the trace area and column 500 below the readout.
  auto row = [](const window_image& img, int y) { return lit_in_row(img, y, 0, 700); };
  auto column = [](const window_image& img) { return lit_in_column(img, 500, 20); };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "500", "41", "mousedown", "2"}));
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && row(*img, 40) == 700;
  })) << "no cross-hair";
  popup_during_drag("2");
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "500", "71", "mousemove", "--window", id, "500",
                                  "101"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && row(*img, 100) < 50 && row(*img, 40) < 50 && column(*img) > 150;
  })) << "row 100: " << (img ? row(*img, 100) : -1) << " lit, row 40: " << (img ? row(*img, 40) : -1)
      << ", column 500: " << (img ? column(*img) : -1);
  EXPECT_TRUE(app.running()) << app.err_so_far();
}

}  // namespace
