// The widget layer driven on a real X server: the test process itself is a
// small Motif program on a private Xvfb, driven from outside with xdotool.
#include <gtest/gtest.h>

#include <Xm/DrawingA.h>
#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/Scale.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/Form.h>
#include <Xm/MainW.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "views/sound/play_deck_widgets.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "views/spectrogram/error_dialog_widgets.h"
#include "core/pixmaps.h"
#include "app/settings_file.h"
#include "core/shells.h"
#include "app/shortcut_actions.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/x_errors.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/screen.h"
#include "core/settings_paths.h"

namespace {

using namespace std::chrono_literals;

// The private Xvfb holding the display for the whole suite; it is released in TearDownTestSuite.
std::unique_ptr<testkit::xvfb_server> server;
// Log filled by the test callbacks; SetUp clears it so each test sees only its own entries.
std::vector<std::string> actions;

// Pumps our own events while waiting for a condition.
bool pump_until(const std::function<bool()>& condition) {
  // Before each poll of the condition, our own queued events are handled, so callbacks the
  // condition waits on can actually run.
  return testkit::wait_until([&] {
    process_pending_events(0);
    return condition();
  });
}

// Reads the label as plain text; a null result becomes an empty string, and both the unparsed text
// and the fetched XmString are freed.
std::string label_text(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string result = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return result;
}

// Syncs the test kit's own connection first so the server has handled earlier requests, then
// requires a realized window in the viewable state.
bool shell_viewable(Widget shell) {
  Display* d = server->connection();
  testkit::sync(d);
  return XtWindow(shell) && testkit::window_viewable(d, XtWindow(shell));
}

// Clicks at the middle of a widget (gadget or widget) through the server.
bool click_widget(Widget w) {
  // Translates the widget's centre to root coordinates, then moves the real pointer there and
  // clicks button 1 through xdotool.
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  Position x = 0, y = 0;
  XtTranslateCoords(w, static_cast<Position>(width / 2), static_cast<Position>(height / 2), &x, &y);
  return testkit::xdotool(server->display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

class WidgetsGui : public ::testing::Test {
 protected:
  // Session "lab" with title names makes window titles end in " (lab)", which the tests match.
  static void SetUpTestSuite() {
    session.session_name = "lab";
    session.session_title_name = true;
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
  }
  // Destroying the server ends the shared display after the last test.
  static void TearDownTestSuite() { server.reset(); }
  void SetUp() override {
    // Every test needs the program's display opened by SetUpTestSuite.
    ASSERT_NE(the_display, nullptr);
    actions.clear();
  }
};

TEST_F(WidgetsGui, ErrorDialogShowsItsTextAndClosesWithOk) {
  // Without a window manager WM_DELETE_WINDOW is interned by the toolkit
  // already, so the close handler is in place.
  error("empty, no data in", "/tmp/x.wav");
  // error() builds the dialog and records it in the shell table under shell_error_dialog.
  Widget dialog = error_dialog_widget();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(shell_table[shell_error_dialog], dialog);
  Widget shell = XtParent(dialog);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));

  Display* d = server->connection();
  // The test kit's separate connection finds the window by its title, which carries the session
  // suffix.
  Window w = testkit::wait_for_window(d, {"^error message \\(lab\\)$", "", true});
  EXPECT_EQ(w, XtWindow(shell));
  Widget message = XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL);
  EXPECT_EQ(label_text(message), "empty, no data in /tmp/x.wav");
  // The dialog's only button is its cancel button relabelled "OK"; the real OK and help buttons
  // stay unmanaged.
  Widget ok = XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON);
  EXPECT_EQ(label_text(ok), "OK");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));
  // Border, title and window menu only; modal for the whole program.
  auto hints = testkit::get_property(d, XtWindow(shell), "_MOTIF_WM_HINTS");
  ASSERT_TRUE(hints.has_value());
  ASSERT_GE(hints->items.size(), 4u);
  EXPECT_EQ(hints->items[2], 26);
  EXPECT_EQ(hints->items[3], 3);  // full application modal
  // The window carries its icon and answers the window manager's close.
  Pixmap icon = 0;
  XtVaGetValues(shell, XmNiconPixmap, &icon, nullptr);
  EXPECT_NE(icon, 0u);

  // A second error reuses the one dialog with the new text, no trailing blank.
  error("second problem", nullptr);
  EXPECT_EQ(error_dialog_widget(), dialog);
  EXPECT_EQ(label_text(message), "second problem");
  // Still exactly one error window after the second call.
  EXPECT_EQ(testkit::find_windows(d, {"^error message", "", true}).size(), 1u);

  // A real pointer click on OK must pop the shell down.
  ASSERT_TRUE(click_widget(ok));
  EXPECT_TRUE(pump_until([&] { return !shell_viewable(shell); }));

  // Shown again, then closed the window manager's way.
  error("third", "detail");
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  EXPECT_EQ(label_text(message), "third detail");
  ASSERT_TRUE(testkit::supports_wm_delete(d, XtWindow(shell)));
  ASSERT_TRUE(testkit::send_wm_delete(d, XtWindow(shell)));
  EXPECT_TRUE(pump_until([&] { return !shell_viewable(shell); }));
  // After the close request the window still exists, only hidden, so the next error() can reuse
  // it.
  EXPECT_TRUE(testkit::window_exists(d, XtWindow(shell)));  // popped down, not destroyed
}

// Stands in for both the key handler's close action and the window manager close handler, so
// either path logs "close".
void close_cb(Widget, XtPointer, XtPointer) { actions.emplace_back("close"); }

TEST_F(WidgetsGui, ShortcutKeysReachTheirActions) {
  // Starts from an empty table so only the four actions set below can log anything.
  shortcut_action_table = shortcut_actions{};
  shortcut_action_table.open_file_open_dialog = [] { actions.emplace_back("open"); };
  shortcut_action_table.change_play_speed = [](int faster) { actions.emplace_back(faster ? "faster" : "slower"); };
  shortcut_action_table.toggle_record_pause = [] { actions.emplace_back("toggle"); };
  // Turns the function keysym into a slot number, e.g. XK_F3 - XK_F1 + 1 = 3.
  shortcut_action_table.selection_slot_key = [](KeySym k, int) {
    actions.emplace_back("slot " + std::to_string(k - XK_F1 + 1));
    return 0;
  };

  Widget shell = create_shell("keys", fixed_window_decorations, 0, 10, 10);
  Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, shell, XmNwidth, 120,
                                        XmNheight, 80, nullptr);
  // close_cb is given to the key handler as the close action, reached by alt+w or ctrl+w below.
  add_key_handler(area, close_cb);
  XtRealizeWidget(shell);
  set_wm_close_handler(shell, close_cb, nullptr);
  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  // The fixed size is expected to match the drawing area's 80 pixel height.
  EXPECT_EQ(fix_shell_size(shell), 80);

  // Each case sets the accelerator modifier, sends the xdotool key spec, and names the one action
  // expected, or nullptr for none.
  struct { int mask; const char* keys; const char* action; } cases[] = {
      {Mod1Mask, "alt+o", "open"},    {Mod1Mask, "comma", "slower"},
      {Mod1Mask, "shift+period", "faster"}, {Mod1Mask, "Pause", "toggle"},
      {Mod1Mask, "F3", "slot 3"},     {Mod1Mask, "alt+w", "close"},
      {ControlMask, "ctrl+o", "open"}, {ControlMask, "ctrl+w", "close"},
      {ControlMask, "alt+o", nullptr},  // not the accelerator any more: a plain key
  };
  for (auto& c : cases) {
    // modifier_mask chooses which modifier the key handler treats as the accelerator.
    modifier_mask = c.mask;
    actions.clear();
    ASSERT_TRUE(testkit::key(server->display(), XtWindow(area), c.keys)) << c.keys;
    if (c.action) {
      // Waits for the first logged action, then requires that exactly one arrived.
      EXPECT_TRUE(pump_until([&] { return !actions.empty(); })) << c.keys;
      EXPECT_EQ(actions, std::vector<std::string>{c.action}) << c.keys;
    } else {
      // Send a known key after it: once that arrived, the first did nothing.
      ASSERT_TRUE(testkit::key(server->display(), XtWindow(area), "comma"));
      EXPECT_TRUE(pump_until([&] { return !actions.empty(); }));
      EXPECT_EQ(actions, std::vector<std::string>{"slower"}) << c.keys;
    }
  }

  // The menu entries' accelerator texts follow the modifier.
  Widget menu = XmCreatePulldownMenu(top_window, const_cast<char*>("m"), nullptr, 0);
  modifier_mask = ControlMask;
  // With ControlMask in force, the accelerator text for "O" reads "Ctrl+O".
  Widget entry = menu_pb_accel("open file", menu, noop_cb, nullptr, entry_kind::push_button, accelerator_label("O"));
  XmString s = nullptr;
  XtVaGetValues(entry, XmNacceleratorText, &s, nullptr);
  char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_STREQ(text, "Ctrl+O");
  XtFree(text);
  XmStringFree(s);
  // An entry kind outside the enum gives no widget.
  EXPECT_EQ(menu_pb("bad", menu, noop_cb, nullptr, static_cast<entry_kind>(7)), nullptr);

  // Restores Alt and the default actions so later tests see the normal shortcuts.
  modifier_mask = Mod1Mask;
  shortcut_action_table = default_shortcut_actions();
  XtPopdown(shell);
}

