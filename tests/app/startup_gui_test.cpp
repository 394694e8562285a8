// Start-up and quitting of the real program under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

class startup_gui_test : public gui_test {
 protected:
  std::string settings_file() { return home().read(".kestrova/kestrova_rc"); }
  std::string trail;  // what choose_from_popup saw, for failure messages
  std::vector<Window> before_last_click;  // windows before its last click


  // Centres (window rows) of the menu's entries with black (sensitive) text,
  // top to bottom, read from the left part of the menu where labels start.
  std::vector<int> sensitive_rows(Window menu) {
    std::vector<int> rows;
    auto img = capture(x(), menu);
    if (!img) return rows;
    int start = -1;
    for (int y = 0; y <= img->height; ++y) {
      bool text = false;
      for (int xx = 4; y < img->height && xx < 60 && xx < img->width - 4; ++xx)
        text = text || img->at(xx, y) == rgb{0, 0, 0};
      if (text && start < 0) start = y;
      if (!text && start >= 0) {
        // Text is several rows high; the shadow of an armed entry is not.
        if (y - start >= 4) rows.push_back((start + y - 1) / 2);
        start = -1;
      }
    }
    return rows;
  }

  // Posts the popup with a click of button 3, then clicks through the
  // cascades: path holds the index among each menu's sensitive entries.
  bool choose_from_popup(Window main_window, const std::vector<int>& path) {
    Window menu = post_popup(main_window);
    for (size_t level = 0; level < path.size(); ++level) {
      if (menu == 0) return false;
      std::vector<int> rows;
      wait_until([&] {
        rows = sensitive_rows(menu);
        return static_cast<int>(rows.size()) > path[level];
      });
      auto g = geometry(x(), menu);
      trail += "menu " + std::to_string(level) + " rows";
      for (int r : rows) trail += " " + std::to_string(r);
      trail += "; ";
      if (!g || static_cast<int>(rows.size()) <= path[level]) return false;
      const std::vector<Window> before = find_windows(x(), {});
      before_last_click = before;
      if (!click(display(), menu, 40, rows[static_cast<size_t>(path[level])], 1)) return false;
      if (level + 1 < path.size()) menu = wait_for_new_menu(before);
    }
    return true;
  }
};

TEST_F(startup_gui_test, main_window_appears_with_name_class_title_and_close_protocol) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  std::optional<std::string> name;
  wait_until([&] {
    name = window_name(x(), w);
    return name && name->find("timebase=") != std::string::npos;
  });
  ASSERT_TRUE(name.has_value());
  // Paused, one channel group, the default transform size: the full title.
  EXPECT_EQ(name->rfind("kestrova  <F1> FFT=2048 sample_rate=", 0), 0u) << *name;
  EXPECT_NE(name->find(" Hz=1X timebase=1X"), std::string::npos) << *name;
  auto cls = window_class(x(), w);
  ASSERT_TRUE(cls.has_value());
  EXPECT_EQ(cls->class_name, "kestrova");
  EXPECT_TRUE(supports_wm_delete(x(), w));
  // The drawing area is black: the plot background.
  auto img = capture(x(), w);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->at(img->width / 2, img->height / 2), (rgb{0, 0, 0}));
  EXPECT_TRUE(app.running());
}

TEST_F(startup_gui_test, popup_quit_saves_settings_and_exits_zero) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window menu = post_popup(w);
  ASSERT_NE(menu, 0u) << "popup menu did not appear";
  auto g = geometry(x(), menu);
  ASSERT_TRUE(g.has_value());
  // "Quit" is the last entry of the menu.
  ASSERT_TRUE(click(display(), menu, 12, g->height - 8, 1));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(settings_file().find("pause"), std::string::npos) << settings_file();
}

