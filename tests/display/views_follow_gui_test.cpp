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

void dump(const std::optional<window_image>& img, const std::string& path) {
  if (!img || std::getenv("VIEWS_DUMP") == nullptr) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6 %d %d 255\n", img->width, img->height);
  for (const rgb& p : img->pixels) std::fwrite(&p, 1, 3, f);
  std::fclose(f);
}

bool same_cell(const views_look& a, const views_look& b, int c) {
  return c == title_text ? a.title == b.title : same(a.pictures[c], b.pictures[c]);
}

class views_follow_gui : public gui_test {
 protected:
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
        dump(before.pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_before.ppm");
        dump(after->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_after.ppm");
        if (row.back_to)
          dump(row.back_to->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_ref.ppm");
      }
    for (int c = 0; c < column_count && row.back_to == nullptr; ++c) {
      if (row.expected[c] != 'U') continue;
      EXPECT_TRUE(same_cell(before, *after, c)) << row.name << " moved the " << column_names[c] << ": "
                                                << describe(before, *after);
      if (!same_cell(before, *after, c)) {
        dump(before.pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_before.ppm");
        dump(after->pictures[c], std::string("/tmp/views_") + row.name + "_" + std::to_string(c) + "_after.ppm");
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
};

TEST_F(views_follow_gui, a_file_load_through_the_open_dialog_shows_the_new_rate_in_every_view) {
  temp_dir files;
  const std::vector<std::string> options = {"-debug", "-spectro.zoom", "2x1+0+0", "-geometry", "512x900"};
  const std::vector<load_row> rows = {
      {"a file load through the open dialog at another rate, 44.1 kHz to 22.05 kHz", 44100, 22050, "FFFF--F-"},
      {"a file load through the open dialog at another rate, 22.05 kHz to 48 kHz", 22050, 48000, "FFFF--F-"},
  };
  auto sweep = [&](int rate) {
    const std::string path = files.file("sweep" + std::to_string(rate) + ".wav");
    EXPECT_TRUE(sox_make(path, {"synth", "20", "sine", "100-10000"}, {.rate = rate}));
    return path;
  };
  // The program started on path with the options, its views found and
  // steady once the file is read and the lines are drawn.
  auto start_on = [&](const std::string& path, int rate, found& f) {
    auto app = start_kestrova([&] {
      auto args = options;
      args.push_back(path);
      return args;
    }());
    main_ = wait_for_main_window();
    EXPECT_NE(main_, 0u) << app.err_so_far();
    const std::string frames = std::to_string(20 * rate);
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      f = find_views();
      if (f.area == 0 || err.find("line work done") == std::string::npos) return false;
      for (int c : {time_ruler, frequency_ruler, time_bar, hz_bar})
        if (f.windows[c] == 0) return false;
      return layout_settled(x(), f.area, err);
    })) << app.err_so_far();
    EXPECT_TRUE(point_at_corner(f));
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
    // The reference: a fresh start on the file that is loaded below.
    found f;
    std::optional<views_look> fresh;
    bool fresh_sized_on_final_area = true;
    {
      auto app = start_on(to, row.to_rate, f);
      fresh = steady_look(f);
      ASSERT_TRUE(fresh) << app.err_so_far();
      // A start may size the file's lines (they fit the whole file in the
      // area's rows) on the area before the window took its final size, and
      // keep that line length after the resize: then its time ruler and
      // time scroll bar are not a reference for a load's.
      const std::string err = app.err_so_far();
      fresh_sized_on_final_area = err.find("spectro resize", err.find("load phase sized")) == std::string::npos;
      stop(app);
    }
    ASSERT_NE(fresh->title.find("Hz=2X"), std::string::npos) << fresh->title;
    auto app = start_on(from, row.from_rate, f);
    auto before = steady_look(f);
    ASSERT_TRUE(before) << app.err_so_far();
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
      if (c != time_bar && c != hz_bar) {
        EXPECT_FALSE(same_cell(*before, *after, c)) << row.name << ": the " << column_names[c] << " kept the old file's";
      }
      if (!followed) {
        dump(fresh->pictures[c], std::string("/tmp/views_load_") + std::to_string(c) + "_fresh.ppm");
        dump(after->pictures[c], std::string("/tmp/views_load_") + std::to_string(c) + "_after.ppm");
      }
    }
    stop(app);
  }
}


// Transform sizes chosen from the popup (process > transform size) on a
// screen wide enough for the window to widen past 1280 pixels: after each
// change every view that shows the size (the rulers, the scroll bars, the
// title) shows the pixels and text of a fresh start with "-fftsize" at that
// size, and the frequency ruler spans the whole drawing area. A walk at a
// zoomed-out timebase starts both programs at the same zoom keys: a size
// whose history is too short for the zoom refits it as a start does.
class views_follow_wide_gui : public views_follow_gui {
 protected:
  testkit::xvfb_options screen() const override { return {1600, 1200, 24, {}}; }

  struct walk {
    std::vector<int> sizes;         // the first is the start's, the rest chosen in turn
    std::vector<std::string> keys;  // pressed after each start, before the first look
  };

