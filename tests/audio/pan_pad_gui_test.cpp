// The surround pan pad of the real program's play deck on screens of 8, 16
// and 24 bits: "S" moves the one dot to the bottom centre, drawn pure green
// at 8 bits and in the channel's text colour on deeper screens.
#include <gtest/gtest.h>

#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

struct pad_screen {
  int depth;
  const char* dot;  // the disc's colour, rrggbb
};

class pan_pad_screens : public gui_test, public ::testing::WithParamInterface<pad_screen> {
 protected:
  xvfb_options screen() const override {
    return GetParam().depth == 8 ? pseudocolor_screen() : xvfb_options{1280, 1024, GetParam().depth, {}};
  }
};

// The pad: the deck's one child window of its size.
Window find_pad(const tree_node& node) {
  if (node.geom.width == 58 && node.geom.height == 55) return node.id;
  for (const tree_node& c : node.children)
    if (Window w = find_pad(c)) return w;
  return 0;
}

TEST_P(pan_pad_screens, s_draws_the_dot_at_the_bottom_centre_in_the_channel_colour) {
  const std::string f = home().file("m.wav");
  process sox({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", f, "synth", "1", "sine", "500"});
  sox.start();
  ASSERT_EQ(sox.wait().exit_code, 0);
  auto app = start_kestrova({"-playdeck", f});
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window deck = wait_for_window(x(), {"^play deck", "", true});
  ASSERT_NE(deck, 0u) << app.err_so_far();
  Window pad = 0;
  ASSERT_TRUE(wait_until([&] { return (pad = find_pad(window_tree(x(), deck))) != 0 && window_viewable(x(), pad); }))
      << app.err_so_far();
  auto at = [&](int px, int py) {
    const auto p = pixel(x(), pad, px, py);
    return p ? to_hex(*p) : std::string("none");
  };
  // The one dot starts at the top centre: disc at (21, 0), middle (28, 7).
  EXPECT_TRUE(wait_until([&] { return at(28, 7) == GetParam().dot; })) << at(28, 7);
  ASSERT_TRUE(key(display(), pad, "s"));
  // At nearest(21 + 21 x 0), nearest(19.5 + 19.5): middle (28, 46); the top
  // is background again.
  EXPECT_TRUE(wait_until([&] { return at(28, 46) == GetParam().dot; })) << at(28, 46) << "\n" << app.err_so_far();
  EXPECT_EQ(at(28, 7), "000000");
  EXPECT_EQ(app.err_so_far().find("X error"), std::string::npos) << app.err_so_far();
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(depths, pan_pad_screens,
                         ::testing::Values(pad_screen{8, "00ff00"}, pad_screen{16, "00eea3"},
                                           pad_screen{24, "00eea3"}),
                         [](const auto& info) { return "depth_" + std::to_string(info.param.depth); });

}  // namespace
