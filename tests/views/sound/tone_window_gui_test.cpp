// The tone generator window built in this process on a private Xvfb: its
// digits, slider, wheel, panel rows and menus, driven as a user would
// (arrow callbacks, the wheel through xdotool) and read back.
#include <gtest/gtest.h>

#include <Xm/ArrowB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "audio/audio_config.h"
#include "audio/oss_devices.h"
#include "audio/output_fades.h"
#include "audio/tone_generator.h"
#include "views/sound/tone_window_entries.h"
#include "core/display_handles.h"
#include "support/temp_dir.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "engine/stream_settings.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

class tone_window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true, true}));
    tone_generator_init();
    input_config.device_sample_rate = 48000.0f;
    rate_calibration = 1.0;
    recording = playing = 0;
    paused = 1;
    output_settings.output_mode = output_none;
    open_tone_generator_window(nullptr, nullptr, nullptr);
    ASSERT_NE(tone_window_widgets().shell, nullptr);
  }
  static void TearDownTestSuite() { server.reset(); }

  static void pump(XtInputMask mask = XtIMAll) {
    while (XtAppPending(app_context) & mask) XtAppProcessEvent(app_context, mask);
    XSync(the_display, False);
  }
  template <class F>
  bool pump_until(F cond, std::chrono::milliseconds timeout = testkit::default_timeout, XtInputMask mask = XtIMAll) {
    return testkit::wait_until(
        [&] {
          pump(mask);
          return cond();
        },
        timeout);
  }
  static std::string text(int digits) {
    char* t = XmTextFieldGetString(tone_window_text(digits));
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  }
  static void press(int digits, int digit, int up) {
    Widget a = tone_window_arrow(digits, digit, up);
    ASSERT_NE(a, nullptr);
    XmArrowButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(a, XmNactivateCallback, &cbs);
  }
  // A click in the middle of the control where it stands on the screen.
  bool click_control(Widget c) {
    const bool sent = testkit::click_control(server->display(), c);
    pump();
    return sent;
  }
  // The entry `label` of an option menu chosen with the pointer: pressed on
  // the menu's button, dragged onto the entry once the menu shows, released.
  bool choose_with_pointer(Widget option_menu, const char* label) {
    Widget pulldown = nullptr;
    XtVaGetValues(option_menu, XmNsubMenuId, &pulldown, nullptr);
    Widget entry = pulldown ? XtNameToWidget(pulldown, label) : nullptr;
    if (!entry) return false;
    Display* x = server->connection();
    const std::string d = server->display();
    const Window menu = XtWindow(XtParent(pulldown));
    const testkit::control_box button = testkit::control_area(XmOptionButtonGadget(option_menu));
    const auto move_to = [&](const testkit::control_box& b) {
      return testkit::xdotool(d, {"mousemove", "--window", testkit::window_id_text(b.window),
                                  std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2)});
    };
    if (!move_to(button) || !testkit::xdotool(d, {"mousedown", "1"})) return false;
    const bool posted = pump_until([&] { return testkit::window_viewable(x, menu); });
    const bool chosen = posted && move_to(testkit::control_area(entry));
    pump();
    testkit::xdotool(d, {"mouseup", "1"});
    // A release too soon after the press leaves the menu posted, as a
    // click does: then the entry is clicked.
    const auto gone = [&] { return !testkit::window_viewable(x, menu); };
    if (chosen && !pump_until(gone, std::chrono::milliseconds(500))) click_control(entry);
    return chosen && pump_until(gone);
  }
  static void slide(int position) {
    XmScaleCallbackStruct cbs{};
    cbs.reason = XmCR_VALUE_CHANGED;
    cbs.value = position;
    XmScaleSetValue(tone_window_widgets().slider, position);
    XtCallCallbacks(tone_window_widgets().slider, XmNvalueChangedCallback, &cbs);
  }
};

}  // namespace

