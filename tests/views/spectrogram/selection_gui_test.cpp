// Selecting on the real program: a click locks the time cursor and shows
// "LOCK" in the title, the next click lets go; F-keys choose the memory; a
// drag inverts exactly the rows it covers; "select all" toggles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class selection_gui : public gui_test {
 protected:
  // A short noise file, fully computed and still.
  void start_with_noise(const std::vector<std::string>& options = {}) {
    const std::string path = files.file("n.wav");
    ASSERT_TRUE(sox_make(path, {"synth", "2", "whitenoise"}));
    std::vector<std::string> args = options;
    args.push_back("-debug");
    // The picture takes the whole area: no spectrum panel under it.
    args.push_back("-spectrum_off");
    args.push_back(path);
    app = std::make_unique<process>(start_kestrova(args));
    main_window = wait_for_main_window();
    ASSERT_NE(main_window, 0u) << app->err_so_far();
    const std::string loaded = "read_audio_samples frames=88200 of 88200";
    ASSERT_TRUE(app->wait_for_err(loaded)) << app->err_so_far();
    // Lines still arriving after the load reset the selection state, and a
    // resize still pending would redraw the picture: the clicks come once
    // the load's line work is done and the layout settled.
    area = tone_picture::settled_area_after_load(x(), main_window, *app, loaded);
    ASSERT_NE(area, 0u) << app->err_so_far();
  }
  std::string title() { return window_name(x(), main_window).value_or(""); }
  bool title_has(const std::string& text) {
    return wait_until([&] { return title().find(text) != std::string::npos; });
  }
  // The picture once two captures in a row agree.
  std::optional<window_image> still_picture() {
    std::optional<window_image> before, after;
    const bool ok = wait_until([&] {
      before = capture(x(), area);
      sync(x());
      after = capture(x(), area);
      return before && after && before->pixels == after->pixels;
    });
    return ok ? after : std::nullopt;
  }
  static bool row_differs(const window_image& a, const window_image& b, int y) {
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y).r != b.at(x, y).r || a.at(x, y).g != b.at(x, y).g || a.at(x, y).b != b.at(x, y).b) return true;
    return false;
  }
  void quit_cleanly() {
    const process_result result = close_main_window(*app, main_window);
    EXPECT_EQ(result.err.find("bad state"), std::string::npos) << result.err;
  }
  temp_dir files;
  std::unique_ptr<process> app;
  Window main_window = 0, area = 0;
};

TEST_F(selection_gui, a_click_locks_the_next_unlocks_and_f_keys_choose_the_memory) {
  start_with_noise();
  ASSERT_TRUE(title_has("<F1>")) << title();
  ASSERT_TRUE(still_picture());
  ASSERT_TRUE(click(display(), area, 100, 60));
  EXPECT_TRUE(title_has("LOCK")) << title();
  ASSERT_TRUE(click(display(), area, 100, 80));
  EXPECT_TRUE(title_has("<F1>")) << title();
  ASSERT_TRUE(key(display(), area, "F3"));
  EXPECT_TRUE(title_has("<F3>")) << title();
  // A click in memory 3 locks as well, and lets go again.
  ASSERT_TRUE(click(display(), area, 120, 70));
  EXPECT_TRUE(title_has("LOCK")) << title();
  ASSERT_TRUE(click(display(), area, 120, 70));
  EXPECT_TRUE(title_has("<F3>")) << title();
  quit_cleanly();
}

