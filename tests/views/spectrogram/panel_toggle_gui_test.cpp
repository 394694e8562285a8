// Hiding the spectrum panel from the popup ("displays" > "spectrum" >
// "display") gives the panel's rows to the spectrogram: a file whose lines
// were sized for the rows above the panel is refitted as a resize of the
// window to that many rows refits it (the zoom steps in until the history
// covers the rows), never drawn over the history's end. Showing the panel
// again gives back the zoom that was chosen and the picture of a fresh
// start. Judged through the real program against a fresh start of its own:
// the rulers, the drawing area, the scroll bars, the title and the zoom
// control.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// The spectrum panel's rows at its default height: a window that many rows
// taller gives the spectrogram above the panel the rows of a hidden panel.
constexpr int panel_rows = 108;

struct toggle_row {
  const char* name;
  int seconds;          // of a 44.1 kHz sweep
  bool zoom_out_first;  // zoomed out (Alt+Down) as far as the history allows
  bool zoom_control;    // with the zoom control, whose scale shows the zoom
};

// The pictures a view shows, cut where the spectrogram's rows end: the
// rulers, the rows and the time scroll bar above, the Hz scroll bar below.
struct look {
  window_image top, bottom;
  std::string title;
  std::optional<window_image> control;  // the zoom control, when open
};

class panel_toggle_gui : public gui_test {
 protected:
  temp_dir files;
  int starts = 0;
  Window main_ = 0, area_ = 0, control_ = 0;

  process start_on(const std::string& path, const toggle_row& row) {
    // Each start has a HOME of its own: no settings written at a quit reach
    // the next start.
    const std::string home = "home" + std::to_string(++starts);
    EXPECT_TRUE(files.write(home + "/.keep", ""));
    std::vector<std::string> args = {"-debug", "-spectro.geometry", "700x450+0+0", path};
    if (row.zoom_control) args.insert(args.begin(), "-zoomcontrol");
    auto app = start_kestrova(args, env_changes{}.put("HOME", files.file(home)));
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    control_ = 0;
    if (row.zoom_control) {
      // Beside the main window, not over it.
      control_ = wait_for_window(x(), {"^zoom control", "", true});
      EXPECT_NE(control_, 0u) << app.err_so_far();
      XMoveWindow(x(), control_, 800, 0);
      sync(x());
    }
    const std::string frames = std::to_string(row.seconds * 44100);
    const std::string loaded = "read_audio_samples frames=" + frames + " of " + frames;
    EXPECT_TRUE(app.wait_for_err(loaded)) << app.err_so_far();
    area_ = tone_picture::settled_area_after_load(x(), main_, app, loaded);
    EXPECT_NE(area_, 0u) << app.err_so_far();
    return app;
  }

  void pointer_away() { xdotool(display(), {"mousemove", "--screen", "0", "1270", "1010"}); }

  // The main window once five looks in a row find it unchanged.
  std::optional<window_image> settled() {
    std::optional<window_image> last;
    int same = 0;
    const bool ok = wait_until([&] {
      auto now = capture(x(), main_);
      sync(x());
      same = now && last && now->pixels == last->pixels ? same + 1 : 0;
      last = now;
      return same >= 4;
    });
    return ok ? last : std::nullopt;
  }

  // Where the spectrogram's rows end in the main window: the area's top
  // plus its rows (all of them with the panel hidden).
  int rows_end(int spectrogram_rows) {
    auto m = geometry(x(), main_);
    auto a = geometry(x(), area_);
    return m && a ? a->y - m->y + spectrogram_rows : -1;
  }
  int area_bottom() {
    auto m = geometry(x(), main_);
    auto a = geometry(x(), area_);
    return m && a ? a->y - m->y + a->height : -1;
  }
  int area_height() {
    auto a = geometry(x(), area_);
    return a ? a->height : -1;
  }

  std::optional<look> look_at(const window_image& img, int spectrogram_rows) {
    const int end = rows_end(spectrogram_rows), below = area_bottom();
    if (end <= 0 || below <= 0) return std::nullopt;
    look l{crop(img, 0, 0, img.width, end), crop(img, 0, below, img.width, img.height - below), title(x(), main_),
           std::nullopt};
    if (control_ != 0) {
      l.control = capture(x(), control_);
      if (!l.control) return std::nullopt;
    }
    return l;
  }

  // The popup posted where the toggles post it, and taken down with Escape:
  // the spectrogram's cursor goes to the pointer's row as with a toggle.
  bool post_and_dismiss() {
    Window menu = post_popup(area_, 300, 100);
    if (menu == 0 || !xdotool(display(), {"key", "Escape"})) return false;
    const bool gone = wait_for_window_gone(x(), menu);
    pointer_away();
    return gone;
  }

  // popup > displays > spectrum > display.
  bool toggle_panel() {
    const bool toggled = toggle_spectrum_display(area_);
    pointer_away();
    return toggled;
  }

  // Alt+Down until the title stops changing: the coarsest zoom the history
  // holds for the rows.
  void zoom_out_to_limit() {
    for (int i = 0; i < 40; ++i) {
      const std::string was = title(x(), main_);
      ASSERT_TRUE(send_keys(x(), area_, "alt+Down"));
      if (!wait_until([&] { return title(x(), main_) != was; }, std::chrono::seconds(2))) return;
    }
  }

  // A key sent to the area; the window settled after the change it makes
  // (a key that changes nothing waits out).
  std::optional<window_image> after_key(const std::string& keys) {
    auto was = settled();
    if (!was || !send_keys(x(), area_, keys)) return std::nullopt;
    wait_until(
        [&] {
          auto now = capture(x(), main_);
          return now && now->pixels != was->pixels;
        },
        std::chrono::seconds(3));
    return settled();
  }

