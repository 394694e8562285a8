// The waveform view through the real program: a jump to the far end of a
// selection and the scroll keys pushed past both ends leave the view on the
// samples held, its trace across every column. The file is a loud tone
// followed by silence: the oldest screenful swings, the newest is flat.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class waveform_scrolling_gui : public gui_test {};

// Windows of the given size under node.
void windows_of_size(const tree_node& node, int w, int h, std::vector<Window>& out) {
  if (node.geom.width == w && node.geom.height == h) out.push_back(node.id);
  for (const tree_node& c : node.children) windows_of_size(c, w, h, out);
}

bool coloured(rgb c) { return !(c.r == c.g && c.g == c.b) && c.r + c.g + c.b > 100; }

TEST_F(waveform_scrolling_gui, a_jump_and_the_keys_past_both_ends_stay_on_the_samples_held) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.5", "square", "1000",
                         "vol", "0.5", "pad", "0", "1"})
                .exit_code,
            0);
  auto app = start_kestrova({"-debug", "-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off",
                             path});
  const Window main_window = wait_for_main_window();
  ASSERT_NE(main_window, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=66150 of 66150")) << app.err_so_far();
  Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "100", "600"}));
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(w)}));
  Window area = tone_picture::drawing_area_of(x(), w);
  Window spectro = tone_picture::drawing_area_of(x(), main_window);
  ASSERT_NE(area, 0u);
  ASSERT_NE(spectro, 0u);
  std::vector<Window> across;
  windows_of_size(window_tree(x(), w), 1024, 23, across);
  ASSERT_EQ(across.size(), 1u);
  const Window time_ruler = across[0];
  // Of the columns left of the readout (top right), those where the trace is
  // drawn (rows above the bottom band), and those where it lies far from the
  // zero line (row 89): the square wave's half-level rows 45 and 134.
  auto columns = [&](bool far) {
    auto img = capture(x(), area);
    if (!img || img->height < 160) return 0;
    int n = 0;
    for (int xx = 0; xx < 800; ++xx)
      for (int y = 0; y < 160; ++y)
        if (coloured(img->at(xx, y)) && (!far || y < 60 || y > 120)) {
          ++n;
          break;
        }
    return n;
  };
  auto traced = [&] { return columns(false); };
  auto loud = [&] { return columns(true); };
  // The newest screenful: silence. The file is shown whole, and the cursor
  // row the waveform follows stands in its second half: a second of
  // silence keeps it past the tone.
  ASSERT_TRUE(wait_until([&] { return traced() >= 796 && loud() == 0; })) << traced() << " " << loud();
  // The whole file selected, then its memory recalled: the view goes to the
  // selection's far end, the oldest sample, and stops a screenful short of
  // the end of what is held (the tone's oldest part on the right half, the
  // flat lead-in before the file's start on the left).
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--screen", "0", "1270", "1015"}));
  ASSERT_TRUE(send_keys(x(), spectro, "alt+a"));
  ASSERT_TRUE(wait_until([&] { return window_name(x(), main_window).value_or("").find("<F1>") != std::string::npos; }))
      << window_name(x(), main_window).value_or("");
  ASSERT_TRUE(send_keys(x(), spectro, "F1"));
  EXPECT_TRUE(wait_until([&] { return traced() >= 796 && loud() >= 200; })) << traced() << " " << loud();
  // The keys pushed past the oldest end, then past the newest (with shift:
  // plain Home, End and the page keys move the amplitude view).
  for (const char* k : {"shift+Home", "Left", "Left", "shift+Prior", "Left"}) ASSERT_TRUE(key(display(), area, k));
  auto ruler = capture(x(), time_ruler);
  ASSERT_TRUE(ruler);
  for (const char* k : {"shift+End", "Right", "shift+Next", "Right"}) ASSERT_TRUE(key(display(), area, k));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), time_ruler);
    return now && now->pixels != ruler->pixels && traced() >= 796 && loud() == 0;
  })) << traced() << " " << loud();
  // Never an offset beyond the samples held.
  EXPECT_EQ(app.err_so_far().find("manage_scrolling_display sv"), std::string::npos) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

// The spectrogram's position mirrored into the waveform window after the
// timebase was stepped there: the waveform's cursor, its readout, the
// analysis window's overlay and the time ruler's marker are placed for the
// sample under the spectrogram's pointer, wherever the pointer last stood in
// the waveform. Reaching the same spectrogram row from two waveform columns
// gives one picture.
TEST_F(waveform_scrolling_gui, the_waveform_cursor_follows_the_spectrogram_position_after_a_timebase_change) {
  temp_dir dir;
  const std::string path = dir.file("tones.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "10", "sine", "1000", "synth", "10", "sine", "mix", "5000"}));
  auto app = start_kestrova({"-debug", "-geometry", "512x500", "-waveform", "-waveform.geometry", "580x300", path});
  const Window main_window = wait_for_main_window();
  ASSERT_NE(main_window, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=441000 of 441000")) << app.err_so_far();
  const Window spectro = tone_picture::settled_area_after_load(x(), main_window, app, "read_audio_samples");
  ASSERT_NE(spectro, 0u) << app.err_so_far();
  const Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  XMoveWindow(x(), w, 0, 620);
  sync(x());
  std::vector<Window> areas;
  windows_of_size(window_tree(x(), w), 580, 300, areas);
  ASSERT_EQ(areas.size(), 1u);
  const Window area = areas[0];
  auto point = [&](Window in, int px, int py) {
    return xdotool(display(), {"mousemove", "--window", window_id_text(in), std::to_string(px), std::to_string(py)});
  };
  // Twenty timebase steps out, keyed with the pointer at column 300.
  ASSERT_TRUE(point(area, 300, 150));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(xdotool(display(), {"key", "alt+Right"}));
  ASSERT_TRUE(wait_until([&] { return window_name(x(), w).value_or("").find("timebase=48X") != std::string::npos; }))
      << window_name(x(), w).value_or("");
  // Into the spectrogram straight from there, then from column 450.
  auto into_spectrogram_from = [&](int column) -> std::optional<window_image> {
    if (!point(area, column, 150) || !point(spectro, 200, 200)) return std::nullopt;
    return steady_picture(x(), w);
  };
  const auto from_300 = into_spectrogram_from(300);
  ASSERT_TRUE(from_300);
  const auto from_450 = into_spectrogram_from(450);
  ASSERT_TRUE(from_450);
  EXPECT_EQ(differing_pixels(*from_300, *from_450), 0)
      << "the waveform's cursor depends on where the pointer last stood in it";
  ASSERT_TRUE(send_wm_delete(x(), main_window));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace
