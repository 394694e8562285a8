// The main window's views follow the state they show, through the real
// program on a paused 60 s sweep: one table whose rows are user actions and
// whose columns are views (the rulers, the scroll bars, the colour ramp, the
// spectrum panel, the title). After each action every view that shows the
// changed state shows the new value and every other view is untouched. An
// action that goes back to an earlier state must give back that state's
// pixels: the state at the start is a fresh start's. A view added later adds
// a column.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

enum column : int {
  time_ruler,
  frequency_ruler,
  time_bar,
  hz_bar,
  colour_ramp,
  panel,
  title_text,
  play_deck,
  column_count
};
constexpr std::array<const char*, column_count> column_names = {
    "time ruler", "frequency ruler", "time scroll bar", "Hz scroll bar", "colour ramp", "spectrum panel", "title",
    "play deck"};

// F: shows the new value; U: untouched; -: not judged (the row's state is
// not what the view shows, but the view may move with it, e.g. a panel trace
// under a moving cursor).
using cells = const char*;  // one character per column, in column order

// Where a window lies on the screen.
struct box {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<box> box_of(Display* d, Window w) {
  auto g = geometry(d, w);
  if (!g || !g->viewable) return std::nullopt;
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return box{x, y, g->width, g->height};
}

void collect(const tree_node& node, std::vector<Window>& out) {
  out.push_back(node.id);
  for (const auto& c : node.children) collect(c, out);
}

// One look at every view: pictures of the strips and bars, the panel rows of
// the drawing area, the title.
struct views_look {
  std::array<std::optional<window_image>, column_count> pictures;
  std::string title;
  bool complete = false;
};

bool same(const std::optional<window_image>& a, const std::optional<window_image>& b) {
  if (!a || !b) return !a && !b;
  return a->width == b->width && a->height == b->height && a->pixels == b->pixels;
}

bool same_cell(const views_look& a, const views_look& b, int c) {
  return c == title_text ? a.title == b.title : same(a.pictures[c], b.pictures[c]);
}

struct load_row;
enum class start_settings;

class views_follow_gui : public gui_test {
 protected:
  // Loads through the "open file" dialog, each row judged against a fresh
  // start on the loaded file.
  void check_dialog_loads(const std::vector<load_row>& rows, start_settings settings);

  Window main_ = 0;
  Window deck_ = 0;  // the play deck, beside the main window

  // The views' windows found by where they stand around the drawing area.
  struct found {
    Window area = 0;
    std::array<Window, column_count> windows{};
    int divider = -1;  // panel's first row in the area
  };

  found find_views() {
    found f;
    f.area = drawing_area_of(x(), main_);
    if (f.area == 0) return f;
    const auto a = box_of(x(), f.area);
    if (!a) return f;
    std::vector<Window> all;
    collect(window_tree(x(), main_), all);
    int ramp_top = -1;
    for (Window w : all) {
      if (w == f.area || w == main_) continue;
      const auto b = box_of(x(), w);
      if (!b) continue;
      if (b->width == 23 && b->height == a->height && b->x + 23 == a->x && b->y == a->y) f.windows[time_ruler] = w;
      if (b->height == 23 && b->width == a->width && b->y + 23 == a->y && b->x == a->x)
        f.windows[frequency_ruler] = w;
      // Right of the area: the time scroll bar from the form's top (beside
      // the ruler's corner), the colour ramp under it beside the panel.
      const bool right = b->x >= a->x + a->width && b->x <= a->x + a->width + 4 && b->width >= 10 && b->width <= 30;
      if (right && b->y <= a->y && b->height > 30) f.windows[time_bar] = w;
      if (right && b->y > a->y + 10 && b->y < a->y + a->height && (ramp_top < 0 || b->y < ramp_top)) {
        f.windows[colour_ramp] = w;
        ramp_top = b->y;
      }
      // Under the area: the Hz scroll bar, from the form's left edge.
      if (b->y >= a->y + a->height && b->y <= a->y + a->height + 4 && b->x <= a->x && b->width >= a->width &&
          b->height >= 10 && b->height <= 30)
        f.windows[hz_bar] = w;
    }
    if (ramp_top >= 0) f.divider = ramp_top - a->y;
    return f;
  }

  views_look look(const found& f) {
    views_look v;
    v.complete = true;
    sync(x());
    for (int c = 0; c < column_count; ++c) {
      if (c == title_text || c == panel) continue;
      const Window w = c == play_deck ? deck_ : f.windows[c];
      if (w == 0) continue;
      v.pictures[c] = capture(x(), w);
      if (!v.pictures[c]) v.complete = false;
    }
    if (f.divider > 0) {
      const auto img = capture(x(), f.area);
      if (img)
        v.pictures[panel] = crop(*img, 0, f.divider + 2, img->width, img->height - f.divider - 2);
      else
        v.complete = false;
    }
    v.title = window_name(x(), main_).value_or("");
    return v;
  }

  // A look that two looks in a row agree on (the line work and the redraws
  // after an action have ended), taken after the views were found again.
  std::optional<views_look> steady_look(found& f) {
    std::optional<views_look> last;
    std::optional<views_look> result;
    wait_until([&] {
      f = find_views();
      views_look now = look(f);
      if (!now.complete) return false;
      bool agree = last.has_value();
      for (int c = 0; agree && c < column_count; ++c) agree = same_cell(*last, now, c);
      last = now;
      if (agree) result = now;
      return agree;
    });
    return result;
  }

  // The pointer where the key helper leaves it.
  bool point_at_corner(const found& f) {
    return xdotool(display(), {"mousemove", "--window", window_id_text(f.area), "5", "5"});
  }

  // After a start has read its file: the line work done, the rulers and both
  // scroll bars found and the layout settled; the pointer at the corner.
  void wait_views_settled(process& app, found& f) {
    EXPECT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      if (f.area == 0 || err.find("line work done") == std::string::npos) return false;
      for (int c : {time_ruler, frequency_ruler, time_bar, hz_bar})
        if (f.windows[c] == 0) return false;
      return layout_settled(x(), f.area, err);
    })) << app.err_so_far();
    EXPECT_TRUE(point_at_corner(f));
  }

  std::string describe(const views_look& before, const views_look& after) {
    std::string s;
    for (int c = 0; c < column_count; ++c)
      s += std::string(column_names[c]) + (same_cell(before, after, c) ? " same; " : " changed; ");
    return s + "title \"" + after.title + "\"";
  }
};

struct action_row {
  const char* name;
  std::function<bool()> act;
  cells expected;            // F, U or - per column
  const views_look* back_to;  // the state this action returns to (all its views equal), or null
  views_look* keep = nullptr;  // where the look after the action is kept for a later row
  bool trace_kept = false;     // the panel's trace (below the readout line) stays
};

TEST_F(views_follow_gui, every_view_follows_the_state_it_shows_and_no_other) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "60", "sine", "100-20000"}));
  // Hz zoom 2X: the Hz scroll bar is shown from the start.
  // The play deck shows the play speed; it opens with the program.
  auto app = start_kestrova(
      {"-debug", "-playdeck", "-windowing", "-spectro.zoom", "2x1+0+0", "-geometry", "512x900", path});
  main_ = wait_for_main_window();
  ASSERT_NE(main_, 0u) << app.err_so_far();
  deck_ = wait_for_window(x(), {"^play deck", "", true});
  ASSERT_NE(deck_, 0u) << app.err_so_far();
  // No window manager: the deck is put beside the main window.
  XMoveWindow(x(), deck_, 600, 0);
  // The "windowing" window, under the deck: the wheel over its list steps
  // the window function.
  const Window windowing = wait_for_window(x(), {"^windowing$", "", true});
  ASSERT_NE(windowing, 0u) << app.err_so_far();
  XMoveWindow(x(), windowing, 600, 600);
  sync(x());
  Window type_list = 0;
  ASSERT_TRUE(wait_until([&] {
    // The list is the tall leaf at the left (the preview is square).
    std::vector<Window> all;
    std::function<void(const tree_node&)> leaves = [&](const tree_node& n) {
      if (n.children.empty()) all.push_back(n.id);
      for (const auto& c : n.children) leaves(c);
    };
    leaves(window_tree(x(), windowing));
    int leftmost = 1 << 30;
    for (Window w : all) {
      const auto b = box_of(x(), w);
      if (b && b->height > 100 && b->height != b->width && b->x < leftmost) {
        leftmost = b->x;
        type_list = w;
      }
    }
    return type_list != 0;
  }));
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=2646000 of 2646000")) << app.err_so_far();
  found f;
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    f = find_views();
    if (f.area == 0 || err.find("line work done") == std::string::npos) return false;
    for (int c = 0; c < column_count; ++c)
      if (c != panel && c != title_text && c != play_deck && f.windows[c] == 0) return false;
    return layout_settled(x(), f.area, err);
  })) << app.err_so_far();
  // The rulers' markers stand where every key below leaves the pointer.
  ASSERT_TRUE(point_at_corner(f));
  auto start = steady_look(f);
  ASSERT_TRUE(start) << app.err_so_far();
  ASSERT_NE(start->title.find("Hz=2X"), std::string::npos) << start->title;

  auto press = [&](const char* keys) { return [this, &f, keys] { return key(display(), f.area, keys); }; };
  auto wheel = [&](int button, const char* modifier) {
    return [this, &f, button, modifier] {
      const std::string id = window_id_text(f.area);
      std::vector<std::string> args = {"mousemove", "--window", id, "5", "5"};
      if (modifier != nullptr) args.insert(args.end(), {"keydown", modifier});
      args.insert(args.end(), {"click", std::to_string(button)});
      if (modifier != nullptr) args.insert(args.end(), {"keyup", modifier});
      return xdotool(display(), args);
    };
  };
  // The divider between the spectrogram and the panel dragged to a row of
  // the area: the pointer first moves onto the divider (which shows the
  // divider cursor), then button 1 drags it. The divider is the row above
  // the time ruler's second segment, whose top edge is a light line across
  // the strip as the first segment's is.
  auto divider_row = [&](const views_look& v) {
    const auto& ruler = v.pictures[time_ruler];
    for (int y = 1; ruler && y < ruler->height; ++y) {
      bool edge = true;
      for (int x = 0; edge && x < ruler->width - 1; ++x) edge = ruler->at(x, y) == ruler->at(0, 0);
      if (edge) return y - 1;
    }
    return -1;
  };
  const int first_divider = divider_row(*start);
  ASSERT_GT(first_divider, 200);
  auto drag_divider = [&](int from_row, int to_row) {
    return [this, &f, from_row, to_row] {
      const std::string id = window_id_text(f.area);
      const std::string x = "200";
      return xdotool(display(), {"mousemove", "--window", id, x, std::to_string(from_row - 20)}) &&
             xdotool(display(), {"mousemove", "--window", id, x, std::to_string(from_row)}) &&
             xdotool(display(), {"mousedown", "1"}) &&
             xdotool(display(), {"mousemove", "--window", id, x, std::to_string((from_row + to_row) / 2)}) &&
             xdotool(display(), {"mousemove", "--window", id, x, std::to_string(to_row)}) &&
             xdotool(display(), {"mouseup", "1"}) && point_at_corner(f);
    };
  };
  auto window_step = [&](int button) {
    return [this, &f, &type_list, button] {
      const auto g = geometry(x(), type_list);
      return g && click(display(), type_list, g->width / 2, g->height / 2, button) && point_at_corner(f);
    };
  };
  // Columns: time ruler, frequency ruler, time scroll bar, Hz scroll bar,
  // colour ramp, spectrum panel, title, play deck. A step of 16 or 48 rows moves the
  // time slider by less than a pixel over the history's 28000 lines: the bar
  // is judged on the larger moves.
  // The pointer moved to a place in the area.
  auto point_at = [&](int x, int y) {
    return [this, &f, x, y] {
      return xdotool(display(), {"mousemove", "--window", window_id_text(f.area), std::to_string(x), std::to_string(y)});
    };
  };
  views_look at_speed_1, at_end, selected;
  const std::vector<action_row> rows = {
      {"Home", press("Home"), "FUFUUFUU", nullptr},
      {"End", press("End"), "FUFUUFUU", &*start},
      {"Page Up", press("Prior"), "FUFUUFUU", nullptr},
      {"Page Down", press("Next"), "FUFUUFUU", &*start},
      {"Up", press("Up"), "FU-UU-UU", nullptr},
      {"Down", press("Down"), "FU-UU-UU", &*start},
      {"wheel up", wheel(4, nullptr), "FU-UU-UU", nullptr},
      {"wheel down", wheel(5, nullptr), "FU-UU-UU", &*start},
      {"Shift+End", press("shift+End"), "UFUFUFUU", nullptr},
      {"Shift+Home", press("shift+Home"), "UFUFUFUU", &*start},
      {"Right", press("Right"), "UFUFUFUU", nullptr},
      {"Left", press("Left"), "UFUFUFUU", &*start},
      {"Shift+Page Down", press("shift+Next"), "UFUFUFUU", nullptr},
      {"Shift+Page Up", press("shift+Prior"), "UFUFUFUU", &*start},
      {"Shift+wheel down", wheel(5, "shift"), "UFUFUFUU", nullptr},
      {"Shift+wheel up", wheel(4, "shift"), "UFUFUFUU", &*start},
      {"Hz zoom out", press("alt+Left"), "UFUFU-FU", nullptr},
      {"Hz zoom in", press("alt+Right"), "UFUFU-FU", &*start},
      {"time zoom out", press("alt+Down"), "FUFUU-FU", nullptr},
      {"time zoom in", press("alt+Up"), "FUFUU-FU", nullptr},
      {"time zoom out by the wheel", wheel(5, "alt"), "FUFUU-FU", nullptr},
      {"time zoom in by the wheel", wheel(4, "alt"), "FUFUU-FU", nullptr},
      // Escape redraws the rulers and the time scroll bar at the state they
      // show (and, with -debug while paused, the icons over the spectrogram).
      {"Escape", press("Escape"), "UUUUUUUU", nullptr, &at_speed_1},
      {"faster", press("period"), "UUUUUUUF", nullptr},
      {"slower", press("comma"), "UUUUU-UU", &at_speed_1},
      // The deck shows the selection's range.
      // The time zoom keys keep the cursor row: End puts the view back at
      // the newest line, where the jump below comes back to.
      {"End before selecting", press("End"), "-U-UU-UU", nullptr, &at_end},
      {"select all", press("alt+a"), "UUUUU-UF", nullptr, &selected},
      // The rulers' markers and the deck's position follow the pointer.
      {"pointer over a row", point_at(200, 300), "FFUUU-UF", nullptr},
      {"pointer back at the corner", [&] { return point_at_corner(f); }, "FFUUU-UF", &selected},
      // At or below the divider the pointer names no row: the position and
      // the panel's trace stay (the markers and the panel's readout follow
      // the pointer).
      {"pointer into the panel", point_at(200, first_divider + 60), "--UUU-UU", nullptr, nullptr, true},
      {"pointer from the panel to the corner", [&] { return point_at_corner(f); }, "FFUUU-UF", &selected},
      // A memory holding a selection brings its far end, here the oldest
      // line, into view; End comes back.
      {"memory jump", press("F1"), "FUFUU-U-", nullptr},
      {"End after the jump", press("End"), "FUFUU-U-", &at_end},
      // The divider moved up and back: the rulers, the time scroll bar and
      // the colour ramp beside the panel follow the panel's new rows.
      {"divider drag up", drag_divider(first_divider, first_divider - 150), "FUFUF-U-", nullptr},
      {"divider drag back", drag_divider(first_divider - 150, first_divider), "FUFUF-U-", &at_end},
      {"Escape after the drag", press("Escape"), "UUUUUUUU", nullptr},
      // The window function stepped while paused, and back: the panel's
      // spectrum is taken again with it each time.
      {"window function", window_step(5), "UUUUUFU-", nullptr},
      {"window function back", window_step(4), "UUUUUFU-", nullptr},
  };

  views_look before = *start;
  for (const action_row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.act()) << row.name;
    std::optional<views_look> after;
    // Wait until every view that shows the state has followed (or the state
    // gone back to is shown again), then judge the rest on a steady look.
    const bool followed = wait_until([&] {
      after = steady_look(f);
      if (!after) return false;
      if (row.back_to != nullptr) {
        // The panel shows the spectrum under the cursor row, which a key
        // places anew: it is judged by the rows that leave the state.
        for (int c = 0; c < column_count; ++c)
          if (c != panel && row.expected[c] != '-' && !same_cell(*row.back_to, *after, c)) return false;
        return true;
      }
      for (int c = 0; c < column_count; ++c)
        if (row.expected[c] == 'F' && same_cell(before, *after, c)) return false;
      return true;
    });
    ASSERT_TRUE(after) << app.err_so_far();
    EXPECT_TRUE(followed) << row.name << ": " << describe(row.back_to ? *row.back_to : before, *after);
    if (!followed)
      for (int c = 0; c < column_count; ++c) {
        dump_if_asked(before.pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_before.ppm");
        dump_if_asked(after->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_after.ppm");
        if (row.back_to)
          dump_if_asked(row.back_to->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_ref.ppm");
      }
    for (int c = 0; c < column_count && row.back_to == nullptr; ++c) {
      if (row.expected[c] != 'U') continue;
      EXPECT_TRUE(same_cell(before, *after, c)) << row.name << " moved the " << column_names[c] << ": "
                                                << describe(before, *after);
      if (!same_cell(before, *after, c)) {
        dump_if_asked(before.pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_before.ppm");
        dump_if_asked(after->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_after.ppm");
      }
    }
    // The ramp stands beside the panel's rows: from the divider (the row
    // above the time ruler's second segment) to the area's bottom.
    {
      const auto area = box_of(x(), f.area);
      const auto ramp = box_of(x(), f.windows[colour_ramp]);
      ASSERT_TRUE(area && ramp);
      EXPECT_EQ(ramp->y + ramp->height, area->y + area->height) << row.name;
      EXPECT_EQ(ramp->y - area->y, divider_row(*after)) << row.name;
    }
    if (row.trace_kept) {
      const auto& a = before.pictures[panel];
      const auto& b = after->pictures[panel];
      ASSERT_TRUE(a && b);
      const int skip = 24;  // the readout's line
      EXPECT_TRUE(same(crop(*a, 0, skip, a->width, a->height - skip), crop(*b, 0, skip, b->width, b->height - skip)))
          << row.name << ": the panel's trace moved";
    }
    if (row.keep != nullptr) *row.keep = *after;
    before = *after;
  }
  EXPECT_NE(before.title.find("Hz=2X"), std::string::npos) << before.title;
  ASSERT_TRUE(send_wm_delete(x(), main_));
  const auto& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
}

// Home reached by the key and by Page Up pressed until the oldest end: the
// time ruler and the time scroll bar show the same place, and End gives
// back the pixels of the start.
TEST_F(views_follow_gui, the_time_views_after_home_match_the_oldest_end_reached_by_pages) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "60", "sine", "100-20000"}));
  auto app = start_kestrova({"-debug", "-geometry", "512x900", path});
  main_ = wait_for_main_window();
  ASSERT_NE(main_, 0u) << app.err_so_far();
  found f;
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    f = find_views();
    return f.area != 0 && f.windows[time_bar] != 0 && err.find("line work done") != std::string::npos &&
           layout_settled(x(), f.area, err);
  })) << app.err_so_far();
  ASSERT_TRUE(point_at_corner(f));
  auto start = steady_look(f);
  ASSERT_TRUE(start);
  ASSERT_TRUE(key(display(), f.area, "Home"));
  std::optional<views_look> home;
  ASSERT_TRUE(wait_until([&] {
    home = steady_look(f);
    return home && !same(home->pictures[time_ruler], start->pictures[time_ruler]) &&
           !same(home->pictures[time_bar], start->pictures[time_bar]);
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), f.area, "End"));
  ASSERT_TRUE(wait_until([&] {
    auto now = steady_look(f);
    return now && same(now->pictures[time_ruler], start->pictures[time_ruler]) &&
           same(now->pictures[time_bar], start->pictures[time_bar]);
  })) << app.err_so_far();
  // The history holds about 37 pages of this window: 60 Page Ups reach the
  // oldest end (the last ones move nothing).
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(key(display(), f.area, "Prior"));
  std::optional<views_look> paged;
  EXPECT_TRUE(wait_until([&] {
    paged = steady_look(f);
    return paged && same(paged->pictures[time_ruler], home->pictures[time_ruler]) &&
           same(paged->pictures[time_bar], home->pictures[time_bar]);
  })) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main_));
  EXPECT_EQ(app.wait().exit_code, 0);
}