  // Waits until the main window shows `want` (cut at the spectrogram's
  // rows), then judges the last look: its differing pixels and title.
  void expect_look(const look& want, int spectrogram_rows, const std::string& what, const process& app) {
    std::optional<look> got;
    wait_until([&] {
      auto img = capture(x(), main_);
      got = img ? look_at(*img, spectrogram_rows) : std::nullopt;
      return got && got->top.pixels == want.top.pixels && got->bottom.pixels == want.bottom.pixels &&
             got->title == want.title && (!want.control || (got->control && got->control->pixels == want.control->pixels));
    });
    if (auto img = settled()) got = look_at(*img, spectrogram_rows);
    ASSERT_TRUE(got) << what << "\n" << app.err_so_far();
    ASSERT_EQ(got->top.height, want.top.height) << what;
    ASSERT_EQ(got->bottom.height, want.bottom.height) << what;
    EXPECT_EQ(differing_pixels(got->top, want.top), 0) << what << ": rulers, spectrogram rows and time scroll bar";
    EXPECT_EQ(differing_pixels(got->bottom, want.bottom), 0) << what << ": Hz scroll bar";
    EXPECT_EQ(got->title, want.title) << what;
    if (want.control) {
      ASSERT_TRUE(got->control) << what;
      EXPECT_EQ(differing_pixels(*got->control, *want.control), 0) << what << ": zoom control";
    }
    dump_if_asked(got->top, "/tmp/panel_toggle_" + what + "_got.ppm");
    dump_if_asked(want.top, "/tmp/panel_toggle_" + what + "_want.ppm");
  }
};

// One start pair per row: both rows in one test would outlast a test's time
// on a loaded machine.
class panel_toggle_rows_gui : public panel_toggle_gui, public ::testing::WithParamInterface<toggle_row> {};
void PrintTo(const toggle_row& row, std::ostream* os) { *os << row.name; }

TEST_P(panel_toggle_rows_gui, hiding_the_panel_refits_as_a_resize_and_showing_it_gives_back_a_fresh_start) {
  const std::vector<const char*> keys = {"Home", "Down", "Down", "End"};
  {
    const toggle_row& row = GetParam();
    const std::string path = files.file(std::to_string(row.seconds) + "s.wav");
    ASSERT_TRUE(sox_make(path, {"synth", std::to_string(row.seconds), "sine", "100-20000"}, {.dither = false}));

    // The references: a fresh start with the panel, then that window made
    // taller by the panel's rows, browsed with the keys.
    look fresh, resized;
    std::vector<look> browsed;
    int hidden_rows = 0;
    {
      auto app = start_on(path, row);
      ASSERT_TRUE(post_and_dismiss()) << app.err_so_far();
      if (row.zoom_out_first) {
        ASSERT_NO_FATAL_FAILURE(zoom_out_to_limit());
      }
      auto img = settled();
      ASSERT_TRUE(img) << app.err_so_far();
      const int with_panel = area_height() - panel_rows;
      auto f = look_at(*img, with_panel);
      ASSERT_TRUE(f);
      fresh = *f;
      hidden_rows = area_height();
      auto m = geometry(x(), main_);
      ASSERT_TRUE(m);
      XResizeWindow(x(), main_, static_cast<unsigned>(m->width), static_cast<unsigned>(m->height + panel_rows));
      sync(x());
      ASSERT_TRUE(wait_until([&] {
        return area_height() == hidden_rows + panel_rows &&
               tone_picture::layout_settled(x(), area_, app.err_so_far());
      })) << app.err_so_far();
      img = settled();
      ASSERT_TRUE(img);
      auto r = look_at(*img, hidden_rows);
      ASSERT_TRUE(r);
      resized = *r;
      // The refit is what this is about: the rows need another zoom.
      ASSERT_NE(resized.title, fresh.title);
      for (const char* k : keys) {
        img = after_key(k);
        ASSERT_TRUE(img) << k;
        auto b = look_at(*img, hidden_rows);
        ASSERT_TRUE(b);
        browsed.push_back(*b);
      }
      EXPECT_TRUE(send_wm_delete(x(), main_));
      EXPECT_EQ(app.wait().exit_code, 0);
    }

    auto app = start_on(path, row);
    ASSERT_TRUE(post_and_dismiss()) << app.err_so_far();
    if (row.zoom_out_first) {
      ASSERT_NO_FATAL_FAILURE(zoom_out_to_limit());
    }
    ASSERT_TRUE(toggle_panel()) << app.err_so_far();
    ASSERT_EQ(area_height(), hidden_rows);
    expect_look(resized, hidden_rows, "hidden", app);
    ASSERT_TRUE(toggle_panel()) << app.err_so_far();
    expect_look(fresh, hidden_rows - panel_rows, "shown again", app);
    ASSERT_TRUE(toggle_panel()) << app.err_so_far();
    expect_look(resized, hidden_rows, "hidden again", app);
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(send_keys(x(), area_, keys[i]));
      expect_look(browsed[i], hidden_rows, std::string("hidden, then ") + keys[i], app);
    }
    EXPECT_TRUE(send_wm_delete(x(), main_));
    EXPECT_EQ(app.wait().exit_code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    rows, panel_toggle_rows_gui,
    ::testing::Values(
        // The file's lines fill the rows above the panel at 1X; the rows of
        // the whole area need 1/2X.
        toggle_row{"5 s at 1X", 5, false, false},
        // The history holds 48 lines a row above the panel; the whole area's
        // rows take fewer a row.
        toggle_row{"20 s at the coarsest zoom", 20, true, true}),
    [](const ::testing::TestParamInfo<toggle_row>& info) {
      return std::string(info.param.seconds == 5 ? "five_seconds_at_1x" : "twenty_seconds_at_the_coarsest_zoom");
    });

}  // namespace