TEST_F(tone_window, main_digits_do_not_carry_and_move_the_limits) {
  tone_set_frequencies(99.0, 20.0, 200.0);
  EXPECT_EQ(text(tone_digits_main), "00099.00 Hz");
  press(tone_digits_main, 4, 1);  // the fifth integer digit: 9 wraps to 0
  EXPECT_EQ(text(tone_digits_main), "00090.00 Hz");
  EXPECT_DOUBLE_EQ(tone_main_frequency(), 90.0);
  // Above upper: upper follows.
  tone_set_frequencies(89.0, 20.0, 90.0);
  press(tone_digits_main, 3, 1);
  EXPECT_EQ(text(tone_digits_main), "00099.00 Hz");
  EXPECT_EQ(text(tone_digits_upper), "00099.00 Hz");
  EXPECT_DOUBLE_EQ(tone_upper_frequency(), 99.0);
  // Below lower: lower follows.
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  press(tone_digits_main, 3, 0);
  EXPECT_EQ(text(tone_digits_main), "00019.00 Hz");
  EXPECT_DOUBLE_EQ(tone_lower_frequency(), 19.0);
}

TEST_F(tone_window, limit_digits_that_would_cross_are_undone) {
  tone_set_frequencies(50.0, 40.0, 60.0);
  press(tone_digits_lower, 3, 1);  // 40 -> 50 < 60: taken
  EXPECT_EQ(text(tone_digits_lower), "00050.00 Hz");
  EXPECT_DOUBLE_EQ(tone_lower_frequency(), 50.0);
  press(tone_digits_lower, 3, 1);  // 50 -> 60: reaches upper, undone
  EXPECT_EQ(text(tone_digits_lower), "00050.00 Hz");
  EXPECT_DOUBLE_EQ(tone_lower_frequency(), 50.0);
  press(tone_digits_upper, 3, 0);  // 60 -> 50: reaches lower, undone
  EXPECT_EQ(text(tone_digits_upper), "00060.00 Hz");
  EXPECT_DOUBLE_EQ(tone_upper_frequency(), 60.0);
}

TEST_F(tone_window, slider_ends_and_middle) {
  tone_set_frequencies(50.0, 20.0, 90.0);
  struct row {
    int position;
    double want;
  } rows[] = {{0, 20.0}, {256, 55.0}, {512, 90.0}};
  for (const row& r : rows) {
    slide(r.position);
    EXPECT_NEAR(tone_main_frequency(), r.want, 1e-9) << r.position;
  }
  // Equal limits never reach the slider (kept 0.01 Hz apart).
  tone_set_frequencies(99999.99, 99999.99, 99999.99);
  EXPECT_LT(tone_lower_frequency(), tone_upper_frequency());
  slide(100);
  EXPECT_TRUE(std::isfinite(tone_main_frequency()));
}

TEST_F(tone_window, wheel_over_the_third_digit_presses_its_up_arrow_for_a_moment) {
  tone_set_frequencies(123.45, 20.0, 900.0);
  EXPECT_EQ(text(tone_digits_main), "00123.45 Hz");
  Display* x = server->connection();
  Widget text_widget = tone_window_text(tone_digits_main);
  Widget arrow = tone_window_arrow(tone_digits_main, 2, 1);
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, XtWindow(arrow)); }));
  Pixel top = 0, bottom = 0;
  XtVaGetValues(arrow, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, nullptr);
  ASSERT_NE(top, bottom);
  // The arrow's top-left corner pixel is its top shadow (TrueColor: the
  // pixel value is the colour).
  const auto corner = [&] {
    const auto p = testkit::pixel(x, XtWindow(arrow), 0, 0);
    return p ? testkit::to_hex(*p) : std::string();
  };
  const auto hex = [](Pixel p) {
    char b[16];
    std::snprintf(b, sizeof b, "%06lx", p & 0xffffff);
    return std::string(b);
  };
  ASSERT_TRUE(pump_until([&] { return corner() == hex(top); })) << corner();
  // Between the second digit's edge and the third's.
  const int at = (tone_window_digit_edge(tone_digits_main, 1) + tone_window_digit_edge(tone_digits_main, 2)) / 2;
  ASSERT_TRUE(testkit::click(server->display(), XtWindow(text_widget), at, 5, 4));
  // X events only: the 30 ms restore timer does not run yet.
  ASSERT_TRUE(pump_until([&] { return text(tone_digits_main) == "00223.45 Hz"; }, testkit::default_timeout, XtIMXEvent));
  EXPECT_TRUE(pump_until([&] { return corner() == hex(bottom); }, testkit::default_timeout, XtIMXEvent)) << corner();
  // Then the timer puts the shadows back.
  EXPECT_TRUE(pump_until([&] { return corner() == hex(top); })) << corner();
  EXPECT_DOUBLE_EQ(tone_main_frequency(), 223.45);
}