// Files loaded through the "open file" dialog (accelerator + o) at another
// sample rate: every view that shows the rate or the length (the rulers, the
// scroll bars, the title) shows the pixels and text of a fresh start of the
// program on the loaded file with the same options. Rows are loads, columns
// the views: F, the fresh start's; -, not judged (the ramp shows the levels,
// the panel a cursor row placed anew, the deck is not open).
struct load_row {
  const char* name;
  int from_rate;
  int to_rate;
  cells expected;
  bool deck = false;  // the play deck open, a selection made before the load
};

// What a start of the load test reads from its HOME.
enum class start_settings {
  // None: every start has a HOME of its own, and its window takes the size
  // the options give.
  none,
  // The settings file a first start on the old file wrote at quit (window
  // size included): every start reads the same one, and its window keeps
  // the size it opens with.
  saved_by_a_first_start,
};

void views_follow_gui::check_dialog_loads(const std::vector<load_row>& rows, start_settings settings) {
  temp_dir files;
  const std::vector<std::string> options = {"-debug", "-spectro.zoom", "2x1+0+0", "-geometry", "512x900"};
  auto sweep = [&](int rate) {
    const std::string path = files.file("sweep" + std::to_string(rate) + ".wav");
    EXPECT_TRUE(sox_make(path, {"synth", "20", "sine", "100-10000"}, {.rate = rate}));
    return path;
  };
  // The program started on path with the options, its views found and
  // steady once the file is read and the lines are drawn. Every start has a
  // HOME of its own: the settings file a start writes at quit (window size
  // included) would change how the next one lays out. With saved settings,
  // the start's HOME holds them before it starts.
  int starts = 0;
  std::string saved;  // the settings file a first start wrote
  std::string last_home;
  auto start_on = [&](const std::string& path, int rate, found& f, bool deck) {
    const std::string name = "home" + std::to_string(++starts);
    last_home = files.file(name);
    EXPECT_TRUE(files.write(name + "/.keep", ""));
    if (!saved.empty()) {
      EXPECT_TRUE(files.write(name + "/.kestrova/kestrova_rc", saved));
    }
    auto app = start_kestrova(
        [&] {
          auto args = options;
          if (deck) args.push_back("-playdeck");
          args.push_back(path);
          return args;
        }(),
        env_changes{}.put("HOME", last_home));
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    deck_ = 0;
    if (deck) {
      deck_ = wait_for_window(x(), {"^play deck", "", true});
      EXPECT_NE(deck_, 0u) << app.err_so_far();
      XMoveWindow(x(), deck_, 600, 0);
      sync(x());
    }
    const std::string frames = std::to_string(20 * rate);
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) << app.err_so_far();
    wait_views_settled(app, f);
    return app;
  };
  auto stop = [&](auto& app) {
    EXPECT_TRUE(send_wm_delete(x(), main_));
    const auto& r = app.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  };
  for (const load_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string from = sweep(row.from_rate), to = sweep(row.to_rate);
    found f;
    saved.clear();
    if (settings == start_settings::saved_by_a_first_start) {
      auto app = start_on(from, row.from_rate, f, row.deck);
      stop(app);
      saved = read_file(last_home + "/.kestrova/kestrova_rc");
      ASSERT_FALSE(saved.empty()) << "no settings file written at quit";
    }
    // The reference: a fresh start on the file that is loaded below.
    std::optional<views_look> fresh;
    bool fresh_sized_on_final_area = true;
    {
      auto app = start_on(to, row.to_rate, f, row.deck);
      fresh = steady_look(f);
      ASSERT_TRUE(fresh) << app.err_so_far();
      // A start may size the file's lines (they fit the whole file in the
      // area's rows) on the area before the window took its final size, and
      // keep that line length after the resize: then its time ruler and
      // time scroll bar are not a reference for a load's.
      const std::string err = app.err_so_far();
      fresh_sized_on_final_area = err.find("spectro resize", err.find("load phase sized")) == std::string::npos;
      // The saved window size comes back as it was: nothing resizes the
      // window after the file is sized, and every view is judged. The file
      // (a few hundred transforms) is shown whole at one line a transform:
      // its history is the spectrogram's rows (the area less the 108-row
      // spectrum panel), not the size the area was asked for.
      if (settings == start_settings::saved_by_a_first_start) {
        EXPECT_TRUE(fresh_sized_on_final_area) << "the window was resized after the file was sized";
        const size_t sized = err.find("allocate_buffers x=");
        const size_t y = err.find(" y=", sized);
        const auto area = geometry(x(), f.area);
        ASSERT_TRUE(sized != std::string::npos && y != std::string::npos && area) << err;
        EXPECT_EQ(std::atoi(err.c_str() + y + 3), area->height - 108) << "history lines against the spectrogram's rows";
      }
      stop(app);
    }
    ASSERT_NE(fresh->title.find("Hz=2X"), std::string::npos) << fresh->title;
    auto app = start_on(from, row.from_rate, f, row.deck);
    auto before = steady_look(f);
    ASSERT_TRUE(before) << app.err_so_far();
    if (row.deck) {
      // The whole old file selected: the deck shows its length.
      ASSERT_TRUE(key(display(), f.area, "alt+a"));
      ASSERT_TRUE(wait_until([&] {
        before = steady_look(f);
        return before && !same_cell(*fresh, *before, play_deck);
      })) << app.err_so_far();
    }
    // The file named in the dialog, as typed.
    ASSERT_TRUE(key(display(), f.area, "alt+o"));
    const Window dialog = wait_for_window(x(), {"^open file$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, to));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    const std::string frames = std::to_string(20 * row.to_rate);
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) << app.err_so_far();
    ASSERT_TRUE(point_at_corner(f));
    auto judged = [&](int c) {
      return row.expected[c] == 'F' && (fresh_sized_on_final_area || (c != time_ruler && c != time_bar));
    };
    std::optional<views_look> after;
    const bool followed = wait_until([&] {
      after = steady_look(f);
      if (!after) return false;
      for (int c = 0; c < column_count; ++c)
        if (judged(c) && !same_cell(*fresh, *after, c)) return false;
      return true;
    });
    ASSERT_TRUE(after) << app.err_so_far();
    for (int c = 0; c < column_count; ++c) {
      if (!judged(c)) continue;
      EXPECT_TRUE(same_cell(*fresh, *after, c))
          << row.name << ": the " << column_names[c] << " differs from a fresh start's; " << describe(*fresh, *after);
      // The rate is shown: the views that show it are not the old file's.
      if (c != time_bar && c != hz_bar && c != play_deck) {
        EXPECT_FALSE(same_cell(*before, *after, c)) << row.name << ": the " << column_names[c] << " kept the old file's";
      }
      if (!followed) {
        dump_if_asked(fresh->pictures[c], std::string("/tmp/views_load_") + std::to_string(c) + "_fresh.ppm");
        dump_if_asked(after->pictures[c], std::string("/tmp/views_load_") + std::to_string(c) + "_after.ppm");
      }
    }
    stop(app);
  }
}

