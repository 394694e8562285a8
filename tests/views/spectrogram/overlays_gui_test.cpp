// The band overlay of the real program paused on a tone: a press in the
// spectrum panel starts the cross-hair, Shift turns it into a band whose two
// readout tags appear below the divider on either side of the pointer, and
// the release takes every pixel of it away again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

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
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({"-debug", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  // The picture and panel are final once the line work of the load is done.
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] {
    return tone_picture::line_work_done_after(app.err_so_far(), "read_audio_samples frames=88200");
  })) << app.err_so_far();
  // The default panel: 108 rows at the bottom.
  const int origin = g->height - 107;
  const int px = 100, py = origin + 30, qx = 300, qy = origin + 70;
  // The left part of the panel, away from the cursor readout at its right.
  auto panel_part = [&] { return tone_picture::panel_left_part(x(), area, origin); };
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
    changed = now ? static_cast<int>(differing_pixels(*now, *before)) : 0;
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

// The "delta selected" measurement window shows what the overlays measure:
// a band's frequency and level differences, then the harmonic marks'
// fundamental. Its picture changes with each, and the program keeps running.
TEST_F(overlays_gui, a_band_and_harmonic_marks_reach_the_delta_selected_window) {
  const std::string path = home().file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({"-measurement.delta_selected", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window delta = wait_for_window(x(), {"^delta selected$", "", true});
  ASSERT_NE(delta, 0u) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - 107;
  auto still = [&](Window win) { return steady_picture(x(), win); };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", std::to_string(origin + 30)}));
  auto empty = still(delta);
  ASSERT_TRUE(empty);
  // A band from (100, +30) to (300, +70) in the panel.
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "mousedown", "1", "mousemove", "--window", id, "300",
                                  std::to_string(origin + 70)}));
  std::optional<window_image> band;
  EXPECT_TRUE(wait_until([&] {
    band = capture(x(), delta);
    return band && band->pixels != empty->pixels;
  })) << "the band's differences are not shown\n" << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1", "keyup", "shift"}));
  band = still(delta);
  ASSERT_TRUE(band);
  // Harmonic marks at another column: the fundamental and its period.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "150", std::to_string(origin + 30), "mousedown", "2"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), delta);
    return now && now->pixels != band->pixels;
  })) << "the harmonic fundamental is not shown\n" << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(app.running()) << app.err_so_far();
}

// A band across the rows of the panel's cursor readout leaves the readout as
// the pointer alone leaves it: at the release the text is the one for the
// pointer's place, on a clean background, without a further move.
TEST_F(overlays_gui, a_band_over_the_cursor_readout_leaves_the_readout_of_its_end) {
  const std::string path = home().file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({"-debug", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    return tone_picture::line_work_done_after(err, "read_audio_samples frames=88200") &&
           tone_picture::layout_settled(x(), area, err);
  })) << app.err_so_far();
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - 107;
  // The readout's text lies in the panel's top 16 rows: the band's level
  // strip, rows py .. qy, runs across it.
  const int px = 100, py = origin + 4, qx = 300, qy = origin + 40;
  auto panel = [&]() -> std::optional<window_image> {
    auto img = capture(x(), area);
    if (!img) return img;
    return crop(*img, 0, origin, img->width, img->height - origin);
  };
  // The picture after the pointer's move has shown.
  auto moved_to = [&](int mx, int my) -> std::optional<window_image> {
    std::optional<window_image> was = panel(), a;
    if (!xdotool(display(), {"mousemove", "--window", id, std::to_string(mx), std::to_string(my)})) return {};
    wait_until([&] { a = panel(); return a && was && a->pixels != was->pixels; });
    return steady_picture(x(), panel);
  };
  ASSERT_TRUE(moved_to(px, py));
  const auto at_q = moved_to(qx, qy);
  ASSERT_TRUE(at_q);
  ASSERT_TRUE(moved_to(px, py));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1", "keydown", "shift", "mousemove", "--window", id,
                                  std::to_string(qx), std::to_string(qy)}));
  int tags = 0;
  ASSERT_TRUE(wait_until([&] {
    auto now = panel();
    tags = 0;
    if (now)
      for (const rgb& c : now->pixels) tags += is_tag(c) ? 1 : 0;
    return tags > 40;
  })) << tags << " tag pixels\n" << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1", "keyup", "shift"}));
  int differing = -1;
  EXPECT_TRUE(wait_until([&] {
    auto now = panel();
    differing = now ? static_cast<int>(differing_pixels(*now, *at_q)) : -1;
    return differing == 0;
  })) << differing << " pixels differ from the pointer's own picture\n" << app.err_so_far();
  EXPECT_TRUE(app.running());
}

