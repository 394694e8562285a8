// The output devices window built in this process on a private Xvfb over
// the sound-device emulator (two cards): device toggles, the output choice
// shared with the tone generator's menu, positions, standard-output flags
// and the level slider, driven through the widgets' own callbacks.
#include <gtest/gtest.h>

#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "audio/audio_config.h"
#include "views/sound/device_window_widgets.h"
#include "views/sound/device_windows.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "views/sound/tone_window_entries.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "core/shortcuts.h"
#include "engine/input_mapping.h"
#include "support/oss_emulator.h"
#include "support/temp_dir.h"
#include "support/toolkit_fixture.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "engine/stream_settings.h"

namespace {

void pump() { testkit::pump_toolkit(); }

void click_toggle(Widget w, bool on) {
  ASSERT_NE(w, nullptr);
  XmToggleButtonSetState(w, on ? True : False, True);
  pump();
}

bool toggle_on(Widget w) { return w && XmToggleButtonGetState(w); }

// The entry named `label` of an option menu, chosen as a click would.
void choose(Widget option_menu, const char* label) {
  ASSERT_NE(option_menu, nullptr);
  Widget pulldown = nullptr;
  XtVaGetValues(option_menu, XmNsubMenuId, &pulldown, nullptr);
  ASSERT_NE(pulldown, nullptr);
  Widget entry = nullptr;
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(pulldown, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n && !entry; ++i)
    if (std::string(XtName(children[i])) == label) entry = children[i];
  ASSERT_NE(entry, nullptr) << label;
  XEvent event{};
  event.type = ButtonRelease;
  XmPushButtonCallbackStruct cbs{};
  cbs.reason = XmCR_ACTIVATE;
  cbs.event = &event;
  XtCallCallbacks(entry, XmNactivateCallback, &cbs);
  pump();
}

std::string shown_entry(Widget option_menu) {
  Widget h = nullptr;
  XtVaGetValues(option_menu, XmNmenuHistory, &h, nullptr);
  return h ? XtName(h) : "";
}

}  // namespace

TEST(output_devices_gui, window_under_the_emulator) {
  testkit::temp_dir dir;
  testkit::oss_emulator_config c;
  c.mixers = "0,1";
  c.dsps = "0,1";
  c.log = dir.file("calls.log");
  EXPECT_TRUE(testkit::child_test_passed(
      testkit::run_test_under_emulator("output_devices_gui_child.choices_follow_each_other", c)));
}