TEST_F(views_follow_gui, a_file_load_through_the_open_dialog_shows_the_new_rate_in_every_view) {
  check_dialog_loads(
      {
          {"a file load through the open dialog at another rate, 44.1 kHz to 22.05 kHz", 44100, 22050, "FFFF--F-"},
          {"a file load through the open dialog at another rate, 22.05 kHz to 48 kHz", 22050, 48000, "FFFF--F-"},
          // The deck's Duration, Position and memories are the new file's (no
          // selection), not the selection made on the old one.
          {"a file load through the open dialog with the play deck open", 44100, 48000, "FFFF--FF", true},
      },
      start_settings::none);
}

// The same loads where the window keeps its size from the start: the new
// file's lines are sized on the area the views are drawn on, as at a start.
TEST_F(views_follow_gui, a_file_load_through_the_open_dialog_with_saved_settings_shows_a_fresh_starts_views) {
  check_dialog_loads(
      {
          {"with saved settings, 44.1 kHz to 22.05 kHz", 44100, 22050, "FFFF--F-"},
          {"with saved settings, 22.05 kHz to 48 kHz", 22050, 48000, "FFFF--F-"},
      },
      start_settings::saved_by_a_first_start);
}

// The frequency scroll a user leaves at quit comes back at the next start:
// every view of the restart is the quit's, and a fresh start given the zoom
// the settings file holds as an option shows the same.
TEST_F(views_follow_gui, a_frequency_scroll_saved_at_quit_comes_back_at_the_next_start) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "20", "sine", "100-20000"}));
  auto start_on = [&](const std::vector<std::string>& options, const std::string& home, found& f) {
    std::vector<std::string> args = options;
    args.push_back(path);
    auto app = start_kestrova(args, env_changes{}.put("HOME", home));
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=882000 of 882000")) << app.err_so_far();
    wait_views_settled(app, f);
    return app;
  };
  auto stop = [&](process& app) {
    EXPECT_TRUE(send_wm_delete(x(), main_));
    const auto& r = app.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  const std::vector<int> judged = {frequency_ruler, hz_bar, panel, title_text};
  auto expect_same = [&](const views_look& want, const views_look& got, const std::string& what) {
    for (int c : judged)
      EXPECT_TRUE(same_cell(want, got, c)) << what << ": the " << column_names[c] << " differs; "
                                           << describe(want, got);
  };
  const std::string home = files.file("home");
  ASSERT_TRUE(files.write("home/.keep", ""));
  found f;
  std::optional<views_look> keyed;
  {
    auto app = start_on({"-debug", "-spectro.zoom", "2x1+0+0", "-geometry", "512x900"}, home, f);
    const auto at_start = steady_look(f);
    ASSERT_TRUE(at_start) << app.err_so_far();
    // Three steps of 10 columns: a place inside the range, not at its end.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key(display(), f.area, "shift+Right"));
    ASSERT_TRUE(point_at_corner(f));
    ASSERT_TRUE(wait_until([&] {
      keyed = steady_look(f);
      return keyed && !same_cell(*at_start, *keyed, frequency_ruler);
    })) << app.err_so_far();
    stop(app);
  }
  const std::string rc = read_file(home + "/.kestrova/kestrova_rc");
  const size_t z = rc.find("\nspectro.zoom ");
  ASSERT_NE(z, std::string::npos) << rc;
  const std::string zoom = rc.substr(z + 14, rc.find('\n', z + 1) - z - 14);
  ASSERT_EQ(zoom.rfind("2x", 0), 0u) << zoom;
  ASSERT_NE(zoom.find('+'), std::string::npos) << zoom;
  EXPECT_GT(std::atoi(zoom.c_str() + zoom.find('+') + 1), 0) << zoom;
  {
    auto app = start_on({"-debug"}, home, f);
    const auto restarted = steady_look(f);
    ASSERT_TRUE(restarted) << app.err_so_far();
    expect_same(*keyed, *restarted, "the restart against the quit");
    stop(app);
  }
  {
    const std::string fresh_home = files.file("fresh");
    ASSERT_TRUE(files.write("fresh/.keep", ""));
    auto app = start_on({"-debug", "-spectro.zoom", zoom, "-geometry", "512x900"}, fresh_home, f);
    const auto fresh = steady_look(f);
    ASSERT_TRUE(fresh) << app.err_so_far();
    expect_same(*keyed, *fresh, "a fresh start with -spectro.zoom " + zoom);
    stop(app);
  }
}