TEST_F(tone_window, modulation_rows_and_sensitivity) {
  tone_select_wave(1);
  const Widget panel = tone_window_widgets().panel;
  auto shown = [&] {
    std::multiset<std::string> names;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(panel, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i) {
      if (!XtIsManaged(children[i]) || std::string(XtName(children[i])) == " ") continue;
      std::string name = XtName(children[i]);
      // A row of an option menu is named by its pulldown.
      if (Widget option = XtNameToWidget(children[i], "option_menu")) {
        Widget sub = nullptr;
        XtVaGetValues(option, XmNsubMenuId, &sub, nullptr);
        if (sub) name = XtName(sub);
      } else if (XtNameToWidget(children[i], "*frequency_small_text")) {
        name = "modulator digits";
      }
      names.insert(name);
    }
    return names;
  };
  using names = std::multiset<std::string>;
  tone_select_modulation(tone_mod_pulse, 1);
  EXPECT_EQ(shown(), (names{"positive phase", "pulse_duration", "Manual Trigger"}));
  tone_select_modulation(tone_mod_sweep, 1);
  EXPECT_EQ(shown(), (names{"exponential", "up direction", "sweep_duration", "Manual Trigger"}));
  tone_select_modulation(tone_mod_am, 1);
  EXPECT_EQ(shown(), (names{"waveform_type", "modulator digits", "rowcol2"}));
  tone_select_modulation(tone_mod_fm, 1);
  EXPECT_EQ(shown(), (names{"waveform_type", "modulator digits"}));
  tone_select_modulation(tone_mod_off, 1);
  EXPECT_TRUE(shown().empty());
  // Waveform "OFF" greys out the Modulation menu.
  EXPECT_TRUE(XtIsSensitive(tone_window_widgets().modulation_menu));
  tone_select_wave(0);
  EXPECT_FALSE(XtIsSensitive(tone_window_widgets().modulation_menu));
  tone_select_wave(1);
  EXPECT_TRUE(XtIsSensitive(tone_window_widgets().modulation_menu));
}

TEST_F(tone_window, closing_clears_the_device_route_and_keeps_the_output) {
  Display* x = server->connection();
  const Widget shell = tone_window_widgets().shell;
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, XtWindow(shell)); }));
  play_device_count = 1;
  output_settings.output_mode = 0;
  tone_select_output(0, 0);
  tone_input_on = 1;
  tone_input_channel = 2;
  tone_update_input_link();
  EXPECT_EQ(play_devices[0].plays_tone, 1);
  EXPECT_EQ(tone_input_idle, 0);
  // The window manager's close.
  ASSERT_TRUE(testkit::send_wm_delete(x, XtWindow(shell)));
  ASSERT_TRUE(pump_until([] { return tone_is_on() == 0; }));
  EXPECT_EQ(play_devices[0].plays_tone, 0);
  EXPECT_EQ(output_settings.output_mode, 0);
  EXPECT_EQ(tone_input_idle, 1);  // the tone channel is silent while off
  // Reopening selects the output again.
  open_tone_generator_window(nullptr, nullptr, nullptr);
  EXPECT_EQ(tone_is_on(), 1);
  EXPECT_EQ(play_devices[0].plays_tone, 1);
  // Output "OFF": the tone channel idles.
  output_settings.output_mode = output_none;
  tone_select_output(output_none, 0);
  EXPECT_EQ(tone_input_idle, 1);
  EXPECT_EQ(play_devices[0].plays_tone, 0);
  tone_input_on = 0;
  play_device_count = 0;
}

