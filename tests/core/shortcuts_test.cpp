/*
 * Drives the shortcut key dispatcher through a table of recording actions. Each action appends its
 * name to the global calls list, and the start and toggle actions also change the run mode, so a
 * test can check which commands a key reached, in what order, and the mode left behind. The
 * fixture installs these actions, the Alt accelerator and space-bar mode 0 before each test.
 * Afterwards it restores the default table, a zero busy depth and the same settings. Other tests
 * cover the accelerator label, modifier classification, the bounded busy queue and scroll-bar
 * event translation.
 */
#include <gtest/gtest.h>

#include "core/shortcuts.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "views/sound/play_deck_widgets.h"
#include "views/sound/tone_window_entries.h"
#include "app/shortcut_actions.h"
#include "core/shortcut_events.h"
#include "core/run_mode.h"

namespace {

// Shared by every lambda in the table. It is cleared in SetUp and before each case, so it holds
// only the calls made for one key.
std::vector<std::string> calls;
int piano_takes = 0;  // 1: the piano keys use every key

void rec(const char* what) { calls.emplace_back(what); }

shortcut_actions recording_actions() {
  shortcut_actions a{};
  a.paste_selection_to_stdout = [] { rec("paste"); };
  a.select_all = [] { rec("select_all"); };
  a.open_file_info_window = [] { rec("info"); };
  a.open_file_open_dialog = [] { rec("open"); };
  a.start_play = [] {
    rec("play");
    set_run_mode_play();
  };
  a.open_file_save_selection = [] { rec("save"); };
  a.change_play_speed = [](int faster) { rec(faster ? "faster" : "slower"); };
  a.toggle_play_direction = [] { rec("direction"); };
  a.toggle_record_pause = [] {
    // Record and play go to pause, pause goes to record.
    rec("toggle");
    if (run_mode == run_mode_pause)
      set_run_mode_record();
    else
      set_run_mode_pause();
  };
  // Returning 1 means the piano declined the key, and the dispatcher then tries the selection
  // memories. Returning 0 means the piano took it. piano_takes switches between the two.
  a.piano_key_char = [](KeySym k, int press) {
    rec(press ? "piano_press" : "piano_release");
    (void)k;
    return piano_takes ? 0 : 1;
  };
  // Reached only for keys the dispatcher treats as memory keys (XK_q never gets here). It records
  // the keysym and returns 0.
  a.selection_slot_key = [](KeySym k, int) {
    calls.push_back("slot " + std::to_string(k));
    return 0;
  };
  a.use_selection_slot = [](int n, int) { calls.push_back("use " + std::to_string(n)); };
  // Always slot 5, which space-bar mode 3 passes on as "use 5".
  a.current_selection_slot = [] { return 5; };
  return a;
}

class Shortcuts : public ::testing::Test {
 protected:
  // Pause is the starting mode, so start_play and toggle_record_pause begin from a known run mode.
  void SetUp() override {
    calls.clear();
    piano_takes = 0;
    modifier_mask = Mod1Mask;
    spacebar_mode = 0;
    shortcut_action_table = recording_actions();
    set_run_mode_pause();
  }
  void TearDown() override {
    // Leaving until the depth reaches zero keeps a test that stops early from leaving the next one
    // busy.
    shortcut_action_table = default_shortcut_actions();
    while (busy_depth() > 0) busy_leave();
    modifier_mask = Mod1Mask;
    spacebar_mode = 0;
  }
};

TEST_F(Shortcuts, AcceleratorLabelFollowsTheModifier) {
  // Shift alone and no modifier are not valid accelerators, and both are labelled "Err".
  struct { int mask; const char* text; } cases[] = {
      {ControlMask, "Ctrl+O"}, {Mod1Mask, "Alt+O"}, {Mod4Mask, "Meta+O"}, {ShiftMask, "Err+O"}, {0, "Err+O"}};
  for (auto& c : cases) {
    modifier_mask = c.mask;
    EXPECT_STREQ(accelerator_label("O"), c.text) << c.mask;
  }
  // Very long key texts are cut, never overrun the buffer.
  std::string long_key(500, 'k');
  // Only the bound is checked: a 500-character key text yields a label under 100 characters.
  EXPECT_LT(std::string(accelerator_label(long_key.c_str())).size(), 100u);
}

TEST_F(Shortcuts, ClassifiesModifierCombinations) {
  // Expected codes: 0 for plain, 1 for Shift only, 2 for the accelerator only, 3 for the
  // accelerator with Shift, and -1 for any other combination.
  struct { int accel; unsigned state; int expected; } cases[] = {
      {Mod1Mask, 0, 0},
      {Mod1Mask, ShiftMask, 1},
      {Mod1Mask, Mod1Mask, 2},
      {Mod1Mask, Mod1Mask | ShiftMask, 3},
      {Mod1Mask, ControlMask | ShiftMask, -1},
      {Mod1Mask, ControlMask, -1},
      {ControlMask, ControlMask | ShiftMask, 3},
      {Mod4Mask, Mod4Mask | Mod1Mask, -1},
      // Lock, Mod2 (NumLock) and button bits do not count.
      {Mod1Mask, Mod1Mask | LockMask | Mod2Mask | Button1Mask, 2},
      {Mod1Mask, LockMask, 0},
  };
  for (auto& c : cases) {
    modifier_mask = c.accel;
    EXPECT_EQ(classify_modifiers(c.state), c.expected) << c.accel << " " << c.state;
  }
}

TEST_F(Shortcuts, SharedKeyTableReachesItsCommands) {
  struct { unsigned state; KeySym key; const char* call; } used[] = {
      {Mod1Mask, XK_backslash, "paste"}, {Mod1Mask, XK_bar, "paste"},
      {Mod1Mask, XK_a, "select_all"},    {Mod1Mask, XK_i, "info"},
      {Mod1Mask, XK_o, "open"},          {Mod1Mask, XK_p, "play"},
      {Mod1Mask, XK_s, "save"},          {Mod1Mask | ShiftMask, XK_s, "save"},
      {0, XK_comma, "slower"},           {0, XK_less, "slower"},
      {0, XK_period, "faster"},          {ShiftMask, XK_greater, "faster"},
      {0, XK_slash, "direction"},        {0, XK_backslash, "direction"},
      {0, XK_Pause, "toggle"},           {0, XK_F21, "toggle"},
  };
  for (auto& c : used) {
    calls.clear();
    set_run_mode_pause();
    // A return of 0 means the key was handled. Resetting to pause before each case gives the
    // toggle a fixed starting mode.
    EXPECT_EQ(handle_shortcut_key(c.state, c.key, 1, 1), 0) << c.call;
    ASSERT_EQ(calls.size(), 1u) << c.call;
    EXPECT_EQ(calls[0], c.call);
  }
  calls.clear();
  EXPECT_NE(handle_shortcut_key(Mod1Mask, XK_z, 1, 1), 0);  // accelerator, unknown key
  EXPECT_TRUE(calls.empty());
}

TEST_F(Shortcuts, OtherKeysGoToPianoThenSelectionMemories) {
  // Piano declines: F3 recalls a memory; vendor F11/F12 keysyms too.
  for (KeySym k : {KeySym(XK_F3), KeySym(0x1005FF10), KeySym(0x1005FF11)}) {
    calls.clear();
    EXPECT_EQ(handle_shortcut_key(0, k, 1, 1), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "piano_press");
    EXPECT_EQ(calls[1], "slot " + std::to_string(k));
  }
  calls.clear();
  // With both trailing arguments 0, neither the piano nor the memories are asked, and the key is
  // not handled.
  EXPECT_NE(handle_shortcut_key(0, XK_F3, 0, 0), 0);  // both flags off
  EXPECT_TRUE(calls.empty());
  calls.clear();
  EXPECT_NE(handle_shortcut_key(0, XK_q, 1, 1), 0);  // not a memory key
  EXPECT_EQ(calls, std::vector<std::string>{"piano_press"});
  piano_takes = 1;
  calls.clear();
  EXPECT_EQ(handle_shortcut_key(0, XK_F3, 1, 1), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"piano_press"});
}