// The main window resized smaller and back, as a window manager does it,
// with the pointer off the window: the window shows no other time than
// before: at the smaller size the spectrum panel shows the trace at the time
// cursor (not an empty grid), and back at the first size every view is the
// start's again, the panel included.
TEST_F(views_follow_gui, a_resize_and_back_keeps_the_time_and_shows_the_start_again) {
  temp_dir files;
  const std::string path = files.file("tones.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "10", "sine", "1000", "synth", "10", "sine", "mix", "5000"}));
  const std::vector<std::string> args = {"-debug", "-geometry", "512x700", path};
  auto start_settled = [&](process& app) {
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    found f;
    EXPECT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      return f.area != 0 && f.divider > 0 && err.find("line work done") != std::string::npos &&
             layout_settled(x(), f.area, err);
    })) << app.err_so_far();
    return f;
  };
  // A first start writes the window's size at quit; the starts that read it
  // keep the size they open with while the file is read, and lay out alike.
  {
    auto app = start_kestrova(args);
    start_settled(app);
    ASSERT_TRUE(send_wm_delete(x(), main_));
    ASSERT_EQ(app.wait().exit_code, 0);
  }
  auto app = start_kestrova(args);
  found f = start_settled(app);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1200", "1000"}));
  const auto start = steady_picture(x(), main_);
  ASSERT_TRUE(start) << app.err_so_far();
  const auto size = geometry(x(), main_);
  ASSERT_TRUE(size);
  // Pixels of the panel's trace colour (the mapping's green; the grid and
  // the readout are grey, the rest black).
  auto trace_pixels = [&](const window_image& area, int divider) {
    long n = 0;
    for (int y = divider + 2; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) {
        const rgb c = area.at(x, y);
        n += c.g > 120 && c.g > c.r + 60;
      }
    return n;
  };
  {
    const auto area = capture(x(), f.area);
    ASSERT_TRUE(area);
    ASSERT_GT(trace_pixels(*area, f.divider), 100) << "no trace at the start";
  }
  auto resize_to = [&](int width, int height) {
    XResizeWindow(x(), main_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    sync(x());
    return wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      const auto g = geometry(x(), main_);
      return g && g->width == width && g->height == height && f.area != 0 && f.divider > 0 &&
             layout_settled(x(), f.area, err);
    });
  };
  ASSERT_TRUE(resize_to(400, 450)) << app.err_so_far();
  std::optional<window_image> small;
  EXPECT_TRUE(wait_until([&] {
    small = steady_picture(x(), f.area);
    return small && trace_pixels(*small, f.divider) > 100;
  })) << "the panel at the smaller size shows no trace";
  ASSERT_TRUE(resize_to(size->width, size->height)) << app.err_so_far();
  std::optional<window_image> back;
  EXPECT_TRUE(wait_until([&] {
    back = steady_picture(x(), main_);
    return back && differing_pixels(*back, *start) == 0;
  })) << (back ? differing_pixels(*back, *start) : -1) << " pixels differ from the start";
  dump_if_asked(start, "/tmp/resize_start.ppm");
  dump_if_asked(back, "/tmp/resize_back.ppm");
  ASSERT_TRUE(send_wm_delete(x(), main_));
  EXPECT_EQ(app.wait().exit_code, 0);
}


// A fractional zoom step (Alt+Up with "fractional zooming" on) on a long
// file with a 0.5 s burst: every row the burst spans shows it lit, as a
// fresh start at 1X does, over twice its rows.
struct burst_rows {
  int first = -1, last = -1, lit = 0;  // rows of the burst's column
};

TEST_F(views_follow_gui, a_fractional_zoom_step_lights_every_row_inside_a_burst) {
  temp_dir files;
  const std::string long_path = files.file("long.wav");
  ASSERT_TRUE(sox_make(long_path, {"synth", "0.5", "sine", "3000", "pad", "6.5", "0.4"}));
  const std::vector<std::string> options = {"-debug", "-zoomcontrol", "-geometry", "512x700"};
  // The burst's column is the brightest of the spectrogram's rows; its lit
  // rows from the first to the last.
  auto rows_of_burst = [&](const found& f) {
    burst_rows b;
    const auto img = capture(x(), f.area);
    if (!img || f.divider <= 0) return b;
    // Under the time-cursor line the pointer at the corner draws.
    const int top = 10;
    int column = -1, best = 0;
    for (int c = 0; c < img->width; ++c) {
      const int n = lit_in_column(*img, c, top, f.divider, 300);
      if (n > best) best = n, column = c;
    }
    for (int y = top; column >= 0 && y < f.divider; ++y)
      if (lit(img->at(column, y), 300)) {
        if (b.first < 0) b.first = y;
        b.last = y;
        ++b.lit;
      }
    return b;
  };
  auto start = [&](const std::string& path, bool fractional) {
    std::vector<std::string> args = options;
    args.push_back(path);
    auto app = start_kestrova(args);
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    std::vector<Window> control;
    EXPECT_TRUE(wait_until([&] {
      control = find_windows(x(), {"^zoom control$", "", true});
      return !control.empty();
    })) << app.err_so_far();
    if (control.empty()) return app;
    // Its contents laid out: the two scales' bars.
    EXPECT_TRUE(wait_until([&] {
      int bars = 0;
      std::function<void(const tree_node&)> count = [&](const tree_node& node) {
        if (node.children.empty() && node.geom.width > 3 * node.geom.height && node.geom.height >= 8) ++bars;
        for (const auto& c : node.children) count(c);
      };
      count(window_tree(x(), control[0]));
      return bars >= 2;
    }));
    sync(x());
    // "fractional zooming", the second toggle under the two scales.
    if (fractional) {
      EXPECT_TRUE(click(display(), control[0], 14, 114, 1));
    }
    XMoveWindow(x(), control[0], 900, 600);
    sync(x());
    return app;
  };
  auto settled = [&](process& app, found& f) {
    return wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      return f.area != 0 && f.divider > 0 && err.find("line work done") != std::string::npos &&
             layout_settled(x(), f.area, err);
    });
  };
  auto app = start(long_path, true);
  found f;
  ASSERT_TRUE(settled(app, f)) << app.err_so_far();
  ASSERT_NE(window_name(x(), main_).value_or("").find("timebase=1X"), std::string::npos)
      << window_name(x(), main_).value_or("");
  ASSERT_TRUE(key(display(), f.area, "End"));
  ASSERT_TRUE(point_at_corner(f));
  ASSERT_TRUE(steady_look(f));
  // The fresh start's burst at 1X, the reference: at 1/2X each line fills
  // two rows, so the burst spans twice its rows.
  const burst_rows fresh = rows_of_burst(f);
  ASSERT_GT(fresh.lit, 20);
  EXPECT_EQ(fresh.lit, fresh.last - fresh.first + 1);
  ASSERT_TRUE(key(display(), f.area, "alt+Up"));
  ASSERT_TRUE(wait_until([&] { return window_name(x(), main_).value_or("").find("timebase=1/2X") != std::string::npos; }))
      << window_name(x(), main_).value_or("");
  // The zoom keeps the cursor row: End brings the burst back into view.
  ASSERT_TRUE(key(display(), f.area, "End"));
  ASSERT_TRUE(point_at_corner(f));
  burst_rows stepped;
  // Once the rows between the lines are drawn, the burst's rows stay.
  wait_until([&] {
    if (!steady_look(f)) return false;
    const burst_rows now = rows_of_burst(f);
    const bool same_rows = now.first == stepped.first && now.last == stepped.last && now.lit == stepped.lit;
    stepped = now;
    return same_rows && now.first >= 0;
  });
  EXPECT_EQ(stepped.lit, stepped.last - stepped.first + 1)
      << "rows " << stepped.first << ".." << stepped.last << " of the burst, " << stepped.lit << " lit";
  EXPECT_NEAR(stepped.last - stepped.first, 2 * (fresh.last - fresh.first), 4);
  close_main_window(app, main_);
}