// Each modulation kind chosen from the Modulation menu with the pointer
// shows its rows where a user sees and reaches them, nothing covering them.
TEST_F(tone_window, modulation_rows_are_reachable_for_every_kind) {
  Display* x = server->connection();
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, XtWindow(tone_window_widgets().shell)); }));
  tone_select_wave(1);
  const Widget panel = tone_window_widgets().panel;
  const struct {
    const char* label;
    int kind;
    size_t rows;
  } kinds[] = {{"FM", tone_mod_fm, 2}, {"AM", tone_mod_am, 3}, {"pulse", tone_mod_pulse, 3}, {"sweep", tone_mod_sweep, 4}};
  for (const auto& k : kinds) {
    ASSERT_TRUE(choose_with_pointer(tone_window_widgets().modulation_menu, k.label)) << k.label;
    ASSERT_EQ(tone_modulation_kind(), k.kind) << k.label;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(panel, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    size_t shown = 0;
    for (Cardinal i = 0; i < count; ++i) {
      if (!XtIsManaged(children[i]) || std::string(XtName(children[i])) == " ") continue;
      ++shown;
      std::string why;
      EXPECT_TRUE(pump_until([&] { return (why = testkit::unreachable_control(children[i])).empty(); }))
          << k.label << " " << XtName(children[i]) << ": " << why;
    }
    EXPECT_EQ(shown, k.rows) << k.label;
  }
}

// "Manual Trigger", clicked, starts a pulse: the silent output waiting for
// its trigger carries the pulse's samples.
TEST_F(tone_window, manual_trigger_sends_a_pulse) {
  Display* x = server->connection();
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, XtWindow(tone_window_widgets().shell)); }));
  tone_select_wave(1);
  // From FM the pulse waits for its trigger.
  ASSERT_TRUE(choose_with_pointer(tone_window_widgets().modulation_menu, "FM"));
  ASSERT_TRUE(choose_with_pointer(tone_window_widgets().modulation_menu, "pulse"));
  Widget trigger = XtNameToWidget(tone_window_widgets().panel, "Manual Trigger");
  ASSERT_NE(trigger, nullptr);
  ASSERT_EQ(testkit::unreachable_control(trigger), "");
  testkit::temp_dir dir;
  const std::string path = dir.file("tone.raw");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  set_fade_rate(48000.0f);
  const int saved_fd = stdout_stream.fd;
  stdout_stream.fd = fd;
  // Blocks as standard output takes them: silence before the trigger.
  const auto loudest = [&](int blocks) {
    const off_t from = ::lseek(fd, 0, SEEK_CUR);
    for (int b = 0; b < blocks; ++b) tone_write_blocks(-1, -1);
    const std::string bytes = testkit::read_file(path).substr(static_cast<size_t>(from));
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t v = 0;
      std::memcpy(&v, bytes.data() + i, 2);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
  };
  EXPECT_EQ(loudest(4), 0);
  ASSERT_TRUE(click_control(trigger));
  EXPECT_GT(tone_trigger_remaining(), 0);
  EXPECT_GT(loudest(4), 100) << tone_trigger_remaining();
  stdout_stream.fd = saved_fd;
  ::close(fd);
  ASSERT_TRUE(choose_with_pointer(tone_window_widgets().modulation_menu, "OFF"));
}