TEST_F(Shortcuts, SpaceBarModes) {
  // Per the table: modes 0 and 7 ignore the space bar. Mode 1 pauses play or record. Mode 2
  // toggles between pause and record. Mode 3 toggles twice from play, toggles then plays from
  // record, toggles once from pause, and then uses the current slot. Mode 4 pauses play, goes from
  // record through pause to play, and plays from pause.
  struct {
    int mode, start;
    std::vector<std::string> calls;
    int end;
  } cases[] = {
      {0, run_mode_play, {}, run_mode_play},
      {0, run_mode_record, {}, run_mode_record},
      {7, run_mode_record, {}, run_mode_record},
      {1, run_mode_play, {"toggle"}, run_mode_pause},
      {1, run_mode_record, {"toggle"}, run_mode_pause},
      {1, run_mode_pause, {}, run_mode_pause},
      {2, run_mode_pause, {"toggle"}, run_mode_record},
      {2, run_mode_record, {"toggle"}, run_mode_pause},
      {3, run_mode_play, {"toggle", "toggle", "use 5"}, run_mode_record},
      {3, run_mode_record, {"toggle", "play", "use 5"}, run_mode_play},
      {3, run_mode_pause, {"toggle", "use 5"}, run_mode_record},
      {4, run_mode_play, {"toggle"}, run_mode_pause},
      {4, run_mode_record, {"toggle", "play"}, run_mode_play},
      {4, run_mode_pause, {"play"}, run_mode_play},
  };
  for (auto& c : cases) {
    calls.clear();
    spacebar_mode = c.mode;
    // The start mode is set directly rather than through the actions, so only the space bar's own
    // calls are recorded.
    if (c.start == run_mode_play) set_run_mode_play();
    else if (c.start == run_mode_record) set_run_mode_record();
    else set_run_mode_pause();
    EXPECT_EQ(handle_shortcut_key(0, XK_space, 1, 1), 0);
    EXPECT_EQ(calls, c.calls) << "mode " << c.mode << " from " << c.start;
    EXPECT_EQ(run_mode, c.end) << "mode " << c.mode << " from " << c.start;
  }
}