// Transform sizes chosen from the popup (process > transform size) on a
// screen wide enough for the window to widen past 1280 pixels. After each
// change the frequency ruler spans the drawing area, and it, the Hz scroll
// bar and the title show the pixels and text of a fresh start with
// "-fftsize" at that size in a window of the same size (a start fits the
// file's lines to the rows, so the time views are not compared). Going back
// to the size of the start gives back the start's views, the play deck's
// speed among them.
class views_follow_wide_gui : public views_follow_gui {
 protected:
  testkit::xvfb_options screen() const override { return {1600, 1200, 24, {}}; }

  static constexpr int seconds = 60;

  // The program on path, its views found once the lines are drawn and the
  // keys pressed; the look at that state.
  std::optional<views_look> start_at(process& app, const std::vector<std::string>& keys, found& f) {
    main_ = wait_for_main_window();
    if (main_ == 0) return std::nullopt;
    const std::string frames = std::to_string(seconds * 44100);
    if (!app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) return std::nullopt;
    if (!wait_until([&] {
          const std::string err = app.err_so_far();
          f = find_views();
          return f.area != 0 && f.windows[frequency_ruler] != 0 && err.find("line work done") != std::string::npos &&
                 layout_settled(x(), f.area, err);
        }))
      return std::nullopt;
    for (const std::string& k : keys)
      if (!key(display(), f.area, k)) return std::nullopt;
    if (!point_at_corner(f)) return std::nullopt;
    return steady_look(f);
  }

  // Chooses size from the popup and waits for the redraw; the steady look.
  std::optional<views_look> choose(process& app, found& f, int size) {
    const size_t said = app.err_so_far().size();
    {
      // As the kit's chooser, with the popup posted near the area's left
      // edge, inside the narrowest window.
      const auto a = box_of(x(), f.area);
      const auto m = box_of(x(), main_);
      if (!a || !m) return std::nullopt;
      XRaiseWindow(x(), main_);
      XSync(x(), False);
      const Window popup = post_popup(main_, a->x - m->x + 10, a->y - m->y + 100);
      if (popup == 0) return std::nullopt;
      const Window process_menu = open_menu_entry(popup, 3, 9);
      if (process_menu == 0) return std::nullopt;
      const Window sizes = open_menu_entry(process_menu, 2, 4);
      if (sizes == 0) return std::nullopt;
      const std::vector<int> rows = settled_menu_rows(sizes, 10);
      if (rows.size() != 10) return std::nullopt;
      const int index = static_cast<int>(std::lrint(std::log2(size / 128.0)));
      if (!click(display(), sizes, 30, rows[static_cast<size_t>(index)], 1)) return std::nullopt;
    }
    if (!wait_until([&] { return app.err_so_far().find("line work done", said) != std::string::npos; }))
      return std::nullopt;
    if (!point_at_corner(f)) return std::nullopt;
    std::optional<views_look> v;
    // Once the layout has settled at the window's new size.
    wait_until([&] {
      v = steady_look(f);
      return v && layout_settled(x(), f.area, app.err_so_far());
    });
    return v;
  }

  std::string make_sweep(temp_dir& files) {
    const std::string path = files.file("sweep.wav");
    EXPECT_TRUE(sox_make(path, {"synth", std::to_string(seconds), "sine", "100-20000"}, {.rate = 44100}));
    return path;
  }

  void expect_ruler_spans_area(const found& f, const std::string& name) {
    const auto area = box_of(x(), f.area);
    const auto ruler = box_of(x(), f.windows[frequency_ruler]);
    ASSERT_TRUE(area && ruler);
    EXPECT_EQ(ruler->width, area->width) << name;
  }

  void walk_sizes(const std::vector<int>& sizes) {
    temp_dir files;
    const std::string path = make_sweep(files);
    struct step {
      std::string name;
      int size;
      views_look look;
      int width, height;  // the main window's
    };
    std::vector<step> steps;
    {
      auto app = start_kestrova({"-debug", "-fftsize", std::to_string(sizes.front()), path});
      found f;
      ASSERT_TRUE(start_at(app, {}, f)) << app.err_so_far();
      for (size_t i = 1; i < sizes.size(); ++i) {
        const std::string name = std::to_string(sizes[i - 1]) + " to " + std::to_string(sizes[i]);
        SCOPED_TRACE(name);
        auto v = choose(app, f, sizes[i]);
        ASSERT_TRUE(v) << app.err_so_far();
        expect_ruler_spans_area(f, name);
        const auto g = geometry(x(), main_);
        ASSERT_TRUE(g);
        steps.push_back({name, sizes[i], *v, g->width, g->height});
      }
      const process_result r = close_main_window(app, main_);
      EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    }
    // The references: fresh starts at each state's size in its window (one
    // start serves the steps that reach the same state).
    for (size_t i = 0; i < steps.size(); ++i) {
      const step& s = steps[i];
      SCOPED_TRACE(s.name);
      bool seen = false;
      for (size_t j = 0; j < i; ++j)
        seen = seen || (steps[j].size == s.size && steps[j].width == s.width && steps[j].height == s.height);
      if (seen) continue;
      auto app = start_kestrova({"-debug", "-fftsize", std::to_string(s.size), "-geometry",
                                 std::to_string(s.width) + "x" + std::to_string(s.height), path});
      found f;
      auto fresh = start_at(app, {}, f);
      ASSERT_TRUE(fresh) << app.err_so_far();
      // The title up to the timebase: a start fits the file's lines to the
      // rows, a size change keeps their length, so the zooms may differ.
      auto cut = [](views_look v) {
        v.title = v.title.substr(0, v.title.find(" timebase="));
        return v;
      };
      *fresh = cut(*fresh);
      for (size_t j = i; j < steps.size(); ++j) {
        const step& t = steps[j];
        if (t.size != s.size || t.width != s.width || t.height != s.height) continue;
        const views_look after = cut(t.look);
        for (int c : {frequency_ruler, hz_bar, title_text}) {
          EXPECT_TRUE(same_cell(*fresh, after, c))
              << t.name << ": the " << column_names[c] << " differs from a fresh start's; " << describe(*fresh, after);
          if (!same_cell(*fresh, after, c)) {
            dump_if_asked(fresh->pictures[c], "/tmp/views_size_" + t.name + "_" + std::to_string(c) + "_fresh.ppm");
            dump_if_asked(t.look.pictures[c], "/tmp/views_size_" + t.name + "_" + std::to_string(c) + "_after.ppm");
          }
        }
      }
      close_main_window(app, main_);
    }
  }
};

TEST_F(views_follow_wide_gui, transform_sizes_that_widen_and_narrow_the_window_show_a_fresh_starts_views) {
  walk_sizes({2048, 4096, 8192, 4096, 2048});
}

TEST_F(views_follow_wide_gui, transform_sizes_down_and_back_show_a_fresh_starts_views) {
  walk_sizes({2048, 512, 1024});
}

TEST_F(views_follow_wide_gui, transform_sizes_up_to_the_largest_and_back_show_a_fresh_starts_views) {
  walk_sizes({8192, 16384, 32768, 16384});
}