// A redraw in place keeps a locked cursor line on its row, wherever the
// pointer went since: after an expose of the area (the refresh without the
// band step) and after a Hz factor step out and back (the refresh with it).
TEST_F(selection_gui, a_redraw_in_place_keeps_the_locked_cursor_line) {
  // Narrow enough for a 2X Hz factor.
  start_with_noise({"-geometry", "500x400"});
  // A resize repacks the rows and ends any mouse mode: the click comes once
  // the area has the rows the window was fitted to (those of a start with
  // "-spectro.geometry 460x377"), however soon the picture is done.
  ASSERT_TRUE(wait_until([&] {
    const auto g = geometry(x(), area);
    return g && g->width == 460 && g->height == 360 && tone_picture::layout_settled(x(), area, app->err_so_far());
  })) << app->err_so_far();
  ASSERT_TRUE(still_picture());
  ASSERT_TRUE(click(display(), area, 100, 60));
  ASSERT_TRUE(title_has("LOCK")) << title() << "\n" << app->err_so_far();
  const std::string id = window_id_text(area);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "150"}));
  const auto locked = still_picture();
  ASSERT_TRUE(locked);
  const std::vector<std::pair<const char*, std::function<void()>>> redraws = {
      {"expose", [&] { XClearArea(x(), area, 0, 0, 0, 0, True); sync(x()); }},
      {"Hz factor step", [&] {
         ASSERT_TRUE(send_keys(x(), area, "alt+Right"));
         ASSERT_TRUE(send_keys(x(), area, "alt+Left"));
       }},
  };
  for (const auto& [what, redraw] : redraws) {
    SCOPED_TRACE(what);
    const size_t copies = app->err_so_far().rfind("rows copied at offset");
    redraw();
    EXPECT_TRUE(wait_until([&] { return app->err_so_far().rfind("rows copied at offset") != copies; }))
        << app->err_so_far();
    int first_wrong = -1;
    EXPECT_TRUE(wait_until([&] {
      auto now = capture(x(), area);
      if (!now) return false;
      first_wrong = -1;
      for (int y = 0; y < now->height && first_wrong < 0; ++y)
        if (row_differs(*now, *locked, y)) first_wrong = y;
      return first_wrong < 0;
    })) << "row " << first_wrong << "\n" << app->err_so_far();
    EXPECT_TRUE(title_has("LOCK")) << title();
  }
  quit_cleanly();
}

TEST_F(selection_gui, a_drag_inverts_exactly_its_rows_and_select_all_toggles) {
  // Without the spectrum panel every row of the area is a spectrogram row.
  start_with_noise({"-spectrum_off"});
  // The pointer away from the picture: no time-cursor line on it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--screen", "0", "1270", "1015"}));
  auto base = still_picture();
  ASSERT_TRUE(base);
  ASSERT_GT(base->height, 120);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "100", "40", "mousedown", "1",
                                  "mousemove", "--window", window_id_text(area), "100", "90"}));
  std::optional<window_image> dragged;
  int wrong = -2;
  // Held at row 90: rows 40..90 inverted, every other row as before.
  EXPECT_TRUE(wait_until([&] {
    dragged = capture(x(), area);
    if (!dragged) return false;
    for (int y = 0; y < base->height; ++y) {
      const bool inside = y >= 40 && y <= 90;
      if (row_differs(*base, *dragged, y) != inside) {
        wrong = y;
        return false;
      }
    }
    wrong = -1;
    return true;
  })) << "row " << wrong << "\n" << app->err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  EXPECT_TRUE(title_has("<F1>")) << title();

  // "select all" with the pointer outside: almost every row inverted; again:
  // the picture as it was.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--screen", "0", "1270", "1015"}));
  ASSERT_TRUE(send_keys(x(), area, "alt+a"));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    if (!now) return false;
    int inverted = 0;
    for (int y = 0; y < base->height; ++y) inverted += row_differs(*base, *now, y) ? 1 : 0;
    return inverted > base->height * 9 / 10;
  })) << app->err_so_far();
  ASSERT_TRUE(send_keys(x(), area, "alt+a"));
  // Cleared: the picture as before but for the time-cursor line, which
  // stays at the row the pointer last crossed (90).
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    if (!now) return false;
    for (int y = 0; y < base->height; ++y)
      if (row_differs(*base, *now, y) != (y == 90)) return false;
    return true;
  })) << app->err_so_far();
  quit_cleanly();
}

}  // namespace