TEST_F(WidgetsGui, RefusedPixmapIsReportedNotFatal) {
  // Xlib keeps one handler per process; the test kit's own connection may
  // have put its tolerant one in place.
  install_x_error_handler();
  // Counted before the test so only errors caused here are compared.
  unsigned long errors_before = x_error_count();
  // The server refuses a depth it does not have: BadValue, caught.
  const int depth = app_depth;
  // An unsupported depth makes pixmap creation return 0, and the icon built on it fails as well,
  // without ending the program.
  app_depth = 7;
  EXPECT_EQ(create_pixmap(48, 48), 0u);
  EXPECT_EQ(make_window_icon(nullptr, 1, nullptr), 0u);
  app_depth = depth;
  // A zero width fails in the checked path, which reports failure as 0.
  EXPECT_EQ(checked_create_pixmap(the_display, root_window, 0, 10, depth), 0u);
  EXPECT_EQ(x_error_count(), errors_before);  // checked requests do not reach the handler
  // An unchecked bad request is counted and printed, and the program goes on.
  testing::internal::CaptureStderr();
  // Freeing an id that names no pixmap makes the server send an error; XSync waits for it, so the
  // handler has printed before stderr is read.
  XFreePixmap(the_display, 0x1234567);
  XSync(the_display, False);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(x_error_count(), errors_before + 1);
  EXPECT_NE(err.find("X error: "), std::string::npos);
  // The connection stays usable after the reported error.
  Pixmap p = create_pixmap(48, 48);
  EXPECT_NE(p, 0u);
  if (p) XFreePixmap(the_display, p);
}

// Icon drawing callback; it ignores its second drawable and draws the error glyph into the pixmap.
void glyph(Drawable pixmap, Drawable) { draw_error_glyph(pixmap, 0); }

TEST_F(WidgetsGui, IconsShareMasksAndUseTheSchemeColours) {
  Widget a = create_shell("icon_a", 1, 0, -1, -1);
  Widget b = create_shell("icon_b", 1, 0, -1, -1);
  Widget c = create_shell("icon_c", 1, 0, -1, -1);
  // Icons of the same kind, here 2, are expected to share one mask, and kind 3 to get another.
  Pixmap pa = make_window_icon(a, 2, nullptr);
  Pixmap pb = make_window_icon(b, 2, nullptr);
  Pixmap pc = make_window_icon(c, 3, glyph);
  ASSERT_NE(pa, 0u);
  ASSERT_NE(pb, 0u);
  ASSERT_NE(pc, 0u);
  Pixmap ma = 0, mb = 0, mc = 0;
  XtVaGetValues(a, XmNiconMask, &ma, nullptr);
  XtVaGetValues(b, XmNiconMask, &mb, nullptr);
  XtVaGetValues(c, XmNiconMask, &mc, nullptr);
  EXPECT_EQ(ma, mb);
  EXPECT_NE(ma, mc);
  // Square mask: notched corners transparent, the middle opaque.
  XImage* m = XGetImage(the_display, ma, 0, 0, icon_size, icon_size, 1, XYPixmap);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(XGetPixel(m, 0, 0), 0u);
  EXPECT_EQ(XGetPixel(m, 47, 47), 0u);
  EXPECT_EQ(XGetPixel(m, 24, 24), 1u);
  // (10, 0) lies on the top edge away from the corner, so only the corners are cut out.
  EXPECT_EQ(XGetPixel(m, 10, 0), 1u);
  XDestroyImage(m);
  // The "lab" session with title names colours icons by scheme 8 ('l' = 108):
  // the round icon's glyph is drawn in its primary colour 0xff00, 0x9900, 0x0000.
  XImage* img = XGetImage(the_display, pc, 0, 0, icon_size, icon_size, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  XColor col{};
  col.pixel = XGetPixel(img, 24, 20);
  XQueryColor(the_display, app_colormap, &col);
  // XColor channels are 16 bits, so the high byte is compared with the 8-bit colour value.
  EXPECT_EQ(col.red >> 8, 0xff);
  EXPECT_EQ(col.green >> 8, 0x99);
  EXPECT_EQ(col.blue >> 8, 0x00);
  col.pixel = XGetPixel(img, 24, 24 - 22);  // the ring: secondary 0x6600, 0xcc00, 0
  XQueryColor(the_display, app_colormap, &col);
  EXPECT_EQ(col.green >> 8, 0xcc);
  XDestroyImage(img);
  // Without a shell the mask is folded into the picture: transparent corners
  // turn black, the glyph stays.
  Pixmap loose = make_window_icon(nullptr, 2, glyph);
  ASSERT_NE(loose, 0u);
  img = XGetImage(the_display, loose, 0, 0, icon_size, icon_size, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  // Only the low 24 bits of the pixel are compared, leaving out any bits the visual keeps above
  // RGB.
  EXPECT_EQ(XGetPixel(img, 0, 0) & 0xffffff, 0u);
  EXPECT_EQ(XGetPixel(img, 47, 47) & 0xffffff, 0u);
  col.pixel = XGetPixel(img, 24, 20);
  XQueryColor(the_display, app_colormap, &col);
  EXPECT_EQ(col.red >> 8, 0xff);
  EXPECT_EQ(col.green >> 8, 0x99);
  XDestroyImage(img);
}

// Per-callback run counts, reset at the start of the test.
int timer_runs[2];
// Each callback calls forget_shared_timeout when it fires, before counting its run.
void timer_first(XtPointer, XtIntervalId*) { forget_shared_timeout(); ++timer_runs[0]; }
void timer_second(XtPointer, XtIntervalId*) { forget_shared_timeout(); ++timer_runs[1]; }

TEST_F(WidgetsGui, SharedTimeoutRunsOnlyTheFirstRequest) {
  timer_runs[0] = timer_runs[1] = 0;
  // A first request while none is pending gives a real timer id.
  XtIntervalId first = add_shared_timeout(timer_first, nullptr);
  EXPECT_NE(first, 0u);
  // A second request while one is pending returns the same id, and its own callback is dropped.
  EXPECT_EQ(add_shared_timeout(timer_second, nullptr), first);
  ASSERT_TRUE(pump_until([] { return timer_runs[0] == 1; }));
  // A later sentinel timer: once it ran, the dropped request had its chance.
  static bool sentinel = false;
  sentinel = false;
  // Runs 120 ms later, well after the shared timer, and marks when the dropped callback would have
  // had time.
  XtAppAddTimeOut(app_context, 120, [](XtPointer, XtIntervalId*) { sentinel = true; }, nullptr);
  ASSERT_TRUE(pump_until([] { return sentinel; }));
  EXPECT_EQ(timer_runs[1], 0);
  // Removal of a pending one: it never runs.
  add_shared_timeout(timer_second, nullptr);
  // Cancels the pending request before it fires, so timer_second still never runs.
  remove_shared_timeout();
  sentinel = false;
  XtAppAddTimeOut(app_context, 120, [](XtPointer, XtIntervalId*) { sentinel = true; }, nullptr);
  ASSERT_TRUE(pump_until([] { return sentinel; }));
  EXPECT_EQ(timer_runs[1], 0);
  remove_shared_timeout();  // nothing pending: nothing happens
}

int pings = 0;
int busy_seen = 0;
// Counts only ClientMessage events, and separately those that arrive while busy_depth is above
// zero.
void ping_handler(Widget, XtPointer, XEvent* e, Boolean*) {
  if (e->type == ClientMessage) {
    ++pings;
    if (busy_depth() > 0) ++busy_seen;
  }
}

TEST_F(WidgetsGui, EventPumpIsBoundedAndRaisesTheBusyDepth) {
  Widget shell = create_shell("pump", 1, 0, 0, 0);
  Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, shell, XmNwidth, 20,
                                        XmNheight, 20, nullptr);
  // ClientMessage is a non-maskable event, so the handler is registered with NoEventMask and the
  // non-maskable flag set.
  XtAddEventHandler(area, NoEventMask, True, ping_handler, nullptr);
  XtRealizeWidget(shell);
  pings = busy_seen = 0;
  // Queues 1000 client messages to the area through the server.
  for (int i = 0; i < 1000; ++i) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = XtWindow(area);
    e.xclient.message_type = x_ping_atom;
    e.xclient.format = 32;
    XSendEvent(the_display, XtWindow(area), False, NoEventMask, &e);
  }
  // One pump call stops early and returns nonzero while events still wait; the test expects it to
  // handle at most 350 of the 1000.
  EXPECT_NE(process_pending_events(0), 0);  // more than 350 were waiting
  EXPECT_LE(pings, 350);
  EXPECT_GT(pings, 0);
  // Every ping seen inside the pump saw the busy depth raised, and the depth drops back to 0
  // afterwards.
  EXPECT_EQ(busy_seen, pings);
  EXPECT_EQ(busy_depth(), 0);
  // Further pumping eventually delivers all 1000.
  ASSERT_TRUE(pump_until([] { return pings == 1000; }));
  EXPECT_EQ(pings, 1000);
}

TEST_F(WidgetsGui, WaitForEventGivesUpAndFindsIt) {
  // A bare window outside Xt, selected for StructureNotify so a MapNotify reaches
  // wait_for_window_event.
  Window w = XCreateSimpleWindow(the_display, root_window, 0, 0, 30, 30, 0, 0, 0);
  XSelectInput(the_display, w, StructureNotifyMask);
  XEvent e;
  // Before the map there is no event, so the 50 ms wait gives up and returns false.
  EXPECT_FALSE(wait_for_window_event(the_display, w, MapNotify, &e, 50));
  XMapWindow(the_display, w);
  EXPECT_TRUE(wait_for_window_event(the_display, w, MapNotify, &e, 5000));
  EXPECT_EQ(e.xmap.window, w);
  XDestroyWindow(the_display, w);
  // Syncs so the window is destroyed before the next test.
  XSync(the_display, False);
}

void panel_cb(Widget, XtPointer, XtPointer) {}

TEST_F(WidgetsGui, PopDownPanelRestoresBothHeights) {
  Widget shell = create_shell("panel", fixed_window_decorations, 1, 0, 0);
  Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, shell, nullptr);
  create_label_at("always here", rc, 0, 0);
  pop_down_panel panel;
  Widget inner = create_pop_down_panel(&panel, rc, panel_cb, 100, 4);
  // Four labels placed inside the panel are what make its open height larger than its closed one.
  for (int i = 0; i < 4; ++i) create_label_at("panel line", inner, 0, 0);
  XtRealizeWidget(shell);
  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  fix_shell_size(shell);
  // The closed height is recorded only after the shell is mapped and its size fixed.
  init_pop_down_panel(&panel, shell);
  Dimension closed = panel.closed_height;
  ASSERT_GT(closed, 0);
  auto height = [&] {
    Dimension h = 0;
    XtVaGetValues(shell, XmNheight, &h, nullptr);
    return h;
  };
  // toggle returns 1 when it opens the panel and 0 when it closes it; the shell height follows
  // each state.
  EXPECT_EQ(toggle_pop_down_panel(&panel, shell), 1);
  Dimension open = panel.open_height;
  EXPECT_GT(open, closed);
  EXPECT_TRUE(pump_until([&] { return height() == open; }));
  EXPECT_EQ(toggle_pop_down_panel(&panel, shell), 0);
  EXPECT_TRUE(pump_until([&] { return height() == closed; }));
  EXPECT_EQ(toggle_pop_down_panel(&panel, shell), 1);
  // Opening again reuses the same open height.
  EXPECT_EQ(panel.open_height, open);
  EXPECT_TRUE(pump_until([&] { return height() == open; }));
  unsigned char dir = 0;
  XtVaGetValues(panel.arrow, XmNarrowDirection, &dir, nullptr);
  // While the panel is open, its arrow points down.
  EXPECT_EQ(dir, XmARROW_DOWN);
  XtPopdown(shell);
}