// To the smallest size and back: every view of the start comes back, the
// play deck's speed readout among them, and the window at the smallest
// size is no narrower than its title needs.
TEST_F(views_follow_wide_gui, the_smallest_transform_size_and_back_gives_back_the_start) {
  temp_dir files;
  const std::string path = make_sweep(files);
  auto app = start_kestrova({"-debug", "-playdeck", "-fftsize", "2048", path});
  found f;
  deck_ = wait_for_window(x(), {"^play deck", "", true});
  ASSERT_NE(deck_, 0u) << app.err_so_far();
  XMoveWindow(x(), deck_, 1100, 600);
  const auto start = start_at(app, {}, f);
  ASSERT_TRUE(start) << app.err_so_far();
  const auto small = choose(app, f, 128);
  ASSERT_TRUE(small) << app.err_so_far();
  const auto g = geometry(x(), main_);
  ASSERT_TRUE(g);
  // "k" and the memory indicator in the window manager's title font.
  EXPECT_GE(g->width, 2 * 6 * static_cast<int>(small->title.size())) << small->title;
  const auto back = choose(app, f, 2048);
  ASSERT_TRUE(back) << app.err_so_far();
  expect_ruler_spans_area(f, "back to 2048");
  for (int c : {frequency_ruler, hz_bar, colour_ramp, title_text, play_deck}) {
    EXPECT_TRUE(same_cell(*start, *back, c)) << "the " << column_names[c] << " is not the start's; "
                                              << describe(*start, *back);
    if (!same_cell(*start, *back, c)) {
      dump_if_asked(start->pictures[c], "/tmp/views_small_" + std::to_string(c) + "_start.ppm");
      dump_if_asked(back->pictures[c], "/tmp/views_small_" + std::to_string(c) + "_back.ppm");
    }
  }
  close_main_window(app, main_);
}

// At 5X on 2048 points, 8192 points hold a quarter of the lines, too few
// for 5X on these rows: the history is laid out as a fresh start at 8192
// in that window lays it out (the whole file at 1X, the transform of zeros
// before it in the top rows), the timebase the same, and the zoom-in key
// does there what it does at that start.
TEST_F(views_follow_wide_gui, a_transform_size_at_a_zoomed_out_timebase_refits_the_zoom) {
  temp_dir files;
  const std::string path = make_sweep(files);
  // Dark rows in the spectrogram's top quarter, and the title after the
  // zoom-in key then the Hz zoom key (whose change in the title shows both
  // were taken).
  struct refit_look {
    std::string title, keyed_title;
    int dark = 0;
  };
  auto look_at = [&](found& f, const views_look& v) -> std::optional<refit_look> {
    refit_look out;
    out.title = v.title;
    const auto img = capture(x(), f.area);
    if (!img) return std::nullopt;
    for (int y = 0; y < f.divider / 4; ++y)
      if (lit_in_row(*img, y, 0, -1, 300) == 0) ++out.dark;
    if (!key(display(), f.area, "alt+Up") || !key(display(), f.area, "alt+Right")) return std::nullopt;
    const std::string hz = v.title.substr(0, v.title.find(" timebase="));
    if (!wait_until([&] {
          const std::string t = window_name(x(), main_).value_or("");
          return t.substr(0, t.find(" timebase=")) != hz;
        }))
      return std::nullopt;
    out.keyed_title = window_name(x(), main_).value_or("");
    return out;
  };
  std::optional<refit_look> changed;
  std::string geometry_text;
  {
    auto app = start_kestrova({"-debug", "-fftsize", "2048", "-geometry", "1024x900", path});
    found f;
    ASSERT_TRUE(start_at(app, {}, f)) << app.err_so_far();
    // Zoomed out step by step to 5X (each step shown in the title).
    for (const char* zoom : {"timebase=2X", "timebase=3X", "timebase=4X", "timebase=5X"}) {
      ASSERT_TRUE(key(display(), f.area, "alt+Down"));
      ASSERT_TRUE(wait_until([&] { return window_name(x(), main_).value_or("").find(zoom) != std::string::npos; }))
          << window_name(x(), main_).value_or("");
    }
    ASSERT_TRUE(key(display(), f.area, "End"));
    const auto start = steady_look(f);
    ASSERT_TRUE(start) << app.err_so_far();
    ASSERT_NE(start->title.find("timebase=5X"), std::string::npos) << start->title;
    const auto after = choose(app, f, 8192);
    ASSERT_TRUE(after) << app.err_so_far();
    const auto g = geometry(x(), main_);
    ASSERT_TRUE(g);
    geometry_text = std::to_string(g->width) + "x" + std::to_string(g->height);
    changed = look_at(f, *after);
    ASSERT_TRUE(changed) << window_name(x(), main_).value_or("") << "\n" << app.err_so_far();
    close_main_window(app, main_);
  }
  // The same command line at 8192 (the popup's change may widen the window
  // on the screen; a start keeps the size it is given), started afresh: the
  // settings written at the first one's Quit hold its Hz zoom key's factor.
  temp_home fresh_home;
  auto app = start_kestrova({"-debug", "-fftsize", "8192", "-geometry", "1024x900", path},
                            env_changes{}.put("HOME", fresh_home.path()));
  found f;
  const auto fresh_start = start_at(app, {}, f);
  ASSERT_TRUE(fresh_start) << app.err_so_far();
  const auto fresh = look_at(f, *fresh_start);
  ASSERT_TRUE(fresh) << window_name(x(), main_).value_or("") << "\n" << app.err_so_far();
  // The whole title: the Hz and the time zoom, before the keys and after.
  EXPECT_EQ(changed->title, fresh->title) << "window after the change " << geometry_text;
  EXPECT_EQ(changed->keyed_title, fresh->keyed_title);
  // The timebase and what the zoom-in key leaves of it.
  auto timebase = [](const std::string& t) { return t.substr(std::min(t.find(" timebase="), t.size())); };
  EXPECT_EQ(timebase(changed->title), timebase(fresh->title))
      << changed->title << "\n" << fresh->title << "\nwindow after the change " << geometry_text;
  EXPECT_EQ(changed->dark, fresh->dark);
  EXPECT_EQ(timebase(changed->keyed_title), timebase(fresh->keyed_title))
      << changed->keyed_title << "\n" << fresh->keyed_title;
  close_main_window(app, main_);
}

// The cursor readout over a tone: the picture's brightest column is the
// tone's bin, and the readout with the pointer on that column names the
// tone within half a bin (at a Hz factor k the column shows k bins from the
// one the readout names). The readout's text is read off the panel with the
// glyphs of its font, drawn by the test on the same server.
struct readout_case {
  int rate, size;
  double tone;
  int hz_factor;
  int scroll_keys;  // Shift+Right presses: the Hz scroll offset moved right
  // Two groups: a stereo file with one mapping per group ("-overlays 1"),
  // the tone on the right channel and another tone, twice as high, on the
  // left; the pointer goes to the tone in the second group.
  bool two_groups = false;
};

class cursor_readout_gui : public views_follow_gui {
 protected:
  std::vector<std::pair<char, std::vector<bool>>> glyphs;
  int ascent = 0, cell_width = 0, cell_height = 0;

  // The label font's glyphs as masks, drawn on a pixmap of this server.
  bool load_glyphs() {
    XFontStruct* font = XLoadQueryFont(x(), "6x13");
    if (font == nullptr) return false;
    ascent = font->ascent;
    cell_width = font->max_bounds.width;
    cell_height = font->ascent + font->descent;
    const Window root = DefaultRootWindow(x());
    const int depth = DefaultDepth(x(), DefaultScreen(x()));
    Pixmap p = XCreatePixmap(x(), root, static_cast<unsigned>(cell_width), static_cast<unsigned>(cell_height),
                             static_cast<unsigned>(depth));
    GC gc = XCreateGC(x(), p, 0, nullptr);
    XSetFont(x(), gc, font->fid);
    XSetForeground(x(), gc, WhitePixel(x(), DefaultScreen(x())));
    XSetBackground(x(), gc, BlackPixel(x(), DefaultScreen(x())));
    for (char c : std::string("0123456789. Hz-")) {
      XDrawImageString(x(), p, gc, 0, ascent, &c, 1);
      XImage* img = XGetImage(x(), p, 0, 0, static_cast<unsigned>(cell_width), static_cast<unsigned>(cell_height),
                              AllPlanes, ZPixmap);
      if (img == nullptr) return false;
      std::vector<bool> mask;
      for (int yy = 0; yy < cell_height; ++yy)
        for (int xx = 0; xx < cell_width; ++xx)
          mask.push_back(XGetPixel(img, xx, yy) != BlackPixel(x(), DefaultScreen(x())));
      XDestroyImage(img);
      glyphs.emplace_back(c, mask);
    }
    XFreeGC(x(), gc);
    XFreePixmap(x(), p);
    XFreeFontInfo(nullptr, font, 0);
    return true;
  }

