// The real program's main window under Xvfb: the popup posted by button 3,
// quitting from it and from the shared close key, each writing the
// settings file and ending with status 0.
#include <gtest/gtest.h>

#include "kestrova_config.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

class spectro_window_gui_test : public gui_test {
 protected:
  std::string settings_file() { return home().read(".kestrova/kestrova_rc"); }


  // Rows (centres) of entries whose label has black, that is sensitive,
  // text; and of the grey (insensitive) ones.
  struct menu_rows {
    std::vector<int> black, grey;
  };
  menu_rows read_rows(Window menu) {
    menu_rows rows;
    for (const menu_entry& e : menu_entries(x(), menu)) (e.sensitive ? rows.black : rows.grey).push_back(e.row);
    return rows;
  }
};

TEST_F(spectro_window_gui_test, button_3_posts_the_command_menu_and_quit_saves_and_exits_zero) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window menu = post_popup(w);
  ASSERT_NE(menu, 0u) << "no popup menu";
  // Sensitive while paused: Record, input, output, process, displays,
  // measure, stats, about and Quit.
  menu_rows rows;
  wait_until([&] {
    rows = read_rows(menu);
    return rows.black.size() >= 9;
  });
  ASSERT_EQ(rows.black.size(), 9u);
  ASSERT_EQ(rows.grey.size(), 0u);
  auto g = geometry(x(), menu);
  ASSERT_TRUE(g.has_value());
  EXPECT_GT(rows.black[8], g->height - 30);  // "Quit" is last
  ASSERT_TRUE(click(display(), menu, 30, rows.black[8], 1));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string saved = settings_file();
  EXPECT_NE(saved.find("fftsize 2048"), std::string::npos) << saved;
  EXPECT_NE(saved.find("pause"), std::string::npos) << saved;
}

TEST_F(spectro_window_gui_test, close_key_on_the_main_window_quits_like_the_menu) {
  auto app = start_kestrova({"-pause", "-fftsize", "1024"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // Keys follow the pointer (no window manager gives focus), and the toolkit
  // takes them only once its focus is set up: point, press, and press again
  // while the program still runs.
  xdotool(display(), {"mousemove", "--window", std::to_string(w), "200", "200"});
  for (int attempt = 0; attempt < 20 && app.running(); ++attempt) {
    key(display(), w, "alt+w");  // the window may already be going away
    wait_until([&] { return !app.running(); }, std::chrono::milliseconds(500));
  }
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(settings_file().find("fftsize 1024"), std::string::npos) << settings_file();
}

#if KESTROVA_JACK
TEST_F(spectro_window_gui_test, quitting_while_recording_through_jack_with_workers_saves_and_exits_zero) {
  jack_server jack;
  ASSERT_TRUE(jack.ok()) << jack.error();
  auto app = start_kestrova({"-jack", "-threads", "4", "-pipeline", "16"}, jack.client_env());
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // Recording: the title leaves out the timebase.
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("timebase=") == std::string::npos;
  })) << window_name(x(), w).value_or("");
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string saved = settings_file();
  for (const char* line : {"\njack\n", "\nrecord\n"})
    EXPECT_NE(("\n" + saved).find(line), std::string::npos) << line << saved;
}

// Under a window manager, which places and frames the window as a user's.
class spectro_window_wm_gui_test : public spectro_window_gui_test {
 protected:
  xvfb_options screen() const override {
    xvfb_options o;
    o.window_manager = true;
    return o;
  }
};

// Recording again after a pause in which the main window filled the screen
// with both scroll bars (a 512 transform, then 4096, Pause, the window
// widened to the screen): the record start hides the time scroll bar and
// the corner box under it, and the Hz scroll bar beside the box lets go of
// it first: the main form lays out without a contradictory constraint, and
// standard error stays clean (the fixture fails a toolkit warning too).