int scale_changes = 0;
int list_selections = 0;

TEST_F(WidgetsGui, WheelTurnsStepListsScalesAndFileLists) {
  testkit::temp_dir dir;
  // 60 files named file100.wav to file159.wav, each holding "x", so the file list needs a scroll
  // bar.
  for (int i = 0; i < 60; ++i) std::ofstream(dir.path() + "/file" + std::to_string(100 + i) + ".wav") << "x";

  Widget shell = create_shell("wheels", 1, 0, 0, 0);
  Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, shell, XmNorientation, XmHORIZONTAL, nullptr);
  Widget list = XmCreateScrolledList(rc, const_cast<char*>("list"), nullptr, 0);
  for (const char* item : {"one", "two", "three"}) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(item));
    XmListAddItem(list, s, 0);
    XmStringFree(s);
  }
  XtVaSetValues(list, XmNvisibleItemCount, 3, XmNselectionPolicy, XmBROWSE_SELECT, nullptr);
  XtAddCallback(list, XmNbrowseSelectionCallback, [](Widget, XtPointer, XtPointer) { ++list_selections; }, nullptr);
  XtManageChild(list);
  // Selects the first item without notification, so the callback count starts at 0.
  XmListSelectPos(list, 1, False);
  Widget scale = XtVaCreateManagedWidget("scale", xmScaleWidgetClass, rc, XmNminimum, 0, XmNmaximum, 100,
                                         XmNvalue, 50, XmNscaleMultiple, 10, XmNorientation, XmHORIZONTAL,
                                         XmNprocessingDirection, XmMAX_ON_RIGHT, XmNscaleWidth, 120, nullptr);
  XtAddCallback(scale, XmNvalueChangedCallback, [](Widget, XtPointer, XtPointer) { ++scale_changes; }, nullptr);
  XmString mask = XmStringCreateLocalized(const_cast<char*>((dir.path() + "/*.wav").c_str()));
  Widget files = XtVaCreateManagedWidget("files", xmFileSelectionBoxWidgetClass, rc, XmNdirMask, mask,
                                         XmNlistVisibleItemCount, 10, nullptr);
  XmStringFree(mask);
  add_list_wheel_handler(list);
  add_scale_wheel_handler(scale);
  set_scale_trough_color(scale);
  add_file_dialog_wheel_handlers(files);
  XtRealizeWidget(shell);
  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));

  // Clicks the given button at the widget's centre; X reports wheel up as button 4 and wheel down
  // as button 5.
  auto wheel = [&](Widget w, int button) {
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    Position x = 0, y = 0;
    XtTranslateCoords(w, static_cast<Position>(width / 2), static_cast<Position>(height / 2), &x, &y);
    return testkit::xdotool(server->display(), {"mousemove", std::to_string(x), std::to_string(y), "click",
                                                std::to_string(button)});
  };
  auto selected = [&] {
    int* pos = nullptr;
    int n = 0;
    // First selected position, 1-based, or 0 when nothing is selected; the returned array is
    // freed.
    int p = XmListGetSelectedPos(list, &pos, &n) && n > 0 ? pos[0] : 0;
    XtFree(reinterpret_cast<char*>(pos));
    return p;
  };
  // List: down selects the next item with notification; up at the first stays.
  ASSERT_TRUE(wheel(list, 5));
  EXPECT_TRUE(pump_until([&] { return list_selections == 1; }));
  EXPECT_EQ(selected(), 2);
  // Scale: up increases by scaleMultiple for maximum-on-right.
  Widget scale_bar = nullptr;
  {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(scale, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
      if (XmIsScrollBar(children[i])) scale_bar = children[i];
  }
  ASSERT_NE(scale_bar, nullptr);
  ASSERT_TRUE(wheel(scale_bar, 4));
  EXPECT_TRUE(pump_until([&] { return scale_changes == 1; }));
  int value = 0;
  XmScaleGetValue(scale, &value);
  // Wheel up adds scaleMultiple: 50 + 10 = 60.
  EXPECT_EQ(value, 60);
  // File list: down moves its scroll bar by 3.
  Widget file_list = XmFileSelectionBoxGetChild(files, XmDIALOG_LIST);
  Widget bar = nullptr;
  XtVaGetValues(XtParent(file_list), XmNverticalScrollBar, &bar, nullptr);
  ASSERT_NE(bar, nullptr);
  int before = -1, after = -1;
  // The file selection box fills its list only after events are handled, and the scroll range
  // depends on all 60 entries being there.
  ASSERT_TRUE(pump_until([&] {
    int count = 0;
    XtVaGetValues(file_list, XmNitemCount, &count, nullptr);
    return count == 60;
  }));
  XtVaGetValues(bar, XmNvalue, &before, nullptr);
  ASSERT_TRUE(wheel(file_list, 5));
  EXPECT_TRUE(pump_until([&] {
    XtVaGetValues(bar, XmNvalue, &after, nullptr);
    return after != before;
  }));
  EXPECT_EQ(after, before + 3);
  // The slider moves without calling the bar's callbacks.
  static int bar_callbacks = 0;
  bar_callbacks = 0;
  XtAddCallback(bar, XmNvalueChangedCallback, [](Widget, XtPointer, XtPointer) { ++bar_callbacks; }, nullptr);
  // Sets the bar value directly; the later check shows no valueChanged callback ran.
  move_scroll_bar_slider(bar, 10);
  XtVaGetValues(bar, XmNvalue, &after, nullptr);
  EXPECT_EQ(after, 10);
  // For example, with a maximum of 60 and a slider size of 10, the value stops at 50.
  move_scroll_bar_slider(bar, 100000);  // limited to maximum - slider size
  int maximum = 0, slider = 0;
  XtVaGetValues(bar, XmNvalue, &after, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
  EXPECT_EQ(after, maximum - slider);
  EXPECT_EQ(bar_callbacks, 0);
  XtPopdown(shell);
}

int prepared = 0;

TEST_F(WidgetsGui, PopupMenuOpensOnButtonThreeOnly) {
  Widget shell = create_shell("popup_host", 1, 0, 0, 0);
  Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, shell, XmNwidth, 150,
                                        XmNheight, 100, nullptr);
  // The pane holds a push button, a separator and an n_of_many entry.
  Widget pane = create_popup_menu(area);
  menu_pb("first", pane, noop_cb, nullptr, entry_kind::push_button);
  add_separator(pane);
  menu_pb("second", pane, noop_cb, nullptr, entry_kind::n_of_many);
  prepared = 0;
  // The hook counts how many times the menu is prepared before it is posted.
  set_popup_prepare_hook([] { ++prepared; });
  XtRealizeWidget(shell);
  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  // Buttons 1 and 2 are clicked first; only the later button 3 click may post the menu.
  for (int button : {1, 2}) {
    ASSERT_TRUE(testkit::click(server->display(), XtWindow(area), 20, 20, button));
  }
  ASSERT_TRUE(testkit::click(server->display(), XtWindow(area), 30, 30, 3));
  EXPECT_TRUE(pump_until([&] { return XtIsManaged(pane) && shell_viewable(XtParent(pane)); }));
  EXPECT_EQ(prepared, 1);  // buttons 1 and 2 did not post it
  // Escape unposts the menu, so its shell is hidden again.
  testkit::xdotool(server->display(), {"key", "Escape"});
  EXPECT_TRUE(pump_until([&] { return !shell_viewable(XtParent(pane)); }));
  // Clears the hook so later popups do not touch this test's counter.
  set_popup_prepare_hook(nullptr);
  XtPopdown(shell);
}

