// The main window and its popup menu built in this process on a private
// Xvfb with the real Motif widgets: the widget tree, the drawing window's
// attributes and the whole command tree of the popup, read back from the
// widgets themselves.
#include <gtest/gtest.h>

#include <Xm/CascadeBG.h>
#include <Xm/CascadeB.h>
#include <Xm/MainW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <memory>
#include <string>

#include "app/apply_options.h"
#include "core/display_handles.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "views/spectrogram/popup_menu.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/screen.h"
#include "core/applied_options.h"

namespace {

// The Xvfb server the whole suite shares: SetUpTestSuite opens it and TearDownTestSuite drops it,
// so it sits at namespace scope where the static hooks can reach it.
std::unique_ptr<testkit::xvfb_server> server;

// Unparses only the text segments of a compound string. A null string gives "", and the buffer
// from XmStringUnparse is freed with XtFree once its text has been copied into the result.
std::string xm_text(XmString s) {
  if (s == nullptr) return "";
  char* text = static_cast<char*>(
      XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string result = text ? text : "";
  XtFree(text);
  return result;
}

// The label string read back is freed here once its text is taken, so callers get a plain
// std::string and hold nothing to free.
std::string label_of(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  std::string text = xm_text(s);
  XmStringFree(s);
  return text;
}

// Works like label_of for XmNacceleratorText. An entry with no accelerator reads as "", which
// describe_menu treats as no accelerator at all.
std::string accelerator_of(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNacceleratorText, &s, nullptr);
  std::string text = xm_text(s);
  XmStringFree(s);
  return text;
}

// Both the gadget and the widget cascade classes count, so the check holds whichever class the
// popup builds its cascades from.
bool is_cascade(Widget w) { return XmIsCascadeButtonGadget(w) || XmIsCascadeButton(w); }

// The menu as text: one line per managed entry, two blanks of indent per
// level, "-" for a separator, "[x] " or "[ ] " before a toggle, " >" after
// a cascade (its entries follow), the accelerator text after two blanks.
void describe_menu(Widget menu, int depth, std::string& out) {
  // The child list is only read here, never freed. Children come back in creation order, which is
  // the order the menu shows them.
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  // Two blanks per level: depth 2 gives four blanks, the indent of a transform size entry under
  // process > transform size.
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  for (Cardinal i = 0; i < count; ++i) {
    Widget c = children[i];
    // Unmanaged entries are left out, so an item that was built but not managed does not show. The
    // tear-off control is skipped by its name.
    if (!XtIsManaged(c) || std::string(XtName(c)) == "TearOffControl") continue;
    if (XmIsSeparatorGadget(c) || XmIsSeparator(c)) {
      out += indent + "-\n";
      continue;
    }
    std::string line = indent;
    // Only toggle gadgets get a "[x] " or "[ ] " mark. A toggle widget that is not a gadget would
    // be listed without one.
    if (XmIsToggleButtonGadget(c)) line += XmToggleButtonGadgetGetState(c) ? "[x] " : "[ ] ";
    line += label_of(c);
    // A cascade line ends in " >" and shows no accelerator. Its submenu's entries follow straight
    // after it at depth + 1, so the text reads depth-first in menu order.
    if (is_cascade(c)) {
      out += line + " >\n";
      Widget sub = nullptr;
      XtVaGetValues(c, XmNsubMenuId, &sub, nullptr);
      // A cascade with no submenu is listed on its own line.
      if (sub != nullptr) describe_menu(sub, depth + 1, out);
      continue;
    }
    std::string accel = accelerator_of(c);
    // Two blanks separate the label from the accelerator, e.g. "open file  Alt+O".
    if (!accel.empty()) line += "  " + accel;
    out += line + "\n";
  }
}

// The tree the popup must show with the start settings, paused, the
// accelerator modifier Alt and transform size 2048.
std::string expected_menu(bool with_stdout, bool with_measure_log) {
  // Builds the same format describe_menu writes, so the two strings can be compared whole. The two
  // flags add the entries the popup has only when stdout_on and options_applied.debug_measure were
  // set at build time.
  std::string t;
  auto add = [&](int depth, const std::string& line) {
    t += std::string(static_cast<size_t>(depth) * 2, ' ') + line + "\n";
  };
  auto radio = [&](int depth, const std::string& label, bool set) {
    add(depth, std::string(set ? "[x] " : "[ ] ") + label);
  };
  // While paused, the transport entry reads "Record" and carries the accelerator text "<Pause>".
  add(0, "Record  <Pause>");
  add(0, "-");
  add(0, "input >");
  for (const char* s : {"devices", "channel mapping", "color picker", "color aperture", "scroll control", "-",
                        "open file  Alt+O", "file info  Alt+I"})
    add(1, s);
  add(0, "output >");
  for (const char* s : {"devices", "play deck", "tone generator", "piano keys", "-", "select all  Alt+A"})
    add(1, s);
  // The paste stdout entry goes between select all and save selection as ....
  if (with_stdout) add(1, "paste stdout  Alt+|");
  for (const char* s : {"save selection as ...  Alt+S", "save file as ...", "-", "play selection  Alt+P",
                        "slow down  ,", "speed up  .", "flip direction  /"})
    add(1, s);
  add(0, "process >");
  add(1, "drift integrator");
  add(1, "equalization");
  add(1, "transform size >");
  // Ten transform sizes, from 128 to 65536 in powers of two; only 2048 is set.
  for (int n = 128; n <= 65536; n *= 2) radio(2, std::to_string(n), n == 2048);
  add(1, "windowing");
  add(0, "displays >");
  radio(1, "ruler  Alt+R", true);
  add(1, "spectrogram >");
  radio(2, "display", true);
  add(2, "-");
  add(2, "timebase scaling >");
  add(3, "zoom in  Alt+Up");
  add(3, "zoom out  Alt+Down");
  add(2, "zoom control");
  add(1, "spectrum >");
  radio(2, "display", true);
  add(2, "-");
  add(2, "draw type >");
  radio(3, "line", true);
  radio(3, "dots", false);
  radio(3, "bars", false);
  radio(2, "grid lines", true);
  add(1, "peak smoothing >");
  radio(2, "display", false);
  add(2, "-");
  add(2, "clear  Delete");
  add(2, "decay >");
  radio(3, "peak hold", false);
  // Thirteen decay rates, 1 to 4096 dB/s, each right-aligned to four characters: 8 becomes "   8
  // dB/s" and 4096 becomes "4096 dB/s". Only 8 is set.
  for (int db = 1; db <= 4096; db *= 2) {
    std::string v = std::to_string(db);
    radio(3, std::string(4 - v.size(), ' ') + v + " dB/s", db == 8);
  }
  add(2, "draw type >");
  radio(3, "line", true);
  radio(3, "dots", false);
  radio(3, "bars", false);
  add(1, "Hz scaling >");
  add(2, "zoom in  Alt+Left");
  add(2, "zoom out  Alt+Right");
  add(2, "-");
  // Seven Hz factors, 1X to 64X, with 1X set. The sensitivity test reads index 6 of hz_factors as
  // "64X".
  for (int f = 1; f <= 64; f *= 2) radio(2, std::to_string(f) + "X", f == 1);
  add(2, "-");
  add(2, "reduction >");
  radio(3, "pick minimum", false);
  radio(3, "pick maximum", true);
  radio(3, "min max pair", false);
  add(3, "-");
  radio(3, "average", false);
  radio(3, "summation", false);
  add(1, "-");
  add(1, "average");
  add(1, "histogram");
  add(1, "waveform");
  add(0, "measure >");
  add(1, "peaks >");
  for (const char* s : {"primary Hz", "primary dB", "primary PSD", "-", "secondary Hz", "secondary dB",
                        "secondary PSD", "-", "delta Hz", "delta dB", "delta PSD"})
    add(2, s);
  add(1, "fundamental >");
  for (const char* s : {"fundamental Hz", "fundamental dB", "fundamental PSD", "-", "auto drift rate",
                        "chromatic", "periodicity", "RPM"})
    add(2, s);
  add(1, "distortion >");
  for (const char* s : {"SNR", "THD", "SINAD", "ENOB", "SFDR"}) add(2, s);
  add(1, "power >");
  for (const char* s : {"full dB", "full PSD", "-", "select dB", "select PSD", "select noise ratio"}) add(2, s);
  add(1, "system >");
  for (const char* s : {"clips", "delta selected", "frequency range", "cursor time", "UTC time"}) add(2, s);
  // With the measure log on, the measure menu ends with a separator and a set "log to stderr"
  // toggle.
  if (with_measure_log) {
    add(1, "-");
    radio(1, "log to stderr", true);
  }
  add(0, "stats");
  add(0, "-");
  add(0, "about");
  add(0, "Quit");
  return t;
}

// Finds the entry labelled text among the managed children of menu.
Widget entry(Widget menu, const std::string& text) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (XtIsManaged(children[i]) && !XmIsSeparatorGadget(children[i]) &&
        std::string(XtName(children[i])) != "TearOffControl" && label_of(children[i]) == text)
      return children[i];
  return nullptr;
}