TEST_F(Shortcuts, CommandsWaitWhileBusyAndRunOnceInOrder) {
  busy_enter();
  busy_enter();
  EXPECT_EQ(busy_depth(), 2);
  handle_shortcut_key(0, XK_comma, 1, 1);
  handle_shortcut_key(Mod1Mask, XK_o, 1, 1);
  handle_shortcut_key(0, XK_comma, 1, 1);  // a repeat while waiting is dropped
  EXPECT_TRUE(calls.empty());
  busy_leave();
  EXPECT_TRUE(calls.empty());
  busy_leave();
  // Commands wait until the nested depth returns to zero, then run once each in arrival order; the
  // repeated comma was dropped as a duplicate.
  EXPECT_EQ(calls, (std::vector<std::string>{"slower", "open"}));
  EXPECT_EQ(busy_depth(), 0);
  busy_leave();  // an unmatched leave does not go negative
  EXPECT_EQ(busy_depth(), 0);
  {
    // busy_scope enters on construction and leaves on destruction.
    busy_scope scope;
    EXPECT_EQ(busy_depth(), 1);
  }
  EXPECT_EQ(busy_depth(), 0);
}

TEST_F(Shortcuts, WaitingQueueIsBounded) {
  // Static so the captureless lambda, which must convert to a plain function pointer, can reach
  // it.
  static int runs = 0;
  runs = 0;
  busy_enter();
  // 40 distinct requests: only the first 16 wait, the rest are dropped.
  for (intptr_t i = 0; i < 40; ++i) run_when_not_busy([](void*) { ++runs; }, reinterpret_cast<void*>(i));
  // Each request carried a different pointer, so none was a duplicate; only the bound limited
  // them, and the 16 kept run at this leave.
  busy_leave();
  EXPECT_EQ(runs, 16);
}

TEST_F(Shortcuts, ScrollBarEventsBecomeDrawingAreaEvents) {
  struct {
    int type, axis, ruler;
    unsigned state;
    int x, y;
    // Per the table: a plain release on axis 38 moves x to the area's width (640), and a plain
    // motion on axis 39 moves y to its height (480). With ruler 1 the other coordinate becomes 77,
    // otherwise it keeps the event's value. Events with a button held keep their coordinates and
    // return 1, and a press is left as it is and returns 0.
    int result, rx, ry;
  } cases[] = {
      {ButtonRelease, 38, 1, 0, 5, 100, 0, 640, 77},
      {ButtonRelease, 38, 0, 0, 5, 100, 0, 640, 100},
      {MotionNotify, 39, 1, 0, 100, 5, 0, 77, 480},
      {MotionNotify, 39, 0, 0, 100, 5, 0, 100, 480},
      {MotionNotify, 38, 1, Button1Mask, 5, 100, 1, 5, 100},
      {ButtonRelease, 39, 1, Button2Mask, 5, 100, 1, 5, 100},
      {ButtonPress, 38, 1, 0, 5, 100, 0, 5, 100},
  };
  for (auto& c : cases) {
    XEvent e{};
    e.type = c.type;
    // Motion and button events keep x, y and state in different union members, so each kind is
    // written and read through its own.
    if (c.type == MotionNotify) {
      e.xmotion.x = c.x, e.xmotion.y = c.y, e.xmotion.state = c.state;
    } else {
      e.xbutton.x = c.x, e.xbutton.y = c.y, e.xbutton.state = c.state;
    }
    EXPECT_EQ(scroll_bar_event_to_area(c.axis, &e, 640, 480, c.ruler), c.result);
    int x = c.type == MotionNotify ? e.xmotion.x : e.xbutton.x;
    int y = c.type == MotionNotify ? e.xmotion.y : e.xbutton.y;
    EXPECT_EQ(x, c.rx);
    EXPECT_EQ(y, c.ry);
  }
}

TEST_F(Shortcuts, PumpWithoutToolkitDoesNothing) {
  // Before the toolkit opens (or in headless tools) the pump is a no-op.
  EXPECT_EQ(process_pending_events(0), 0);
}

}  // namespace