TEST_F(startup_gui_test, transform_size_from_the_popup_retitles_and_widens_the_window) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // One group of 1024 bins at 1 pixel each and the 23-pixel ruler, plus
  // the 17-pixel time scroll bar once the paused transport has shown it.
  std::optional<int> width;
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), w);
    width = g ? std::optional<int>(g->width) : std::nullopt;
    return width == 1047 || width == 1064;
  })) << width.value_or(-1);
  // Sensitive entries: Record, input, output, process; then drift
  // integrator, equalization, transform size; then 128 ... 4096.
  ASSERT_TRUE(choose_from_popup(w, {3, 2, 5})) << trail;
  std::optional<std::string> name;
  EXPECT_TRUE(wait_until([&] {
    name = window_name(x(), w);
    return name && name->find("FFT=4096") != std::string::npos;
  })) << name.value_or("") << "\n" << trail;
  // 2048 bins no longer fit the 1280-pixel screen: the window takes it all.
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), w);
    return g && g->width == 1280;
  }));
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
  EXPECT_NE(settings_file().find("fftsize 4096"), std::string::npos) << settings_file();
}

TEST_F(startup_gui_test, windowing_entry_of_the_popup_opens_the_window_once) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // Sensitive entries: Record, input, output, process; then drift
  // integrator, equalization, transform size, windowing.
  ASSERT_TRUE(choose_from_popup(w, {3, 3})) << trail;
  const Window shell = wait_for_window(x(), {"^windowing$", "", true});
  ASSERT_NE(shell, 0u) << trail << app.err_so_far();
  EXPECT_TRUE(supports_wm_delete(x(), shell));
  // Closed and chosen again, the same window comes back, not a second one.
  ASSERT_TRUE(send_wm_delete(x(), shell));
  ASSERT_TRUE(wait_for_window_gone(x(), shell));
  ASSERT_TRUE(choose_from_popup(w, {3, 3})) << trail;
  ASSERT_TRUE(wait_until([&] { return window_viewable(x(), shell); }));
  EXPECT_EQ(find_windows(x(), {"^windowing$", "", true}).size(), 1u);
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
  EXPECT_NE(("\n" + settings_file()).find("\nwindowing\n"), std::string::npos) << settings_file();
}

TEST_F(startup_gui_test, output_menu_follows_the_run_mode_and_the_stdout_option) {
  // Paused: devices, play deck, tone generator, piano keys, then the paused
  // commands (select all, paste stdout only with "-stdout", the two saves),
  // play selection; the three play-only commands stay grey.
  struct menu_case {
    std::vector<std::string> args;
    size_t sensitive;
  };
  const std::vector<menu_case> cases = {{{"-pause"}, 8}, {{"-pause", "-stdout"}, 9}};
  for (const auto& c : cases) {
    auto app = start_kestrova(c.args);
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(choose_from_popup(w, {2})) << trail;  // open "output"
    Window output = wait_for_new_menu(before_last_click);
    ASSERT_NE(output, 0u);
    std::vector<int> rows;
    wait_until([&] {
      rows = sensitive_rows(output);
      return rows.size() >= c.sensitive;
    });
    EXPECT_EQ(rows.size(), c.sensitive) << c.args.back();
    xdotool(display(), {"key", "Escape"});
    ASSERT_TRUE(send_wm_delete(x(), w));
    EXPECT_EQ(app.wait().exit_code, 0);
  }
}

TEST_F(startup_gui_test, window_manager_close_saves_settings_and_exits_zero) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(settings_file().empty());
}

TEST_F(startup_gui_test, starts_paused_without_any_input_and_without_pause_option) {
  // No sound devices, no JACK input, no standard input: nothing to record
  // from, so the transport starts paused and the title shows the timebase.
  auto app = start_kestrova({});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  std::optional<std::string> name;
  wait_until([&] {
    name = window_name(x(), w);
    return name && name->find("timebase=") != std::string::npos;
  });
  ASSERT_TRUE(name.has_value());
  EXPECT_NE(name->find("timebase=1X"), std::string::npos) << *name;
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

TEST_F(startup_gui_test, unusable_display_is_named_and_ends_non_zero) {
  struct display_case {
    std::vector<std::string> args;
    env_changes env;
    std::string expected;
  };
  const std::vector<display_case> cases = {
      {{"-display", ":997"}, {}, "ERROR, XOpenDisplay(:997) failed\n"},
      {{"-di", ":996", "-pause"}, {}, "ERROR, XOpenDisplay(:996) failed\n"},
      {{}, env_changes{}.put("DISPLAY", ":995"), "ERROR, XOpenDisplay(:995) failed\n"},
      // "-display" in the last place names nothing; DISPLAY is used.
      {{"-display"}, env_changes{}.put("DISPLAY", ":994"), "ERROR, XOpenDisplay(:994) failed\n"},
      // An empty name also means DISPLAY to Xlib; the message says which.
      {{"-display", ""}, env_changes{}.put("DISPLAY", ":993"), "ERROR, XOpenDisplay(:993) failed\n"},
  };
  for (const auto& c : cases) {
    auto r = run_kestrova(c.args, default_timeout, c.env);
    EXPECT_TRUE(r.exited) << c.expected;
    EXPECT_NE(r.exit_code, 0) << c.expected;
    EXPECT_EQ(r.err, c.expected);
  }
  // No name and no DISPLAY at all: the message shows an empty name, not "(null)".
  process_options no_display;
  no_display.env.put("HOME", home().path()).remove("DISPLAY");
  auto r = run_process({kestrova_binary()}, no_display);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "ERROR, XOpenDisplay() failed\n");
}