// A null cascade gives a null submenu, so lookups can be chained through entry() and a missing
// level shows up as null at the end of the chain.
Widget submenu(Widget cascade) {
  Widget sub = nullptr;
  if (cascade != nullptr) XtVaGetValues(cascade, XmNsubMenuId, &sub, nullptr);
  return sub;
}

class MainWindowGui : public ::testing::Test {
 protected:
  // Opens the program's toolkit on a fresh Xvfb, then sets the start state expected_menu assumes:
  // Mod1Mask (read back as Alt), paused, not recording, not playing. Backing store is asked for
  // here and checked later on the drawing window.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server));
    reset_display_settings();
    reset_engine_geometry();
    modifier_mask = Mod1Mask;
    paused = 1;
    recording = playing = 0;
    backing_store = 1;
  }
  static void TearDownTestSuite() { server.reset(); }
};

// Builds the popup with both flags off, then with both on, and checks each build whole.
TEST_F(MainWindowGui, popup_lists_every_command_in_order_with_its_state) {
  struct flag_case {
    int stdout_flag, measure_flag;
  } cases[] = {{0, 0}, {1, 1}};
  for (const auto& c : cases) {
    stdout_on = c.stdout_flag;
    options_applied.debug_measure = c.measure_flag;
    // Each case gets a fresh RowColumn parent. Destroying it at the end takes the popup with it,
    // so the next case builds from scratch.
    Widget parent = XtVaCreateManagedWidget("menu_parent", xmRowColumnWidgetClass, top_window, nullptr);
    Widget quit = spectro_build_popup_menu(parent);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit, spectro_popup_items.quit);
    EXPECT_EQ(label_of(quit), "Quit");
    std::string tree;
    describe_menu(spectro_popup_items.menu, 0, tree);
    EXPECT_EQ(tree, expected_menu(c.stdout_flag, c.measure_flag));
    // The paste stdout and measure log item pointers are set only when their flag was on at build
    // time.
    EXPECT_EQ(spectro_popup_items.paste_stdout != nullptr, c.stdout_flag != 0);
    EXPECT_EQ(spectro_popup_items.measure_log != nullptr, c.measure_flag != 0);
    EXPECT_EQ(measure_log_on, c.measure_flag);
    XtDestroyWidget(parent);
  }
  // Restores the flags so later tests build the default popup.
  stdout_on = 0;
  options_applied.debug_measure = 0;
}