TEST_F(WidgetsGui, NumberFieldTakesDigitsAndOnePoint) {
  Widget shell = create_shell("numbers", fixed_window_decorations, 0, 0, 0);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
  Widget field = create_number_field("", 8, form, 0, 0);
  Widget shown = create_readonly_text_at("fixed", 6, form, 0, 40);
  XtRealizeWidget(shell);
  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  // Of "12.5.x3", the digits and the first point are kept, while the second point and the "x" are
  // refused, which gives "12.53".
  ASSERT_TRUE(testkit::type_text(server->display(), XtWindow(field), "12.5.x3"));
  std::string text;
  EXPECT_TRUE(pump_until([&] {
    char* t = XmTextFieldGetString(field);
    text = t;
    XtFree(t);
    return text.size() >= 5;
  }));
  EXPECT_EQ(text, "12.53");
  // The read-only field ignores typing.
  ASSERT_TRUE(testkit::type_text(server->display(), XtWindow(shown), "99"));
  // This later key shows that input has been handled, and the read-only field must still read
  // "fixed".
  ASSERT_TRUE(testkit::type_text(server->display(), XtWindow(field), "4"));
  EXPECT_TRUE(pump_until([&] {
    char* t = XmTextFieldGetString(field);
    text = t;
    XtFree(t);
    return text.size() >= 6;
  }));
  EXPECT_EQ(text, "12.534");
  char* t = XmTextFieldGetString(shown);
  EXPECT_STREQ(t, "fixed");
  XtFree(t);
  XtPopdown(shell);
}