  // The text of n cells at (left, top) of img, or "" when a cell is no glyph.
  std::string read_text(const window_image& img, int left, int top, int n) {
    if (left < 0 || top < 0 || left + n * cell_width > img.width || top + cell_height > img.height) return "";
    const rgb bg = img.at(left, top);
    std::string text;
    for (int i = 0; i < n; ++i) {
      std::vector<bool> mask;
      for (int yy = 0; yy < cell_height; ++yy)
        for (int xx = 0; xx < cell_width; ++xx) mask.push_back(!(img.at(left + i * cell_width + xx, top + yy) == bg));
      char found = 0;
      for (const auto& [c, m] : glyphs)
        if (m == mask) found = c;
      if (found == 0) return "";
      text += found;
    }
    return text;
  }

  // The frequency the readout in the panel shows, if one is shown.
  std::optional<double> readout_hz(const window_image& img, int divider) {
    const int left = std::max(img.width - 153, 0);
    for (int top = divider + 1; top < divider + 30; ++top) {
      const std::string t = read_text(img, left, top, 13);
      if (t.size() == 13 && t.substr(9, 4) == " Hz ") return std::strtod(t.substr(0, 9).c_str(), nullptr);
    }
    return std::nullopt;
  }

  void check(const readout_case& c) {
    const std::string name = std::to_string(c.rate) + " Hz, " + std::to_string(c.size) + " points, tone " +
                             std::to_string(c.tone) + ", Hz factor " + std::to_string(c.hz_factor) +
                             ", Shift+Right " + std::to_string(c.scroll_keys);
    SCOPED_TRACE(name + (c.two_groups ? ", two groups" : ""));
    temp_dir files;
    const std::string path = files.file("tone.wav");
    if (c.two_groups)
      ASSERT_TRUE(sox_make(path, {"synth", "6", "sine", std::to_string(2 * c.tone), "sine", std::to_string(c.tone)},
                           {.channels = 2, .rate = c.rate}));
    else
      ASSERT_TRUE(sox_make(path, {"synth", "6", "sine", std::to_string(c.tone)}, {.rate = c.rate}));
    const std::string zoom = std::to_string(c.hz_factor) + "x1+0+0";
    std::vector<std::string> args = {"-debug", "-fftsize", std::to_string(c.size), "-spectro.zoom", zoom,
                                     "-geometry", c.two_groups ? "1024x600" : "512x600", path};
    if (c.two_groups) args.insert(args.begin(), {"-overlays", "1"});
    // A HOME of its own: the zoom and frequency scroll a case's quit saves
    // would come back in the next case's start.
    ASSERT_TRUE(files.write("home/.keep", ""));
    auto app = start_kestrova(args, env_changes{}.put("HOME", files.file("home")));
    main_ = wait_for_main_window();
    ASSERT_NE(main_, 0u) << app.err_so_far();
    const std::string frames = std::to_string(6 * c.rate);
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) << app.err_so_far();
    found f;
    ASSERT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      return f.area != 0 && f.divider > 100 && err.find("line work done") != std::string::npos &&
             layout_settled(x(), f.area, err);
    })) << app.err_so_far();
    for (int i = 0; i < c.scroll_keys; ++i) ASSERT_TRUE(key(display(), f.area, "shift+Right"));
    ASSERT_TRUE(point_at_corner(f));
    const auto first = steady_look(f);
    ASSERT_TRUE(first);
    // The Hz factor in force (a factor too large for the window is lowered).
    const size_t hz_at = first->title.find("Hz=");
    ASSERT_NE(hz_at, std::string::npos) << first->title;
    const int k = std::atoi(first->title.c_str() + hz_at + 3);
    ASSERT_GE(k, 1) << first->title;
    const auto img = capture(x(), f.area);
    ASSERT_TRUE(img);
    // The picture: the brightest column of a row in the middle of the
    // spectrogram is the column of the tone's nearest bin.
    const int row = f.divider / 2;
    // Two groups share the width with a 2-pixel gap: the second starts at
    // (width - 1) / 2 + 2.
    const int first_column = c.two_groups ? (img->width - 1) / 2 + 2 : 0;
    int brightest = first_column;
    for (int xx = first_column; xx < img->width; ++xx)
      if (level(img->at(xx, row)) > level(img->at(brightest, row))) brightest = xx;
    const double bin_hz = static_cast<double>(c.rate) / c.size;
    const long tone_bin = std::lrint(c.tone / bin_hz);
    if (c.scroll_keys == 0) {
      EXPECT_EQ(brightest - first_column, tone_bin / k) << name;
    }
    // The readout with the pointer on that column (the one at the corner
    // read first: the move is seen when the text changes).
    const std::optional<double> at_corner = readout_hz(*img, f.divider);
    const std::string id = window_id_text(f.area);
    // The first move into a group shows only its panel: into the second
    // group first at its far right, where the readout names a frequency
    // above twice the tone.
    if (c.two_groups) {
      ASSERT_TRUE(
          xdotool(display(), {"mousemove", "--window", id, std::to_string(img->width - 2), std::to_string(row)}));
    }
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(brightest), std::to_string(row)}));
    std::optional<double> hz;
    ASSERT_TRUE(wait_until([&] {
      const auto now = capture(x(), f.area);
      if (now) hz = readout_hz(*now, f.divider);
      return hz.has_value() && (!at_corner || *hz != *at_corner) && (!c.two_groups || *hz < 2 * c.tone);
    })) << name << ": no readout read at the brightest column" << (hz ? ", the last read " + std::to_string(*hz) : "");
    const double error_bins = (c.tone - *hz) / bin_hz;
    // From the tone to the nearest bin the column shows.
    const double off = error_bins < 0 ? -error_bins : std::max(error_bins - (k - 1), 0.0);
    worst_error = std::max(worst_error, off);
    EXPECT_GE(error_bins, -0.5) << name << ": readout " << *hz << " at Hz factor " << k;
    EXPECT_LE(error_bins, k - 0.5) << name << ": readout " << *hz << " at Hz factor " << k;
    close_main_window(app, main_);
  }

 public:
  static double worst_error;
};

double cursor_readout_gui::worst_error = 0.0;

TEST_F(cursor_readout_gui, names_the_tone_under_the_pointer_at_several_rates_and_sizes) {
  ASSERT_TRUE(load_glyphs());
  const std::vector<readout_case> cases = {
      {44100, 2048, 1000.0, 1, 0},
      {48000, 4096, 3000.0, 1, 0},
      {22050, 1024, 5000.0, 1, 0},
  };
  for (const readout_case& c : cases) check(c);
  std::printf("worst distance from the tone to the bins the readout names: %.3f bins\n", worst_error);
}

TEST_F(cursor_readout_gui, names_the_tone_under_the_pointer_at_hz_factors_and_scroll_offsets) {
  ASSERT_TRUE(load_glyphs());
  const std::vector<readout_case> cases = {
      {44100, 2048, 7000.0, 1, 3},
      {44100, 8192, 1000.0, 2, 0},
      // 4X with room to scroll (1024 columns): the tone stays clear of the
      // readout's text, where the pointer's column would cross the glyphs.
      {48000, 8192, 5000.0, 4, 2},
  };
  for (const readout_case& c : cases) check(c);
  std::printf("worst distance from the tone to the bins the readout names: %.3f bins\n", worst_error);
}

TEST_F(cursor_readout_gui, names_the_tone_under_the_pointer_in_the_second_channel_group) {
  ASSERT_TRUE(load_glyphs());
  const std::vector<readout_case> cases = {
      {44100, 2048, 3000.0, 1, 0, true},
      {48000, 4096, 1000.0, 1, 0, true},
  };
  for (const readout_case& c : cases) check(c);
  std::printf("worst distance from the tone to the bins the readout names: %.3f bins\n", worst_error);
}
}  // namespace