TEST_F(MainWindowGui, popup_sensitivity_follows_the_run_mode_and_the_rules) {
  // Set before the build, so paste_stdout exists and can be checked. The popup is then built once,
  // and each mode only calls update_popup_mode_labels.
  stdout_on = 1;
  Widget parent = XtVaCreateManagedWidget("menu_parent", xmRowColumnWidgetClass, top_window, nullptr);
  spectro_build_popup_menu(parent);
  const auto& items = spectro_popup_items;
  struct mode_case {
    int paused, recording, playing;
    const char* transport;
    bool paused_items, play_items, timebase;
  } modes[] = {
      {1, 0, 0, "Record", true, false, true},
      {0, 1, 0, "Pause", false, false, false},
      {0, 0, 1, "Stop", false, true, true},
  };
  // Paused: "Record", file items and timebase on, play items off. Recording: "Pause", all of them
  // off. Playing: "Stop", play items and timebase on, file items off.
  for (const auto& m : modes) {
    paused = m.paused;
    recording = m.recording;
    playing = m.playing;
    update_popup_mode_labels();
    EXPECT_EQ(label_of(items.transport), m.transport);
    for (Widget w : {items.open_file, items.paste_stdout, items.save_selection, items.save_file})
      EXPECT_EQ(XtIsSensitive(w) != 0, m.paused_items) << label_of(w) << " " << m.transport;
    for (Widget w : {items.slow_down, items.speed_up, items.flip_direction})
      EXPECT_EQ(XtIsSensitive(w) != 0, m.play_items) << label_of(w) << " " << m.transport;
    // play selection is checked against the run flags themselves: it is sensitive when paused or
    // playing, never while recording.
    EXPECT_EQ(XtIsSensitive(items.play_selection) != 0, m.paused || m.playing) << m.transport;
    EXPECT_EQ(XtIsSensitive(items.timebase_scaling) != 0, m.timebase) << m.transport;
  }
  // The "bars" draw types are shown but never selectable; the reduction
  // choice needs more than one bin per column.
  Widget displays = submenu(entry(items.menu, "displays"));
  ASSERT_NE(displays, nullptr);
  for (const char* panel : {"spectrum", "peak smoothing"}) {
    Widget draw_type = submenu(entry(submenu(entry(displays, panel)), "draw type"));
    ASSERT_NE(draw_type, nullptr) << panel;
    Widget bars = entry(draw_type, "bars");
    ASSERT_NE(bars, nullptr) << panel;
    EXPECT_FALSE(XtIsSensitive(bars)) << panel;
  }
  // Insensitive at the start setting of 1X.
  EXPECT_FALSE(XtIsSensitive(items.reduction));
  for (int i = 0; i < hz_factor_count; ++i) ASSERT_NE(items.hz_factors[i], nullptr);
  EXPECT_EQ(label_of(items.hz_factors[6]), "64X");
  for (Widget w : items.reductions) ASSERT_NE(w, nullptr);
  // "summation" sits at index 4 even though the reduction menu has a separator before "average",
  // so the separator takes no slot in reductions.
  EXPECT_EQ(label_of(items.reductions[4]), "summation");
  XtDestroyWidget(parent);
  // Puts the run flags back to the state SetUpTestSuite set.
  paused = 1;
  recording = playing = 0;
  stdout_on = 0;
}