TEST_F(spectro_window_wm_gui_test, a_record_start_after_a_full_width_pause_lays_the_form_out_cleanly) {
  jack_server jack;
  ASSERT_TRUE(jack.ok()) << jack.error();
  auto app = start_kestrova({"-jack"}, jack.client_env());
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  auto recording = [&](bool want) {
    return wait_until([&] {
      auto name = window_name(x(), w);
      return name && (name->find("timebase=") == std::string::npos) == want;
    });
  };
  ASSERT_TRUE(recording(true)) << window_name(x(), w).value_or("");
  // The window fits the bins of each size (256 columns, then the screen).
  auto width_is = [&](auto fits) {
    return wait_until([&] {
      const auto g = geometry(x(), w);
      return g && fits(g->width);
    });
  };
  choose_transform_size(w, 512);
  ASSERT_TRUE(width_is([](int width) { return width < 400; }));
  choose_transform_size(w, 4096);
  ASSERT_TRUE(width_is([](int width) { return width > 1000; }));
  ASSERT_TRUE(key(display(), w, "Pause"));
  ASSERT_TRUE(recording(false)) << window_name(x(), w).value_or("");
  XMoveResizeWindow(x(), w, 0, 20, 1280, 900);
  sync(x());
  ASSERT_TRUE(width_is([](int width) { return width >= 1270; }));
  ASSERT_TRUE(key(display(), w, "Pause"));
  ASSERT_TRUE(recording(true)) << window_name(x(), w).value_or("");
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Abandoned edge synchronization"), std::string::npos) << r.err;
}
#endif

TEST_F(spectro_window_gui_test, with_no_input_the_notice_replaces_the_data_and_survives_exposure) {
  // No sound device here, no standard input, no tone: nothing to analyse.
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = 0;
  std::optional<window_image> img;
  std::optional<std::pair<int, int>> at;
  // In "7x13", centred on the first group (192 pixels), on the middle row.
  auto look = [&] {
    for (Window c : find_windows(x(), {})) {
      auto g = geometry(x(), c);
      if (g && g->width == 1024 && g->height > 900) area = c;
    }
    if (area == 0) return false;
    img = capture(x(), area);
    if (!img) return false;
    const int baseline = img->height / 2;
    at = find_text(x(), *img, "7x13", "all input devices disabled", baseline - 14, baseline);
    return at.has_value();
  };
  ASSERT_TRUE(wait_until(look)) << app.err_so_far();
  EXPECT_EQ(at->first, (1024 - 192) / 2);
  // Covered and uncovered again, the window shows the notice, not rows.
  xdotool(display(), {"windowunmap", "--sync", std::to_string(w)});
  xdotool(display(), {"windowmap", "--sync", std::to_string(w)});
  at.reset();
  EXPECT_TRUE(wait_until(look));
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace

namespace {

// A screen wide enough that a 2100-pixel request is not cut by the screen.
class spectro_window_geometry_gui_test : public gui_test {
 protected:
  xvfb_options screen() const override { return {2560, 1024, 24, {}}; }
};

// "-geometry" sizes the main window whatever the number of channel groups
// the file brings; only the window's maximum (the full panel plus scroll
// bar and rulers, at most 2048 for the shell) cuts a wider request.
TEST_F(spectro_window_geometry_gui_test, geometry_request_holds_for_one_two_and_three_groups) {
  const struct {
    int channels;
    const char* request;
    int width, height;
  } cases[] = {
      {1, "900x500", 900, 500},  {2 * 2, "900x500", 900, 500},   {3 * 2, "900x500", 900, 500},
      {1, "2100x500", 1064, 500}, {2 * 2, "2100x500", 2048, 500}, {3 * 2, "2100x500", 2048, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, -geometry " + c.request);
    const std::string name = "c" + std::to_string(c.channels) + ".wav";
    const std::string path = home().file(name);
    ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", std::to_string(c.channels), "-b", "16", path,
                           "synth", "1", "sine", "1000"})
                  .exit_code,
              0);
    auto app = start_kestrova({"-geometry", c.request, path});
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    // The file is laid out once its name is in the title.
    ASSERT_TRUE(wait_until([&] {
      auto title = window_name(x(), w);
      return title && title->find(name) != std::string::npos;
    })) << app.err_so_far();
    std::optional<window_geometry> g;
    EXPECT_TRUE(wait_until([&] {
      g = geometry(x(), w);
      return g && g->width == c.width && g->height == c.height;
    })) << (g ? std::to_string(g->width) + "x" + std::to_string(g->height) : std::string("no window"));
    // What a user reads with xwininfo says the same.
    process_options on_server;
    on_server.env = child_env();
    const auto info = run_process({"xwininfo", "-id", std::to_string(w)}, on_server);
    EXPECT_NE(info.out.find("Width: " + std::to_string(c.width) + "\n"), std::string::npos) << info.out;
    app.stop();
  }
}

}  // namespace
