// The band overlay of the real program paused on a tone: a press in the
// spectrum panel starts the cross-hair, Shift turns it into a band whose two
// readout tags appear below the divider on either side of the pointer, and
// the release takes every pixel of it away again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class overlays_gui : public gui_test {};

// The tag colour on the plot background, or over the band's dim strips.
bool is_tag(rgb c) {
  return (c.r == 0xaa && c.g == 0xbb && c.b == 0xcc) || (c.r == 0xca && c.g == 0xdb && c.b == 0xac);
}

TEST_F(overlays_gui, a_band_in_the_panel_shows_its_tags_and_leaves_no_trace) {
  const std::string path = home().file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  // The default panel: 108 rows at the bottom.
  const int origin = g->height - 107;
  const int px = 100, py = origin + 30, qx = 300, qy = origin + 70;
  // The left part of the panel, away from the cursor readout at its right.
  auto panel_part = [&]() -> std::optional<window_image> {
    auto img = capture(x(), area);
    if (!img) return img;
    window_image part;
    part.width = 600;
    part.height = img->height - origin;
    for (int y = origin; y < img->height; ++y)
      for (int xx = 0; xx < 600; ++xx) part.pixels.push_back(img->at(xx, y));
    return part;
  };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(px), std::to_string(py)}));
  std::optional<window_image> before, again;
  ASSERT_TRUE(wait_until([&] {
    before = panel_part();
    sync(x());
    again = panel_part();
    return before && again && before->pixels == again->pixels;
  }));

  ASSERT_TRUE(xdotool(display(), {"mousedown", "1", "mousemove", "--window", id, std::to_string(px + 20),
                                  std::to_string(py + 5), "keydown", "shift", "mousemove", "--window", id,
                                  std::to_string(qx), std::to_string(qy)}));
  int left = 0, right = 0, changed = 0;
  const bool band = wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    left = right = 0;
    for (int y = origin; y < img->height; ++y)
      for (int xx = 0; xx < 600; ++xx)
        if (is_tag(img->at(xx, y))) ++(xx < qx ? left : right);
    auto now = panel_part();
    changed = 0;
    for (size_t i = 0; now && i < now->pixels.size(); ++i) changed += now->pixels[i] == before->pixels[i] ? 0 : 1;
    return left > 20 && right > 20 && changed > 1000;
  });
  EXPECT_TRUE(band) << left << " tag pixels left, " << right << " right, " << changed << " changed\n"
                    << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1", "keyup", "shift"}));
  std::optional<window_image> after;
  ASSERT_TRUE(wait_until([&] {
    after = panel_part();
    return after && after->pixels == before->pixels;
  })) << "pixels left behind by the band";
  EXPECT_TRUE(app.running());
}

}  // namespace