namespace {

class selection_bad_input_gui : public gui_test {};

// Paused with no input at all: clicks, drags, select all, the wheel, zoom
// and scroll keys change nothing and print nothing.
TEST_F(selection_bad_input_gui, no_history_ignores_every_selection_and_scroll) {
  auto app = start_kestrova({"-pause"});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  auto title = [&] { return window_name(x(), w).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("<F1>") != std::string::npos; })) << title();
  // Start-up has said and shown all it does: the standard error and the
  // title (the sample rate comes in late) hold still between two looks.
  std::string err_before, title_before;
  ASSERT_TRUE(wait_until(
      [&] {
        sync(x());
        const std::string err = app.err_so_far(), now = title();
        const bool still = err == err_before && now == title_before;
        err_before = err;
        title_before = now;
        return still;
      },
      default_timeout, std::chrono::milliseconds(300)));
  const std::string id = window_id_text(area);
  ASSERT_TRUE(click(display(), area, 100, 50));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "40", "mousedown", "1", "mousemove", "--window",
                                  id, "100", "200", "mouseup", "1"}));
  for (const char* k : {"alt+a", "Home", "End", "Prior", "Next", "Up", "Down", "alt+Up", "alt+Down", "alt+shift+Down",
                        "F3", "F1", "shift+Home", "shift+End"})
    ASSERT_TRUE(send_keys(x(), area, k));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(xdotool(display(), {"click", "4", "click", "5"}));
  // The program is alive and answers: a round trip through its title.
  ASSERT_TRUE(send_keys(x(), area, "F1"));
  sync(x());
  EXPECT_TRUE(wait_until([&] { return title() == title_before; })) << title();
  const std::string said = app.err_so_far().substr(err_before.size());
  for (const char* word : {"now_selecting", "mousing_around", "bad state", "error", "OOB"})
    EXPECT_EQ(said.find(word), std::string::npos) << said;
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace

namespace {

class selection_recording_gui : public gui_test {};

// Recording from the emulated sound device: F1 opens memory 1's mark ("_"
// in the title), the rings wrap, F1 closes it; after Pause the memory is a
// complete selection ("<F1>") and the state machine had nothing to complain.
TEST_F(selection_recording_gui, a_mark_across_a_ring_wrap_survives_the_pause) {
  oss_emulator_config device;
  device.signal = "sine:1000:8000";
  device.paced = false;
  auto app = start_kestrova({"-debug", "-memory", "8"}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  auto title = [&] { return window_name(x(), w).value_or(""); };
  auto wraps = [&] {
    const std::string err = app.err_so_far();
    int n = 0;
    for (size_t p = err.find("wrap wei="); p != std::string::npos; p = err.find("wrap wei=", p + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return title().find("<F1") != std::string::npos; })) << title();
  ASSERT_TRUE(send_keys(x(), area, "F1"));
  EXPECT_TRUE(wait_until([&] { return title().find("<F1_") != std::string::npos; })) << title();
  const int before = wraps();
  ASSERT_TRUE(wait_until([&] { return wraps() > before; })) << app.err_so_far();
  ASSERT_TRUE(send_keys(x(), area, "F1"));
  EXPECT_TRUE(wait_until([&] { return title().find("<F1>") != std::string::npos; })) << title();
  ASSERT_TRUE(send_keys(x(), area, "Pause"));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=") != std::string::npos; })) << title();
  EXPECT_NE(title().find("<F1>"), std::string::npos) << title();
  EXPECT_EQ(app.err_so_far().find("bad state"), std::string::npos) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

// Recording with the play deck up: while memory 1's mark is open its length
// grows in the deck's duration readout at every display update.
TEST_F(selection_recording_gui, an_open_mark_shows_its_growing_length_in_the_play_deck) {
  oss_emulator_config device;
  device.signal = "sine:1000:8000";
  auto app = start_kestrova({"-playdeck"}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  Window deck = wait_for_window(x(), {"play deck", "", true});
  ASSERT_NE(deck, 0u) << app.err_so_far();
  auto title = [&] { return window_name(x(), w).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("<F1") != std::string::npos; })) << title();
  auto changed_from = [&](const std::optional<window_image>& before) {
    return wait_until([&] {
      auto now = capture(x(), deck);
      return now && before && now->pixels != before->pixels;
    });
  };
  auto shot = capture(x(), deck);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(send_keys(x(), area, "F1"));
  ASSERT_TRUE(wait_until([&] { return title().find("<F1_") != std::string::npos; })) << title();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(changed_from(shot)) << "duration not updated, step " << i;
    shot = capture(x(), deck);
  }
  ASSERT_TRUE(send_keys(x(), area, "F1"));
  EXPECT_TRUE(wait_until([&] { return title().find("<F1>") != std::string::npos; })) << title();
  EXPECT_TRUE(app.running());
  app.stop();
}

}  // namespace