TEST_F(WidgetsGui, ShellPlacementDesktopAndTitle) {
  // Without a window manager nobody has made _NET_WM_DESKTOP: desktops are off.
  EXPECT_EQ(XInternAtom(the_display, "_NET_WM_DESKTOP", True), None);
  EXPECT_EQ(net_wm_desktop_atom, 0u);
  // Once the atom exists (as a window manager would make it), they work.
  XInternAtom(the_display, "_NET_WM_DESKTOP", False);
  create_wm_atoms();
  ASSERT_NE(net_wm_desktop_atom, 0u);

  // Asks for position 40, 30, which the test checks once the shell is mapped.
  Widget shell = create_shell("average", 1, 1, 40, 30);
  XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, shell, XmNwidth, 64, XmNheight, 48, nullptr);
  set_desktop_property(shell, 2);  // no window yet: dropped
  XtRealizeWidget(shell);
  Atom type;
  int format;
  unsigned long count;
  // No property yet, since the set before realizing was dropped.
  unsigned char* data = get_window_property(XtWindow(shell), net_wm_desktop_atom, &type, &format, &count);
  EXPECT_EQ(data, nullptr);
  set_desktop_property(shell, 3);
  set_desktop_property(shell, -1);  // not given: unchanged
  data = get_window_property(XtWindow(shell), net_wm_desktop_atom, &type, &format, &count);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(type, XA_CARDINAL);
  EXPECT_EQ(format, 32);
  ASSERT_EQ(count, 1u);
  // Xlib returns format-32 property data as an array of long.
  EXPECT_EQ(reinterpret_cast<long*>(data)[0], 3);
  XFree(data);

  raise_shell(shell);
  ASSERT_TRUE(pump_until([&] { return shell_viewable(shell); }));
  Display* d = server->connection();
  // The window name carries the session suffix " (lab)".
  EXPECT_EQ(testkit::window_name(d, XtWindow(shell)).value_or(""), "average (lab)");
  auto g = testkit::geometry(d, XtWindow(shell));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x, 40);
  EXPECT_EQ(g->y, 30);
  set_shell_position(shell, -1, 500);  // half given: left alone
  center_shell(shell, 64, 48);         // no borders without a window manager
  EXPECT_TRUE(pump_until([&] {
    auto now = testkit::geometry(d, XtWindow(shell));
    // Centre position: for example, a 1024 pixel wide screen gives (1024 - 64) / 2 = 480.
    return now && now->x == (screen_width - 64) / 2 && now->y == (screen_height - 48) / 2;
  }));
  XtPopdown(shell);
}

// The real program: a file that cannot be opened is reported in the error
// dialog, which stays in front and closes the window manager's way.
class WidgetsProgramGui : public testkit::gui_test {};

TEST_F(WidgetsProgramGui, UnreadableFileShowsTheErrorDialog) {
  // Runs the program in session "lab" on a file that does not exist in the test home.
  auto app = start_kestrova({"-tsession", "lab", home().path() + "/missing.wav"});
  Window main_window = wait_for_main_window();
  ASSERT_NE(main_window, 0u) << app.err_so_far();
  // The error dialog appears next to the main window, found by its title.
  Window dialog = testkit::wait_for_window(x(), {"^error message \\(lab\\)$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  EXPECT_TRUE(testkit::supports_wm_delete(x(), dialog));
  ASSERT_TRUE(testkit::send_wm_delete(x(), dialog));
  // The WM close request must remove the dialog while the main window stays shown and the program
  // keeps running.
  EXPECT_TRUE(testkit::wait_for_window_gone(x(), dialog));
  EXPECT_TRUE(testkit::window_viewable(x(), main_window));
  EXPECT_TRUE(app.running()) << app.err_so_far();
}

}  // namespace