  // The program on path at size, its views found once the lines are drawn
  // and the keys pressed; the look at that state.
  std::optional<views_look> start_at(process& app, int size, const std::vector<std::string>& keys, found& f) {
    main_ = wait_for_main_window();
    if (main_ == 0) return std::nullopt;
    if (!app.wait_for_err("read_audio_samples frames=882000 of 882000")) return std::nullopt;
    if (!wait_until([&] {
          const std::string err = app.err_so_far();
          f = find_views();
          return f.area != 0 && f.windows[frequency_ruler] != 0 && f.windows[time_ruler] != 0 &&
                 err.find("line work done") != std::string::npos && layout_settled(x(), f.area, err);
        }))
      return std::nullopt;
    for (const std::string& k : keys)
      if (!key(display(), f.area, k)) return std::nullopt;
    if (!point_at_corner(f)) return std::nullopt;
    (void)size;
    return steady_look(f);
  }

  std::vector<std::string> options(const std::string& path, int size) {
    return {"-debug", "-fftsize", std::to_string(size), path};
  }

  void walk_sizes(const walk& w) {
    temp_dir files;
    const std::string path = files.file("sweep.wav");
    ASSERT_TRUE(sox_make(path, {"synth", "20", "sine", "100-20000"}, {.rate = 44100}));
    // The references: a fresh start at each size.
    std::vector<std::pair<int, views_look>> fresh;
    for (int size : w.sizes) {
      bool known = false;
      for (const auto& [s, v] : fresh) known = known || s == size;
      if (known) continue;
      auto app = start_kestrova(options(path, size));
      found f;
      auto v = start_at(app, size, w.keys, f);
      ASSERT_TRUE(v) << "fresh start at " << size << ": " << app.err_so_far();
      fresh.emplace_back(size, *v);
      close_main_window(app, main_);
    }
    auto reference = [&](int size) -> const views_look& {
      for (const auto& [s, v] : fresh)
        if (s == size) return v;
      return fresh.front().second;
    };
    auto app = start_kestrova(options(path, w.sizes.front()));
    found f;
    ASSERT_TRUE(start_at(app, w.sizes.front(), w.keys, f)) << app.err_so_far();
    for (size_t i = 1; i < w.sizes.size(); ++i) {
      const int size = w.sizes[i];
      const std::string name = std::to_string(w.sizes[i - 1]) + " to " + std::to_string(size);
      SCOPED_TRACE(name);
      const size_t said = app.err_so_far().size();
      choose_transform_size(main_, size);
      ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done", said) != std::string::npos; }))
          << app.err_so_far();
      ASSERT_TRUE(point_at_corner(f));
      const views_look& want = reference(size);
      std::optional<views_look> after;
      const bool followed = wait_until([&] {
        after = steady_look(f);
        if (!after) return false;
        for (int c : {time_ruler, frequency_ruler, time_bar, hz_bar, title_text})
          if (!same_cell(want, *after, c)) return false;
        return true;
      });
      ASSERT_TRUE(after) << app.err_so_far();
      EXPECT_TRUE(followed) << name << ": " << describe(want, *after);
      for (int c : {time_ruler, frequency_ruler, time_bar, hz_bar, title_text}) {
        EXPECT_TRUE(same_cell(want, *after, c)) << name << ": the " << column_names[c] << " differs from a fresh start's";
        if (!same_cell(want, *after, c)) {
          dump(want.pictures[c], "/tmp/views_size_" + name + "_" + std::to_string(c) + "_fresh.ppm");
          dump(after->pictures[c], "/tmp/views_size_" + name + "_" + std::to_string(c) + "_after.ppm");
        }
      }
      // The frequency ruler spans the drawing area.
      const auto area = box_of(x(), f.area);
      const auto ruler = box_of(x(), f.windows[frequency_ruler]);
      ASSERT_TRUE(area && ruler);
      EXPECT_EQ(ruler->width, area->width) << name;
    }
    const process_result r = close_main_window(app, main_);
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  }
};

TEST_F(views_follow_wide_gui, transform_sizes_that_widen_and_narrow_the_window_show_a_fresh_starts_views) {
  walk_sizes({{2048, 4096, 8192, 4096, 2048}, {}});
}

TEST_F(views_follow_wide_gui, transform_sizes_down_to_the_smallest_and_back_show_a_fresh_starts_views) {
  walk_sizes({{2048, 1024, 512, 256, 128, 2048}, {}});
}

TEST_F(views_follow_wide_gui, transform_sizes_up_to_the_largest_and_back_show_a_fresh_starts_views) {
  walk_sizes({{8192, 16384, 32768, 65536, 8192}, {}});
}

// At 5X: 8192 points hold too few lines for 5X on these rows; the zoom
// steps in to what fits, as a start at 8192 does with the same keys.
TEST_F(views_follow_wide_gui, transform_sizes_at_a_zoomed_out_timebase_refit_the_zoom) {
  walk_sizes({{4096, 8192, 4096}, {"alt+Down", "alt+Down", "alt+Down", "alt+Down", "End"}});
}
}  // namespace