// The band follows the pointer by drawing only the strips between its old
// and new second point: after a detour (also above the divider, where the
// point stays on the panel's first row) the picture is the one a straight
// move gives, and the release leaves what the straight move's release left.
TEST_F(overlays_gui, a_band_moved_by_a_detour_ends_as_a_straight_move_leaves_it) {
  const std::string path = home().file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - 107;
  const int px = 100, py = origin + 30, qx = 300, qy = origin + 70;
  // The left 600 columns of the whole area: the band's frequency strip runs
  // through the spectrogram too.
  auto left_part = [&]() -> std::optional<window_image> {
    auto img = capture(x(), area);
    if (!img) return img;
    return crop(*img, 0, 0, 600, img->height);
  };
  auto differing = [](const window_image& a, const window_image& b) {
    return static_cast<int>(differing_pixels(a, b));
  };
  auto tag_pixels = [](const window_image& img) {
    int n = 0;
    for (const rgb& c : img.pixels) n += is_tag(c) ? 1 : 0;
    return n;
  };
  auto still = [&]() { return steady_picture(x(), left_part); };
  auto at = [&](int xx, int yy) {
    return std::vector<std::string>{"mousemove", "--window", id, std::to_string(xx), std::to_string(yy)};
  };
  ASSERT_TRUE(xdotool(display(), at(px, py)));
  const auto before = still();
  ASSERT_TRUE(before);
  const std::vector<std::vector<std::pair<int, int>>> paths = {
      {{qx, qy}},
      {{qx + 150, origin + 10}, {qx - 50, 20}, {px - 40, qy + 20}, {px + 20, py + 5}, {qx, qy}},
      {{qx, 5}, {qx + 1, qy - 1}, {qx, qy}},
  };
  std::optional<window_image> straight, released;
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> moves = at(px, py);
    moves.insert(moves.end(), {"mousedown", "1"});
    const auto anchor = at(px + 20, py + 5);
    moves.insert(moves.end(), anchor.begin(), anchor.end());
    moves.insert(moves.end(), {"keydown", "shift"});
    for (const auto& [xx, yy] : paths[i]) {
      const auto a = at(xx, yy);
      moves.insert(moves.end(), a.begin(), a.end());
    }
    ASSERT_TRUE(xdotool(display(), moves));
    if (!straight) {
      // The band's strips are up: many pixels changed, the tags shown.
      ASSERT_TRUE(wait_until([&] {
        auto now = left_part();
        return now && differing(*now, *before) > 5000 && tag_pixels(*now) > 40;
      })) << app.err_so_far();
      straight = still();
      ASSERT_TRUE(straight);
    } else {
      int differ = -1;
      EXPECT_TRUE(wait_until([&] {
        auto now = left_part();
        differ = now ? differing(*now, *straight) : -1;
        return differ == 0;
      })) << differ << " pixels differ from the straight move\n" << app.err_so_far();
    }
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1", "keyup", "shift"}));
    if (!released) {
      ASSERT_TRUE(wait_until([&] {
        auto now = left_part();
        return now && differing(*now, *straight) > 5000 && tag_pixels(*now) == 0;
      })) << app.err_so_far();
      released = still();
      ASSERT_TRUE(released);
    } else {
      int differ = -1;
      EXPECT_TRUE(wait_until([&] {
        auto now = left_part();
        differ = now ? differing(*now, *released) : -1;
        return differ == 0;
      })) << differ << " pixels differ from the straight move's release\n" << app.err_so_far();
    }
  }
  EXPECT_TRUE(app.running());
}

// While recording the panel is drawn anew with every display update; a band
// held over it is drawn into the panel's off-screen picture before each copy,
// so every capture shows its tags, and the release takes them away.
TEST_F(overlays_gui, a_band_stays_on_the_panel_redrawn_while_recording) {
  process_options options = kestrova_options();
  options.stdin_pipe = true;
  options.working_directory = home().path();
  process app({kestrova_binary(), "-stdin", "-samplerate", "8000"}, options);
  ASSERT_TRUE(app.start()) << app.start_error();
  // A paced tone: 8000 frames a second in 50 ms blocks.
  std::string block(400 * 2, '\0');
  for (size_t i = 0; i < block.size(); i += 2) {
    const int v = static_cast<int>(8000 * std::sin(i / 2 * 2 * 3.14159265 * 1000 / 8000));
    block[i] = static_cast<char>(v & 255);
    block[i + 1] = static_cast<char>((v >> 8) & 255);
  }
  paced_feed feed(app, blocks_of(block, block.size(), true), std::chrono::milliseconds(50));
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - 107;
  auto tag_pixels = [&](const window_image& img) {
    int n = 0;
    for (int y = origin; y < img.height; ++y)
      for (int xx = 0; xx < 600 && xx < img.width; ++xx) n += is_tag(img.at(xx, y)) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "120", std::to_string(origin + 35), "mousedown", "1",
                                  "keydown", "shift", "mousemove", "--window", id, "300",
                                  std::to_string(origin + 75)}));
  int seen = 0;
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    seen = img ? tag_pixels(*img) : 0;
    return seen > 40;
  })) << seen << "\n" << app.err_so_far();
  // Frames go on under the band: it is in every one of them.
  for (int i = 0; i < 25; ++i) {
    auto img = capture(x(), area);
    ASSERT_TRUE(img);
    EXPECT_GT(tag_pixels(*img), 40) << "capture " << i;
  }
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1", "keyup", "shift"}));
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    return img && tag_pixels(*img) == 0;
  })) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  feed.stop();
  app.close_stdin();
  app.stop();
}

}  // namespace