TEST_F(MainWindowGui, main_window_has_its_widget_tree_and_drawing_window) {
  // Returns 1 once the main window is built.
  ASSERT_EQ(spectro_create_main_window(top_window), 1);
  struct widget_case {
    const char* path;
    const char* parent;
    bool managed;
  } widgets[] = {
      {"*form w", "top_window", true},
      {"*form w.color_ramp", "form w", false},
      {"*form w.spectro_horizontal_scroll_bar", "form w", false},
      {"*form w.spectro_vertical_scroll_bar", "form w", false},
      {"*form w.bottom_corner_box", "form w", false},
      {"*form w.da form", "form w", true},
      {"*da form.drawing_area", "da form", true},
  };
  // Each widget is looked up by name under app_shell; "*" matches any chain of ancestors. The
  // color ramp, scroll bars and corner box are created but left unmanaged.
  for (const auto& c : widgets) {
    Widget w = XtNameToWidget(app_shell, c.path);
    ASSERT_NE(w, nullptr) << c.path;
    EXPECT_STREQ(XtName(XtParent(w)), c.parent) << c.path;
    EXPECT_EQ(XtIsManaged(w) != 0, c.managed) << c.path;
  }
  Widget vertical = XtNameToWidget(app_shell, "*spectro_vertical_scroll_bar");
  int maximum = 0;
  unsigned char direction = 0;
  Dimension width = 0;
  XtVaGetValues(vertical, XmNmaximum, &maximum, XmNprocessingDirection, &direction, XmNwidth, &width, nullptr);
  EXPECT_EQ(maximum, 32766);
  // XmMAX_ON_TOP puts the scroll bar's maximum value at its top end.
  EXPECT_EQ(direction, XmMAX_ON_TOP);
  EXPECT_EQ(width, 17);

  // The drawing window: black background, static bit gravity, the backing
  // store asked for; "drawing_area" is what the spectrogram draws on.
  Widget area = XtNameToWidget(app_shell, "*drawing_area");
  ASSERT_NE(area, nullptr);
  // spectro_drawable holds the window as a long, so the cast lets it compare with the drawing
  // area's X window.
  EXPECT_EQ(spectro_window.spectro_drawable, static_cast<long>(XtWindow(area)));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(the_display, XtWindow(area), &a));
  EXPECT_EQ(a.bit_gravity, StaticGravity);
  // In X terms, 1 is WhenMapped, the value the suite stored in backing_store.
  EXPECT_EQ(a.backing_store, 1);
  EXPECT_EQ(spectro_window.ramp_window, 0u);  // the ramp is realised by the panel layout later

  // The popup hangs on the drawing area; the shell carries the icon.
  ASSERT_NE(spectro_popup_items.menu, nullptr);
  // The menu's parent is its menu shell, and the shell's parent is the drawing area.
  EXPECT_EQ(XtParent(XtParent(spectro_popup_items.menu)), area);
  EXPECT_EQ(spectro_window.quit_item, spectro_popup_items.quit);
  Pixmap icon = 0;
  XtVaGetValues(app_shell, XmNiconPixmap, &icon, nullptr);
  EXPECT_NE(icon, 0u);
  // The fonts are there, so are the four cursors.
  for (Cursor c : {spectro_window.busy_cursor, spectro_window.crosshair_cursor, spectro_window.divider_cursor,
                   spectro_window.invisible_cursor})
    EXPECT_NE(c, 0u);

  // "-root" mode: the root window becomes the drawing window with the
  // same attributes.
  spectro_attach_root_window();
  // After the attach, the drawable is the root window; only its bit gravity is checked again.
  EXPECT_EQ(spectro_window.spectro_drawable, static_cast<long>(root_window));
  ASSERT_TRUE(XGetWindowAttributes(the_display, root_window, &a));
  EXPECT_EQ(a.bit_gravity, StaticGravity);
}

}  // namespace