TEST_F(startup_gui_test, version_prints_one_line_and_exits_zero) {
  auto r = run_kestrova({"-version"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "kestrova version = 1.06\n");
}

TEST_F(startup_gui_test, sysinfo_reports_machine_and_screen_without_window_manager) {
  auto r = run_kestrova({"-sysinfo"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("processors       = "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kernel version   = Linux"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("depth            = 24 bpp\ncolor class      = TrueColor\n"),
            std::string::npos)
      << r.out;
  // No window manager reparents the probe window.
  EXPECT_NE(r.out.find("wm borders       = (0 0)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("setenv DISPLAY   = " + display()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("vertical sync"), std::string::npos) << r.out;
}

TEST_F(startup_gui_test, root_mode_without_sound_card_fails_without_saving) {
  auto r = run_kestrova({"-root"});
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("Can't find any sound cards.\n"), std::string::npos) << r.err;
  EXPECT_FALSE(home().exists(".kestrova/kestrova_rc"));
}

TEST_F(startup_gui_test, session_manager_die_quits_without_saving) {
  session_manager sm;
  ASSERT_TRUE(sm.ok()) << sm.error();
  auto app = start_kestrova({"-pause"}, env_changes{}.put("SESSION_MANAGER", sm.address()));
  // The manager answers the registration while it waits for the client.
  ASSERT_TRUE(sm.wait_for_client()) << app.err_so_far();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(sm.die());
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(home().exists(".kestrova/kestrova_rc"));
}

TEST_F(startup_gui_test, unreadable_file_argument_reports_and_starts_paused) {
  temp_dir work;
  process_options options = kestrova_options();
  options.working_directory = work.path();
  process app({kestrova_binary(), "missing.wav"}, options);
  ASSERT_TRUE(app.start()) << app.start_error();
  Window dialog = wait_for_window(x(), {"^error message$", "", true});
  EXPECT_NE(dialog, 0u) << app.err_so_far();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  std::optional<std::string> name;
  EXPECT_TRUE(wait_until([&] {
    name = window_name(x(), w);
    return name && name->find("timebase=") != std::string::npos;
  })) << name.value_or("");
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

TEST_F(startup_gui_test, border_probe_gives_up_when_a_window_manager_never_maps) {
  // Holding substructure redirect on the root makes this connection the
  // window manager; it never answers, so the probe window is never mapped.
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureRedirectMask);
  sync(x());
  auto r = run_kestrova({"-sysinfo"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("wm borders       = (0 0)\n"), std::string::npos) << r.out;
  XSelectInput(x(), DefaultRootWindow(x()), NoEventMask);
  sync(x());
}

// The fonts the widgets ask for are there: the main window and its popup
// menu come up without the toolkit's conversion warnings.
TEST_F(startup_gui_test, fonts_of_the_widgets_are_found) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_NE(post_popup(w), 0u) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const process_result& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Cannot convert string"), std::string::npos) << r.err;
}

class startup_8bit_gui_test : public startup_gui_test {
 protected:
  xvfb_options screen() const override { return pseudocolor_screen(); }
};

TEST_F(startup_8bit_gui_test, pseudocolor_display_shows_the_main_window) {
  auto r = run_kestrova({"-sysinfo"});
  EXPECT_NE(r.out.find("depth            = 8 bpp\ncolor class      = PseudoColor\n"),
            std::string::npos)
      << r.out;
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace
