// The play deck built in this process on a private Xvfb: sliders, keep
// pitch, the clip light, the record button during a progress bar, the
// output and gain menus, the piano's calls and the pan pad's picture.
#include <gtest/gtest.h>

#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/SeparatoG.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/progress.h"
#include "app/shortcut_actions.h"
#include "core/shortcut_events.h"
#include "dsp/noise.h"
#include "engine/input_mapping.h"
#include "engine/selection_slots.h"
#include "support/error_log.h"
#include "support/sample_ring.h"
#include "support/temp_dir.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

namespace {

using testkit::file_size;

std::unique_ptr<testkit::xvfb_server> server;

class play_deck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true, true}));
    shortcut_action_table = default_shortcut_actions();
    init_play_engine();
    recording = playing = 0;
    paused = 1;
    output_settings.output_mode = output_none;
    // The output menu is made once: standard output was asked for, JACK is not
    // available.
    stdout_stream.enabled = 1;
    jack_available = 0;
    open_play_deck_window(nullptr, nullptr, nullptr);
    ASSERT_NE(play_deck_widgets().shell, nullptr);
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    recording = playing = 0;
    paused = 1;
    play_effects.keep_pitch_constant = 0;
    play_speed = set_play_speed(1.0f, 1);
    play_effects.pitch_scale = 1.0f;
    set_pitch_factor();
    pump();
  }

  static void pump() { testkit::pump_toolkit(); }
  // A bounded share of the pending work: an always-writable output keeps
  // the toolkit busy for as long as it plays.
  static void pump_some() {
    for (int i = 0; i < 64 && XtAppPending(app_context); ++i) XtAppProcessEvent(app_context, XtIMAll);
  }
  template <class F>
  static bool pump_until(F cond) {
    return testkit::pump_toolkit_until(cond);
  }
  static void slide(Widget scale, int value, bool drag = false) {
    XmScaleSetValue(scale, value);
    XmScaleCallbackStruct cbs{};
    cbs.reason = drag ? XmCR_DRAG : XmCR_VALUE_CHANGED;
    cbs.value = value;
    XtCallCallbacks(scale, drag ? XmNdragCallback : XmNvalueChangedCallback, &cbs);
  }
  static void toggle(Widget t, bool on) {
    XmToggleButtonSetState(t, on ? True : False, True);
  }
  static int value(Widget scale) {
    int v = 0;
    XmScaleGetValue(scale, &v);
    return v;
  }
  static std::string text(Widget field) {
    char* t = XmTextFieldGetString(field);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  }
  // The labels of an option menu's pulldown.
  static std::vector<std::string> entries(Widget option_menu) {
    Widget sub = nullptr;
    XtVaGetValues(option_menu, XmNsubMenuId, &sub, nullptr);
    std::vector<std::string> out;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(sub, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
      if (!XmIsSeparator(children[i]) && !XmIsSeparatorGadget(children[i])) out.emplace_back(XtName(children[i]));
    return out;
  }
  static const play_deck_widget_set& w() { return play_deck_widgets(); }

  // A click in the middle of the control where it stands on the screen.
  static bool click_control(Widget c) {
    const bool sent = testkit::click_control(server->display(), c);
    pump();
    return sent;
  }
  // The Options panel opened with its arrow, as a user opens it.
  static bool open_options() {
    if (XtIsManaged(w().options_panel)) return true;
    Widget arrow = XtNameToWidget(w().shell, "*arrow_button");
    if (!arrow || !pump_until([&] { return testkit::window_viewable(server->connection(), XtWindow(arrow)); }))
      return false;
    return click_control(arrow) && pump_until([] { return XtIsManaged(w().options_panel); });
  }

  // Plays the selection [start, end] of the ring to standard output (a
  // file here) until play stops by itself or `enough` samples came; the
  // samples written.
  static std::vector<int16_t> play_to_stdout(int start, int end, size_t enough = 1u << 22) {
    testkit::temp_dir dir;
    const std::string path = dir.file("out.raw");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return {};
    const int saved_fd = stdout_stream.fd;
    stdout_stream.fd = fd;
    output_settings.output_mode = output_stdout;
    selection_slots[selection_model.slot + 1] = {start, end};
    if (start_play() == 1) {
      testkit::wait_until([&] {
        pump_some();
        return !playing || static_cast<size_t>(::lseek(fd, 0, SEEK_CUR)) >= 2 * enough;
      });
    }
    if (playing) stop_play_if_playing();
    pump();
    stdout_stream.fd = saved_fd;
    ::close(fd);
    clear_selection_slot(selection_model.slot);
    const std::string bytes = testkit::read_file(path);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  // Amplitude of the hz component of the samples (one bin of the DFT).
  static double level(const std::vector<int16_t>& v, double hz, size_t from = 0, size_t count = 0) {
    if (count == 0 || from + count > v.size()) count = v.size() > from ? v.size() - from : 0;
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < count; ++i)
      sum += static_cast<double>(v[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * i / 44100.0);
    return count ? 2.0 * std::abs(sum) / static_cast<double>(count) : 0.0;
  }
  // Rising zero crossings per second of samples [from, from + count).
  static double crossing_rate(const std::vector<int16_t>& v, size_t from, size_t count) {
    int n = 0;
    for (size_t i = from + 1; i < from + count && i < v.size(); ++i) n += v[i - 1] < 0 && v[i] >= 0;
    return n * 44100.0 / static_cast<double>(count);
  }
  static void use_rate() {
    spectrum_rate = sample_rate = 44100;
    set_fade_rate(44100.0f);
  }
};

}  // namespace

TEST_F(play_deck, speed_slider_ends_and_readout) {
  slide(w().speed, -128);
  EXPECT_NEAR(play_speed, 1.0 / 128.0, 1e-6);
  EXPECT_EQ(text(w().speed_text), "+0.008X");
  slide(w().speed, 64);
  EXPECT_NEAR(play_speed, 2.0, 1e-6);
  EXPECT_EQ(text(w().speed_text), "+2.000X");
  // The transport shows the speed as its slider.
  play_speed = set_play_speed(4.0f, 1);
  show_speed(1);
  EXPECT_EQ(value(w().speed), 96);
  slide(w().speed, 0);
  EXPECT_DOUBLE_EQ(play_speed, 1.0);
}

TEST_F(play_deck, keep_pitch_couples_speed_and_scale) {
  toggle(w().keep_pitch, true);
  EXPECT_EQ(play_effects.keep_pitch_constant, 1);
  slide(w().speed, 64);
  EXPECT_NEAR(play_effects.pitch_scale, 0.5f, 1e-6);
  EXPECT_EQ(value(w().pitch_scale), -341);
  slide(w().pitch_scale, 1024);
  EXPECT_NEAR(play_speed, 0.125, 1e-6);
  EXPECT_EQ(value(w().speed), -112);
  toggle(w().keep_pitch, false);
  slide(w().speed, 0);
  EXPECT_NEAR(play_effects.pitch_scale, 8.0f, 1e-5);  // no longer coupled
  // The centre button puts all three back.
  XtCallCallbacks(w().center, XmNactivateCallback, nullptr);
  EXPECT_FLOAT_EQ(play_effects.pitch_scale, 1.0f);
  EXPECT_EQ(value(w().pitch_scale), 0);
  EXPECT_EQ(value(w().pitch_shift), 0);
}

TEST_F(play_deck, clip_light_springs_on_with_90_db_gain) {
  EXPECT_EQ(entries(w().gain_menu).size(), 20u);
  EXPECT_EQ(entries(w().gain_menu).front(), "-24 dB");
  EXPECT_EQ(entries(w().gain_menu).back(), "+90 dB");
  play_effects.digital_gain = 90;
  apply_digital_gain_setting();
  EXPECT_NEAR(play_effects.gain_factor, std::pow(10.0, 4.5), 1.0);
  EXPECT_FALSE(XtIsManaged(w().clip));
  show_clip(12);
  EXPECT_TRUE(XtIsManaged(w().clip));
  for (int i = 0; i < 35; ++i) show_clip(0);
  EXPECT_FALSE(XtIsManaged(w().clip));
  play_effects.digital_gain = 0;
  apply_digital_gain_setting();
}

TEST_F(play_deck, record_button_springs_back_during_a_progress_bar) {
  ASSERT_TRUE(XtIsSensitive(w().transport[2]));
  progress_state.active = 1;
  toggle(w().transport[2], true);
  pump();
  EXPECT_FALSE(XmToggleButtonGetState(w().transport[2]));
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(paused, 1);
  progress_state.active = 0;
}

TEST_F(play_deck, output_menu_lists_stdout_only_when_asked_and_no_jack) {
  const auto e = entries(w().output_menu);
  EXPECT_EQ(e.front(), "OFF");
  EXPECT_EQ(e.back(), "stdout");
  for (const auto& name : e) EXPECT_NE(name, "JACK");
  sync_output_menu(output_stdout);
  Widget shown = nullptr;
  XtVaGetValues(w().output_menu, XmNmenuHistory, &shown, nullptr);
  EXPECT_EQ(shown, w().output_stdout);
}

TEST_F(play_deck, piano_calls_move_the_sliders_and_toggles) {
  const double rate = play_spectrum_rate();
  set_filters_hz(rate * 300.0 / 2048.0, rate * 100.0 / 2048.0);
  EXPECT_EQ(play_effects.lpf, 300);
  EXPECT_EQ(play_effects.hpf, 100);
  EXPECT_EQ(value(w().lpf), 150);
  EXPECT_EQ(value(w().hpf), 50);
  set_filter_toggles(1);
  EXPECT_TRUE(XmToggleButtonGetState(w().lpf_toggle));
  EXPECT_TRUE(XmToggleButtonGetState(w().hpf_toggle));
  set_filter_toggles(0);
  EXPECT_FALSE(XmToggleButtonGetState(w().lpf_toggle));
  set_pitch_shift_hz(rate * 64.0 / 2048.0);
  show_pitch_shift();
  EXPECT_EQ(value(w().pitch_shift), 32);
  set_pitch_shift_hz(0.0);
  show_pitch_shift();
}

TEST_F(play_deck, s_puts_one_dot_at_the_bottom_centre) {
  Display* x = server->connection();
  const Window pad = XtWindow(pan_pad_widget());
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, pad); }));
  play_effects.surround_matrix = 1;
  play_effects.mono_mix_down = 0;
  set_pan_layout(1);
  EXPECT_EQ(play_deck_state.pad_enabled, 1);
  pan_button(4);
  EXPECT_NEAR(matrix_blocks[0].c, std::sqrt(0.5), 1e-6);
  EXPECT_FLOAT_EQ(matrix_blocks[0].a, 0.0f);
  EXPECT_FLOAT_EQ(matrix_blocks[0].b, 0.0f);
  // The disc's middle at (21 + 7, 39 + 7) is green; the top centre, where the
  // dot started, is background again.
  auto at = [&](int px, int py) {
    const auto p = testkit::pixel(x, pad, px, py);
    return p ? testkit::to_hex(*p) : std::string("none");
  };
  EXPECT_TRUE(pump_until([&] { return at(28, 46) == "00ff00"; })) << at(28, 46);
  EXPECT_EQ(at(28, 7), "000000");
  // Recording disables the pad: the stipple covers it.
  set_pan_layout(0);
  EXPECT_EQ(play_deck_state.pad_enabled, 0);
}

TEST_F(play_deck, position_readout_outside_the_selection) {
  show_play_deck_position(12345, 8);
  EXPECT_EQ(text(w().position_text), "~~:~~:~~.~~~");
}

// The deck of the real program: its play button plays the file to standard
// output, and its settings are written at quit and read back.
namespace {

class play_deck_program : public testkit::gui_test {
 protected:
  std::string make_file(const std::string& name, const std::string& channels) {
    const std::string path = home().file(name);
    testkit::process p({"sox", "-n", "-r", "44100", "-c", channels, "-b", "16", path, "synth", "3", "sine", "300",
                        "gain", "-3"});
    p.start();
    const auto& r = p.wait();
    return r.exited && r.exit_code == 0 ? path : std::string();
  }
  // The eight transport buttons: the one row of eight equal windows, left
  // to right.
  std::vector<testkit::window_geometry> transport(Window deck) {
    std::vector<testkit::window_geometry> all;
    std::function<void(const testkit::tree_node&)> walk = [&](const testkit::tree_node& n) {
      if (n.geom.width >= 43 && n.geom.width <= 60 && n.geom.height >= 44 && n.geom.height <= 60)
        all.push_back(n.geom);
      for (const auto& c : n.children) walk(c);
    };
    walk(testkit::window_tree(x(), deck));
    for (const auto& g : all) {
      std::vector<testkit::window_geometry> row;
      for (const auto& h : all)
        if (h.y == g.y && h.height == g.height) row.push_back(h);
      if (row.size() == 8) {
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        return row;
      }
    }
    return {};
  }
};

}  // namespace

TEST_F(play_deck_program, the_play_button_plays_and_the_settings_come_back) {
  const std::string f = make_file("m.wav", "1");
  ASSERT_FALSE(f.empty());
  const std::string out = home().file("out.raw");
  const std::string rc = home().path() + "/.kestrova/kestrova_rc";
  {
    // Standard output goes to a reader that takes what it wants and leaves.
    const std::string fifo = home().file("play.fifo");
    ::mkfifo(fifo.c_str(), 0600);
    std::string command = "head -c " + std::to_string(4L * 44100) + " < '" + fifo + "' > '" + out + "' & exec '" +
                          std::string(testkit::kestrova_binary()) + "'";
    for (const char* a : {"-pause", "-stdout", "-playdeck", "-playdeck.notch_50", "-playdeck.lpf", "500",
                          "-playdeck.digital_gain", "-6", "-playdeck.surround_matrix_off"})
      command += std::string(" '") + a + "'";
    command += " '" + f + "' > '" + fifo + "'";
    testkit::process_options o = kestrova_options();
    testkit::process app({"/bin/sh", "-c", command}, std::move(o));
    ASSERT_TRUE(app.start()) << app.start_error();
    const Window deck = testkit::wait_for_window(x(), {"^play deck  m\\.wav$", "", true});
    ASSERT_NE(deck, 0u) << app.err_so_far();
    std::vector<testkit::window_geometry> buttons;
    ASSERT_TRUE(testkit::wait_until([&] { return (buttons = transport(deck)).size() == 8; })) << app.err_so_far();
    // Paused: nothing played yet. The play button (the sixth) starts it.
    EXPECT_EQ(file_size(out), 0);
    const auto& play = buttons[5];
    const auto d = testkit::geometry(x(), deck);
    ASSERT_TRUE(d);
    ASSERT_TRUE(testkit::click(display(), deck, play.x - d->x + play.width / 2, play.y - d->y + play.height / 2));
    EXPECT_TRUE(testkit::wait_until([&] { return file_size(out) >= 4L * 44100; })) << app.err_so_far();
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(testkit::send_wm_delete(x(), main));
    const testkit::process_result& r = app.wait();
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  }
  const std::string first = testkit::read_file(rc);
  for (const char* line : {"playdeck\n", "playdeck.notch_50\n", "playdeck.lpf 500\n", "playdeck.digital_gain -6\n",
                           "playdeck.surround_matrix_off\n"})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  // Read back: the deck opens by itself and the same settings are written.
  auto app = start_kestrova({"-pause"});
  ASSERT_NE(testkit::wait_for_window(x(), {"^play deck", "", true}), 0u) << app.err_so_far();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(testkit::send_wm_delete(x(), main));
  app.wait();
  const std::string second = testkit::read_file(rc);
  for (const char* line : {"playdeck\n", "playdeck.notch_50\n", "playdeck.lpf 500\n", "playdeck.digital_gain -6\n",
                           "playdeck.surround_matrix_off\n"})
    EXPECT_NE(second.find(line), std::string::npos) << line << "\n" << second;
}

// Values the deck's sliders (0 ... 1024) and gain menu (-24 ... +90 dB by 6)
// cannot show are refused from the command line and the settings file alike,
// and the default is what the program keeps and writes back at quit.
TEST_F(play_deck_program, values_the_controls_cannot_show_are_refused) {
  const std::string gain_entries = "{-24 -18 -12 -6 0 6 12 18 24 30 36 42 48 54 60 66 72 78 84 90}\n";
  struct row {
    const char* what;
    std::vector<std::string> args;  // after "-pause"
    const char* rc;                 // settings file given, or null
    std::vector<std::string> messages;
    std::vector<std::string> written;  // lines of the settings file written at quit
  };
  const std::vector<row> rows = {
      {"command line, far out",
       {"-playdeck.digital_gain", "1000000", "-playdeck.lpf", "1025", "-playdeck.hpf", "-1"},
       nullptr,
       {"ERROR, -playdeck.digital_gain 1000000 is out of bounds " + gain_entries,
        "ERROR, -playdeck.lpf 1025 is out of bounds {0 ... 1024}\n",
        "ERROR, -playdeck.hpf -1 is out of bounds {0 ... 1024}\n"},
       {"playdeck.lpf 768", "playdeck.hpf 256"}},
      {"command line, below and between the entries",
       {"-playdeck.digital_gain", "-30", "-playdeck.lpf", "-2", "-playdeck.hpf", "4096"},
       nullptr,
       {"ERROR, -playdeck.digital_gain -30 is out of bounds " + gain_entries,
        "ERROR, -playdeck.lpf -2 is out of bounds {0 ... 1024}\n",
        "ERROR, -playdeck.hpf 4096 is out of bounds {0 ... 1024}\n"},
       {"playdeck.lpf 768", "playdeck.hpf 256"}},
      {"command line, a gain between two entries", {"-playdeck.digital_gain", "3"}, nullptr,
       {"ERROR, -playdeck.digital_gain 3 is out of bounds " + gain_entries},
       {"playdeck.lpf 768", "playdeck.hpf 256"}},
      {"command line, past an int", {"-playdeck.digital_gain", "99999999999"}, nullptr,
       {"ERROR, -playdeck.digital_gain 99999999999 is out of bounds {-2147483648 ... 2147483647}\n"},
       {"playdeck.lpf 768", "playdeck.hpf 256"}},
      {"settings file", {}, "playdeck.digital_gain 1000000\nplaydeck.lpf 5000\nplaydeck.hpf -10\n",
       {"ERROR, -playdeck.digital_gain 1000000 is out of bounds " + gain_entries,
        "ERROR, -playdeck.lpf 5000 is out of bounds {0 ... 1024}\n",
        "ERROR, -playdeck.hpf -10 is out of bounds {0 ... 1024}\n"},
       {"playdeck.lpf 768", "playdeck.hpf 256"}},
      {"the ends, command line", {"-playdeck.digital_gain", "90", "-playdeck.lpf", "1024", "-playdeck.hpf", "0"},
       nullptr, {}, {"playdeck.digital_gain 90", "playdeck.lpf 1024", "playdeck.hpf 0"}},
      {"the ends, settings file", {}, "playdeck.digital_gain -24\nplaydeck.lpf 0\nplaydeck.hpf 1024\n", {},
       {"playdeck.digital_gain -24", "playdeck.lpf 0", "playdeck.hpf 1024"}},
  };
  const std::string rc = home().path() + "/.kestrova/kestrova_rc";
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(home().path() + "/.kestrova");
    if (r.rc) {
      ASSERT_TRUE(home().write(".kestrova/kestrova_rc", r.rc));
    }
    std::vector<std::string> args = {"-pause"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    auto app = start_kestrova(args);
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const testkit::process_result result = close_main_window(app, main);
    for (const std::string& m : r.messages) EXPECT_NE(result.err.find(m), std::string::npos) << m << result.err;
    if (r.messages.empty()) {
      EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << result.err;
    }
    const std::string written = testkit::read_file(rc);
    for (const std::string& line : r.written)
      EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << line << "\n" << written;
    // The gain's default (0 dB) is the one value not written.
    if (r.written.size() == 2) {
      EXPECT_EQ(written.find("playdeck.digital_gain"), std::string::npos) << written;
    }
  }
}

TEST_F(play_deck, pad_keys_move_the_dot_and_the_modifier_w_closes) {
  Display* x = server->connection();
  const Window pad = XtWindow(pan_pad_widget());
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, pad); }));
  play_effects.surround_matrix = 1;
  play_effects.mono_mix_down = 0;
  set_pan_layout(1);
  ASSERT_TRUE(testkit::send_keys(x, pad, "s"));
  EXPECT_TRUE(pump_until([] { return play_effects.pan_y[0] == -1.0f; }));
  ASSERT_TRUE(testkit::send_keys(x, pad, "Up"));
  EXPECT_TRUE(pump_until([] { return std::fabs(play_effects.pan_y[0] + 0.95f) < 1e-6f; }));
  ASSERT_TRUE(testkit::send_keys(x, pad, "l"));
  EXPECT_TRUE(pump_until([] { return play_effects.pan_x[0] == -1.0f && play_effects.pan_y[0] == 1.0f; }));
  // Modifier + w over another control of the deck closes it.
  ASSERT_TRUE(testkit::send_keys(x, XtWindow(w().speed), "alt+w"));
  EXPECT_TRUE(pump_until([] { return play_deck_state.shown == 0; }));
  open_play_deck_window(nullptr, nullptr, nullptr);
  EXPECT_EQ(play_deck_state.shown, 1);
}

// Choosing "OFF" in the deck's output menu while playing stops play and
// says why.
TEST_F(play_deck, output_off_while_playing_stops_play) {
  testkit::sawtooth_ring ring;
  spectrum_rate = sample_rate = 44100;
  set_fade_rate(44100.0f);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  const int saved_fd = stdout_stream.fd;
  stdout_stream.fd = null_fd;
  output_settings.output_mode = output_stdout;
  selection_slots[selection_model.slot + 1] = {1000, 150000};
  testkit::error_log errors;
  ASSERT_EQ(start_play(), 1);
  ASSERT_TRUE(playing);
  const long long blocks = play_stats.blocks;
  ASSERT_TRUE(testkit::wait_until([&] {
    pump_some();
    return play_stats.blocks > blocks + 8;
  }));
  // The transport shows play.
  EXPECT_TRUE(XmToggleButtonGetState(w().transport[5]));
  XEvent click{};
  click.type = ButtonRelease;
  XmAnyCallbackStruct cbs{};
  cbs.reason = XmCR_ACTIVATE;
  cbs.event = &click;
  XtCallCallbacks(w().output_off, XmNactivateCallback, &cbs);
  pump_some();
  EXPECT_FALSE(playing);
  EXPECT_EQ(output_settings.output_mode, output_none);
  EXPECT_NE(std::find(errors.texts.begin(), errors.texts.end(), "all output devices are disabled"),
            errors.texts.end());
  EXPECT_FALSE(XmToggleButtonGetState(w().transport[5]));
  stdout_stream.fd = saved_fd;
  ::close(null_fd);
  input_channels[0].ring = nullptr;
  clear_selection_slot(selection_model.slot);
}

// Dragging a pass filter's slider shows its edge as a cursor; the release
// takes it away and designs the filter.
TEST_F(play_deck, pass_filter_drag_shows_a_cursor_until_release) {
  bins_per_hz = 2048.0 / 44100.0;
  slide(w().lpf, 200, true);
  EXPECT_EQ(play_effects.lpf, 400);
  EXPECT_EQ(play_deck_state.filter_cursor_shown, 1);
  slide(w().lpf, 210);
  EXPECT_EQ(play_effects.lpf, 420);
  EXPECT_EQ(play_deck_state.filter_cursor_shown, 0);
  char expected[32];
  deck_filter_text(420, play_spectrum_rate(), expected, sizeof expected);
  EXPECT_EQ(text(w().lpf_text), expected);
  toggle(w().lpf_toggle, true);
  EXPECT_EQ(play_effects.lpf_on, 1);
  EXPECT_EQ(play_engine.pass_on, 1);
  toggle(w().lpf_toggle, false);
  EXPECT_EQ(play_engine.pass_on, 0);
}

// The Options panel opens from its arrow, the deck grows to hold it, and
// every row stands where a user sees and reaches it.
TEST_F(play_deck, options_panel_opens_and_every_row_is_reachable) {
  Dimension closed = 0, opened = 0;
  XtVaGetValues(w().shell, XmNheight, &closed, nullptr);
  ASSERT_TRUE(open_options());
  ASSERT_TRUE(pump_until([&] {
    XtVaGetValues(w().shell, XmNheight, &opened, nullptr);
    return opened > closed + 200;
  })) << closed << " -> " << opened;
  const struct {
    const char* name;
    Widget control;
  } rows[] = {
      {"loop", w().loop},
      {"click damping", w().click_damping},
      {"phono needle", w().phono_needle},
      {"50 Hz notch", w().notch_50},
      {"60 Hz notch", w().notch_60},
      {"keep pitch", w().keep_pitch},
      {"low pass toggle", w().lpf_toggle},
      {"low pass slider", w().lpf},
      {"low pass readout", w().lpf_text},
      {"high pass toggle", w().hpf_toggle},
      {"high pass slider", w().hpf},
      {"high pass readout", w().hpf_text},
      {"mono mix down", w().mono},
      {"surround matrix", w().surround},
      {"Digital Gain Boost", w().gain_menu},
      {"Output Device", w().output_menu},
  };
  for (const auto& r : rows) {
    std::string why;
    EXPECT_TRUE(pump_until([&] { return (why = testkit::unreachable_control(r.control)).empty(); }))
        << r.name << ": " << why;
  }
  // Each row is clicked as a user does: the loop toggle.
  const int loop = play_effects.loop;
  ASSERT_TRUE(click_control(w().loop));
  EXPECT_EQ(play_effects.loop, !loop);
  ASSERT_TRUE(click_control(w().loop));
  EXPECT_EQ(play_effects.loop, loop);
}

// Operated from the panel: loop off ends play at the range's end; the low
// pass takes a tone above its edge out of what standard output receives.
TEST_F(play_deck, options_loop_off_stops_and_low_pass_removes_a_high_tone) {
  use_rate();
  testkit::tone_ring ring(8000.0, 44100.0, 8000.0);
  ASSERT_TRUE(open_options());
  if (play_effects.loop) {
    ASSERT_TRUE(click_control(w().loop));
  }
  ASSERT_EQ(play_effects.loop, 0);
  const auto plain = play_to_stdout(10000, 54100);
  // Stopped by itself after one pass and the flush blocks.
  ASSERT_FALSE(playing);
  EXPECT_GE(plain.size(), 44100u);
  EXPECT_LE(plain.size(), 44100u + 6 * 1024u);
  EXPECT_NEAR(level(plain, 8000.0, 4096, 32768), 8000.0, 400.0);
  // Low pass at about 2.2 kHz (slider 50: 100 steps of rate / 2048).
  slide(w().lpf, 50);
  ASSERT_TRUE(click_control(w().lpf_toggle));
  ASSERT_EQ(play_effects.lpf_on, 1);
  const auto filtered = play_to_stdout(10000, 54100);
  ASSERT_GE(filtered.size(), 44100u);
  EXPECT_LT(level(filtered, 8000.0, 4096, 32768), 80.0);
  ASSERT_TRUE(click_control(w().lpf_toggle));
  EXPECT_EQ(play_effects.lpf_on, 0);
  ASSERT_TRUE(click_control(w().loop));
  EXPECT_EQ(play_effects.loop, 1);
  input_channels[0].ring = nullptr;
}

// "." doubles the speed from the keyboard: the deck's readouts follow, and
// with "keep pitch constant" a 1 kHz tone stays at 1 kHz while a pass takes
// half the time. "/" reverses and the readout shows it.
TEST_F(play_deck, speed_keys_keep_the_pitch_and_the_readouts_follow) {
  use_rate();
  testkit::tone_ring ring(1000.0, 44100.0, 8000.0);
  ASSERT_TRUE(open_options());
  ASSERT_TRUE(click_control(w().keep_pitch));
  ASSERT_EQ(play_effects.keep_pitch_constant, 1);
  if (play_effects.loop) {
    ASSERT_TRUE(click_control(w().loop));
  }
  const Window keys = XtWindow(w().speed);
  ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "period"));
  ASSERT_TRUE(pump_until([] { return text(w().speed_text) == "+2.000X"; })) << text(w().speed_text);
  EXPECT_EQ(text(w().scale_text), " 0.500X");
  EXPECT_EQ(value(w().speed), 64);
  const auto fast = play_to_stdout(10000, 54100);
  ASSERT_FALSE(playing);
  // Half the frames, the tone where it was.
  EXPECT_GE(fast.size(), 22050u - 1024u);
  EXPECT_LE(fast.size(), 22050u + 6 * 1024u);
  // The pitch scale moves whole spectrum bins: within a bin's width.
  EXPECT_NEAR(crossing_rate(fast, 2048, 16384), 1000.0, 22.0);
  // Direction: the readout's sign and the direction button.
  ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "slash"));
  EXPECT_TRUE(pump_until([] { return text(w().speed_text) == "-2.000X"; })) << text(w().speed_text);
  EXPECT_TRUE(XmToggleButtonGetState(w().transport[3]));
  ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "slash"));
  ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "comma"));
  EXPECT_TRUE(pump_until([] { return text(w().speed_text) == "+1.000X"; })) << text(w().speed_text);
  EXPECT_EQ(text(w().scale_text), " 1.000X");
  ASSERT_TRUE(click_control(w().keep_pitch));
  ASSERT_TRUE(click_control(w().loop));
  EXPECT_EQ(play_effects.loop, 1);
  input_channels[0].ring = nullptr;
}

// A looped one-second tone: every pass is the same bytes, and the next
// pass starts right after the range's last sample: no silence between them
// but the click damping's at the range's end.
TEST_F(play_deck, looped_passes_repeat_exactly) {
  use_rate();
  disable_dither();  // "-nodither": the samples leave as they are
  // 997 Hz: whole cycles in a second, none in a shorter stretch.
  testkit::tone_ring ring(997.0, 44100.0, 8000.0);
  ASSERT_EQ(play_effects.loop, 1);
  const size_t pass = 44100;
  const auto out = play_to_stdout(10000, 54100, 4 * pass);
  ASSERT_GE(out.size(), 4 * pass);
  const auto same = [&](size_t a, size_t b, size_t n) {
    return std::equal(out.begin() + static_cast<long>(a), out.begin() + static_cast<long>(a + n),
                      out.begin() + static_cast<long>(b));
  };
  // Where the middle of the first pass comes again.
  size_t second = 0;
  for (size_t s = pass / 2; s <= 2 * pass && !second; ++s)
    if (same(2048, s + 2048, pass - 4096)) second = s;
  EXPECT_EQ(second, pass);
  ASSERT_GT(second, pass / 2);
  // The click damping's end: the last samples of the range go silent.
  constexpr size_t damped = 37;
  for (size_t i = pass - damped; i < second; ++i) ASSERT_EQ(out[i], 0) << i;
  // Whole passes repeat byte for byte.
  EXPECT_TRUE(same(0, second, second));
  EXPECT_TRUE(same(second, 2 * second, second));
  input_channels[0].ring = nullptr;
}

// Played to standard output with the click damping off, forward and in
// reverse, a range of a whole number of blocks (1024 frames) or not: with
// loop on, the range's samples over and over with nothing between; with
// loop off, the range once, then only the silence that plays the output
// out (the rest of the last block and the flush blocks), and play stops.
TEST_F(play_deck, a_range_plays_whole_with_loop_on_and_off) {
  use_rate();
  disable_dither();
  // Noise: every stretch has one place in the ring.
  const auto noise = [](int i) {
    return static_cast<int16_t>(static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 17) - 16384);
  };
  testkit::signal_ring ring(200000, noise);
  ASSERT_TRUE(open_options());
  ASSERT_TRUE(click_control(w().click_damping));
  ASSERT_EQ(play_effects.click_damping, 0);
  const Window keys = XtWindow(w().speed);
  const int wp = sample_rings.ring_write_pos;
  for (const bool reverse : {false, true}) {
    if (reverse) {
      ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "slash"));
      ASSERT_TRUE(pump_until([] { return play_reverse != 0; }));
    }
    for (const int loop : {1, 0}) {
      if (play_effects.loop != loop) ASSERT_TRUE(click_control(w().loop));
      ASSERT_EQ(play_effects.loop, loop);
      for (const int length : {44100, 43008, 1000}) {
        SCOPED_TRACE(testing::Message() << (reverse ? "reverse" : "forward") << ", loop " << loop << ", "
                                        << length << " frames");
        const int start = 10000, end = start + length;
        // Forward play goes from the range's older end (ring index
        // wp - end) to its newer; reverse the other way.
        std::vector<int16_t> range;
        for (int k = 0; k < length; ++k)
          range.push_back(noise(reverse ? wp - start - 1 - k : wp - end + k));
        const size_t passes = 3;
        const auto out = play_to_stdout(start, end, passes * range.size());
        if (loop) {
          ASSERT_GE(out.size(), passes * range.size());
          for (size_t k = 0; k < passes * range.size(); ++k)
            ASSERT_EQ(out[k], range[k % range.size()]) << "pass " << k / range.size() << " frame " << k % range.size();
          continue;
        }
        ASSERT_FALSE(playing);
        const size_t blocks = (range.size() + 1023) / 1024 + 4;
        ASSERT_EQ(out.size(), blocks * 1024);
        for (size_t k = 0; k < range.size(); ++k) ASSERT_EQ(out[k], range[k]) << "frame " << k;
        for (size_t k = range.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0) << "frame " << k;
      }
    }
    if (reverse) {
      ASSERT_TRUE(testkit::send_keys(server->connection(), keys, "slash"));
      ASSERT_TRUE(pump_until([] { return play_reverse == 0; }));
    }
  }
  ASSERT_TRUE(click_control(w().click_damping));
  EXPECT_EQ(play_effects.click_damping, 1);
  if (!play_effects.loop) ASSERT_TRUE(click_control(w().loop));
  EXPECT_EQ(play_effects.loop, 1);
  input_channels[0].ring = nullptr;
}

namespace {

// Silence, then a 2 kHz cosine at full height from ring index 159000
// (position 40000 of a selection played from 54100): the pitch shift set
// on the deck's slider starts the sound at the sample the plain path does.
TEST_F(play_deck, the_pitch_shift_adds_no_delay) {
  use_rate();
  disable_dither();
  testkit::signal_ring ring(200000, [](int i) {
    return static_cast<int16_t>(i < 159000 ? 0 : std::lround(8000.0 * std::cos(2.0 * std::numbers::pi * 2000.0 * (i - 159000) / 44100.0)));
  });
  auto onset = [](const std::vector<int16_t>& v) {
    int peak = 0;
    for (int16_t s : v) peak = std::max(peak, std::abs(static_cast<int>(s)));
    for (size_t i = 0; i < v.size(); ++i)
      if (std::abs(static_cast<int>(v[i])) > peak / 2) return static_cast<int>(i);
    return -1;
  };
  ASSERT_EQ(play_effects.pitch_shift, 0);
  const int plain = onset(play_to_stdout(10000, 54100, 30000));
  EXPECT_NEAR(plain, 14100, 64);
  slide(w().pitch_shift, 6);
  ASSERT_EQ(play_effects.pitch_shift, 12);
  const int shifted = onset(play_to_stdout(10000, 54100, 30000));
  std::fprintf(stderr, "onset %d plain, %d shifted\n", plain, shifted);
  EXPECT_NEAR(shifted, plain, 2);
  slide(w().pitch_shift, 0);
  EXPECT_EQ(play_effects.pitch_shift, 0);
  input_channels[0].ring = nullptr;
}

}  // namespace