TEST(output_devices_gui_child, choices_follow_each_other) {
  if (!testkit::under_oss_emulator()) GTEST_SKIP() << "runs under the emulator";
  // The emulator stays in this process; the X server starts without it.
  unsetenv("LD_PRELOAD");
  std::unique_ptr<testkit::xvfb_server> server;
  ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true, true}));
  init_audio_devices();
  ASSERT_EQ(play_device_count, 2);
  input_mapping_init();
  input_mappings[0].enabled = 1;
  tone_generator_init();
  input_config.device_sample_rate = 48000.0f;
  rate_calibration = 1.0;
  recording = playing = 0;
  paused = 1;
  settings_resources.stdout = 1;
  stdout_stream.enabled = 1;
  output_settings.output_mode = output_stdout;

  open_output_devices_window(nullptr, nullptr, nullptr);
  const output_devices_view v = output_devices_widgets();
  ASSERT_NE(v.shell, nullptr);
  EXPECT_EQ(output_devices_shown(), 1);
  EXPECT_STREQ(XtName(v.play_toggles[0]), "/dev/audio");
  EXPECT_STREQ(XtName(v.play_toggles[1]), "/dev/audio1");
  EXPECT_TRUE(toggle_on(v.stdout_toggle));

  // One device: the pan layout takes the routing's mapping count; two: none.
  click_toggle(v.play_toggles[0], true);
  EXPECT_EQ(play_devices[0].enabled, 1);
  EXPECT_EQ(output_settings.output_mode, 0);
  EXPECT_EQ(play_effects.pan_layout, routing_mapping_count());
  click_toggle(v.play_toggles[1], true);
  EXPECT_EQ(play_effects.pan_layout, 0);
  EXPECT_EQ(output_settings.output_mode, 0);  // the first enabled device wins

  // "OFF" in an output menu clears every device toggle.
  select_output(output_none, 1, 0);
  EXPECT_FALSE(toggle_on(v.play_toggles[0]));
  EXPECT_FALSE(toggle_on(v.play_toggles[1]));
  EXPECT_EQ(play_devices[0].enabled + play_devices[1].enabled, 0);
  EXPECT_EQ(output_settings.output_mode, output_none);

  // The tone generator's Output Device menu chooses through the same path:
  // the device's toggle follows, and the tone plays there.
  open_tone_generator_window(nullptr, nullptr, nullptr);
  pump();
  ASSERT_TRUE(tone_is_on());
  Widget tone_shell = tone_window_widgets().shell;
  ASSERT_NE(tone_shell, nullptr);
  select_output(1, 0, 1);
  EXPECT_TRUE(toggle_on(v.play_toggles[1]));
  EXPECT_FALSE(toggle_on(v.play_toggles[0]));
  EXPECT_EQ(play_devices[1].plays_tone, 1);
  EXPECT_EQ(output_settings.output_mode, 1);

  // While recording, the device the tone plays to shows "tone" in both
  // position menus and they cannot be changed; the other device's can.
  recording = 1;
  paused = 0;
  sync_output_positions();
  EXPECT_EQ(shown_entry(v.position_menus[1][0]), "tone");
  EXPECT_EQ(shown_entry(v.position_menus[1][1]), "tone");
  EXPECT_FALSE(XtIsSensitive(v.position_menus[1][0]));
  EXPECT_TRUE(XtIsSensitive(v.position_menus[0][0]));
  recording = 0;
  paused = 1;
  sync_output_positions();
  EXPECT_TRUE(XtIsSensitive(v.position_menus[1][0]));
  EXPECT_NE(shown_entry(v.position_menus[1][0]), "tone");

  // A position entry routes that position to the mapping.
  const int p = play_devices[0].right_position;
  choose(v.position_menus[0][1], mapping_position_label(0));
  EXPECT_EQ(virtual_positions[p].input_mapping, 0);

  // Standard output off and on again with the tone on: its flags return;
  // with the tone off, all three copies are on.
  click_toggle(v.stdout_toggle, false);
  EXPECT_EQ(stdout_stream.enabled, 0);
  stdout_stream.enabled = 1;
  stdout_stream.capture = 0;
  tone_to_stdout = 1;
  stdout_stream.enabled = 0;
  update_stdout_flags();
  EXPECT_EQ(stdout_stream.capture + tone_to_stdout, 0);
  stdout_stream.enabled = 1;
  update_stdout_flags();
  EXPECT_EQ(stdout_stream.capture, 0);
  EXPECT_EQ(tone_to_stdout, 1);
  tone_set_on(0);
  stdout_stream.enabled = 0;
  update_stdout_flags();
  stdout_stream.enabled = 1;
  update_stdout_flags();
  EXPECT_EQ(stdout_stream.capture, 1);
  EXPECT_EQ(tone_to_stdout, 1);
  tone_set_on(1);
  click_toggle(v.stdout_toggle, true);
  EXPECT_EQ(stdout_stream.enabled, 1);

  // Levels: the tone window's slider moves this window's, and the mixer
  // poll's reading moves it too.
  set_mixer_level(1, 0, 3, 70, level_from_tone_window);
  int level = -1;
  XmScaleGetValue(v.mixer_scales[1], &level);
  EXPECT_EQ(level, 70);
  show_output_level(1, 30, 50);
  XmScaleGetValue(v.mixer_scales[1], &level);
  EXPECT_EQ(level, 40);

  // This window's slider moves the tone generator's (it plays to device 1).
  Widget tone_mix = nullptr;
  {
    WidgetList kids = nullptr;
    Cardinal n = 0;
    std::function<void(Widget)> find = [&](Widget w) {
      if (XtIsSubclass(w, xmScaleWidgetClass) && std::string(XtName(w)) == "vert_scale") {
        int most = 0;
        XtVaGetValues(w, XmNmaximum, &most, nullptr);
        if (most == 100) tone_mix = w;
      }
      if (!XtIsComposite(w)) return;
      XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
      std::vector<Widget> list(kids, kids + n);
      for (Widget k : list) find(k);
    };
    find(tone_shell);
  }
  ASSERT_NE(tone_mix, nullptr);
  set_mixer_level(1, 0, 3, 55, level_from_output_window);
  XmScaleGetValue(tone_mix, &level);
  EXPECT_EQ(level, 55);

  // While a busy loop runs, a device toggle is refused and springs back.
  busy_enter();
  click_toggle(v.play_toggles[0], true);
  EXPECT_EQ(play_devices[0].enabled, 0);
  EXPECT_FALSE(toggle_on(v.play_toggles[0]));
  busy_leave();

  // The rate monitor's text lands in the device's row.
  Widget info = set_output_device_info(1, "48000.123456");
  ASSERT_NE(info, nullptr);
  char* text = XmTextFieldGetString(info);
  EXPECT_STREQ(text, "48000.123456");
  XtFree(text);

  // The input level a record device's slider shows, by its channel mask:
  // both sides (and the gain control's when there is one), or one side.
  struct level_row {
    int mask, sl, sr, gl, gr, want;
  } levels[] = {
      {0, 40, 60, -1, -1, 50},  {3, 40, 60, 20, 80, 50}, {1, 64, 50, -1, -1, 64},
      {1, 64, 50, 30, 90, 47},  {2, 10, 80, -1, -1, 80}, {2, 10, 80, 30, 40, 60},
      {3, 200, 200, -1, -1, 100},
  };
  for (const level_row& r : levels) {
    set_record_channel_mask(0, r.mask);
    EXPECT_EQ(show_input_level(0, r.sl, r.sr, r.gl, r.gr), r.want) << r.mask;
  }

  // "phono needle on in pause".
  click_toggle(v.phono, true);
  EXPECT_EQ(output_settings.phono_needle_on, 1);
  click_toggle(v.phono, false);
  EXPECT_EQ(output_settings.phono_needle_on, 0);
  close_mixers();
}
