// Window sizes and places across quit and restart, through the real program
// under a real window manager (Debian's openbox): what a start reads comes
// back unchanged at the next quit, and a window without a stored place is
// placed by the manager. Every start has a HOME of its own, given the
// settings file the previous one wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

namespace {

using namespace testkit;

struct placed_size {
  int width = -1, height = -1, x = -1, y = -1;
};

// "WxH+X+Y" or "+X+Y".
placed_size parse_place(const std::string& text) {
  placed_size p;
  if (text.find('x') != std::string::npos)
    std::sscanf(text.c_str(), "%dx%d%d%d", &p.width, &p.height, &p.x, &p.y);
  else
    std::sscanf(text.c_str(), "%d%d", &p.x, &p.y);
  return p;
}

// The ".geometry" lines of a settings file: option word to value.
std::map<std::string, std::string> geometry_lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t blank = line.find(' ');
    if (blank != std::string::npos && blank >= 9 && line.compare(blank - 9, 9, ".geometry") == 0)
      lines[line.substr(0, blank)] = line.substr(blank + 1);
    at = end + 1;
  }
  return lines;
}

std::string shown(const std::map<std::string, std::string>& lines) {
  std::string s;
  for (const auto& [word, value] : lines) s += word + " " + value + "\n";
  return s;
}

// The plot windows, each with the place and size it is started with.
struct plot_window {
  const char* word;
  const char* title;
  const char* geometry;
};
constexpr plot_window plots[] = {
    {"spectro", "^kestrova", "800x600+10+20"},
    {"average", "^average", "500x300+300+40"},
    {"histogram", "^histogram", "400x200+760+420"},
    {"waveform", "^waveform", "600x150+20+760"},
};

class window_places_gui : public gui_test {
 protected:
  virtual bool with_window_manager() const { return true; }
  xvfb_options screen() const override {
    xvfb_options o;
    o.window_manager = with_window_manager();
    return o;
  }

  // The frame's top-left corner on the screen, once the manager framed w
  // (without a manager, the window's own).
  std::optional<std::pair<int, int>> framed_corner(Window w) {
    std::optional<std::pair<int, int>> corner;
    wait_until([&] {
      const Window frame = frame_of(x(), w);
      const auto g = frame != w || !with_window_manager() ? geometry(x(), frame) : std::nullopt;
      if (g) corner = std::pair{g->x - g->border, g->y - g->border};
      return corner.has_value();
    });
    return corner;
  }

  // One start in a HOME of its own holding `settings` (none when empty),
  // reading live input from a paced stream when `live`, else a sound file in
  // pause. `check` looks at the windows; then the main window is closed as a
  // window manager does. Returns the settings file written at quit.
  std::string one_start(bool live, const std::vector<std::string>& options, const std::string& settings,
                        const std::function<void(Window main)>& check) {
    auto own_home = std::make_unique<temp_dir>("kestrova-home");
    if (!settings.empty()) {
      EXPECT_TRUE(own_home->write(".kestrova/kestrova_rc", settings));
    }
    process_options o = kestrova_options();
    o.env.put("HOME", own_home->path());
    o.working_directory = own_home->path();
    std::vector<std::string> argv = {kestrova_binary()};
    if (live) {
      o.stdin_pipe = true;
      argv.insert(argv.end(), {"-stdin", "-samplerate", "8000"});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    if (!live) argv.push_back(sound_);
    process app(std::move(argv), std::move(o));
    EXPECT_TRUE(app.start()) << app.start_error();
    std::unique_ptr<paced_feed> feed;
    if (live) {
      // A 1 kHz tone at 8000 frames a second in 50 ms blocks.
      std::string block(400 * 2, '\0');
      for (size_t i = 0; i < block.size(); i += 2) {
        const int v = static_cast<int>(8000 * std::sin(i / 2 * 2 * 3.14159265358979 * 1000 / 8000));
        block[i] = static_cast<char>(v & 255);
        block[i + 1] = static_cast<char>((v >> 8) & 255);
      }
      feed = std::make_unique<paced_feed>(app, blocks_of(block, block.size(), true), std::chrono::milliseconds(50));
    }
    const Window main = wait_for_main_window();
    EXPECT_NE(main, 0u) << app.err_so_far();
    if (main == 0) return {};
    running_ = &app;
    check(main);
    running_ = nullptr;
    close_main_window(app, main);
    if (feed) feed->stop();
    return own_home->read(".kestrova/kestrova_rc");
  }

  // The main window's client size and its drawing area's, once the program
  // (started with "-debug") has laid its drawing out at the area's size and
  // `done` holds for it.
  struct main_size {
    int width = 0, height = 0, area_width = 0, area_height = 0;
  };
  main_size settled_size(Window main, const std::function<bool(const main_size&)>& done = nullptr) {
    main_size m;
    const bool settled = wait_until([&] {
      const Window area = tone_picture::drawing_area_of(x(), main);
      const auto g = geometry(x(), main);
      const auto a = area ? geometry(x(), area) : std::nullopt;
      if (!g || !a || running_ == nullptr) return false;
      m = {g->width, g->height, a->width, a->height};
      return tone_picture::layout_settled(x(), area, running_->err_so_far()) && (!done || done(m));
    });
    // What the program said of the sizes it laid out, to tell a layout that
    // never came from one that was not told.
    std::string told;
    if (!settled && running_ != nullptr) {
      std::istringstream err(running_->err_so_far());
      for (std::string line; std::getline(err, line);)
        if (line.rfind("spectro area ", 0) == 0 || line.rfind("spectro resize ", 0) == 0) told += "\n  " + line;
    }
    EXPECT_TRUE(settled) << "main window " << m.width << "x" << m.height << ", drawing area " << m.area_width
                         << "x" << m.area_height << "; the program told:" << told;
    return m;
  }

  // Starts as `first` says, does `before_quit` and quits; then starts at
  // 2048 points from the file that Quit wrote, and apart with `fresh`
  // asking for the width: both open alike, and each Quit writes the same
  // size for the main window.
  struct quit_width_row {
    const char* what;
    std::vector<std::string> first;
    std::function<void(Window main)> before_quit;
    std::vector<std::string> fresh;
  };
  void check_quit_keeps_the_width(const std::vector<quit_width_row>& rows) {
    const auto size_written = [](const std::string& settings) {
      const auto lines = geometry_lines(settings);
      const placed_size p = parse_place(lines.count("spectro.geometry") ? lines.at("spectro.geometry") : "");
      return std::to_string(p.width) + "x" + std::to_string(p.height);
    };
    const auto shown_size = [](const main_size& m) {
      return std::to_string(m.width) + "x" + std::to_string(m.height) + " (drawing " + std::to_string(m.area_width) +
             "x" + std::to_string(m.area_height) + ")";
    };
    std::printf("%-46s %-24s %-26s %s\n", "before the Quit at 512", "at 512", "next start at 2048",
                "fresh start at 2048");
    for (const quit_width_row& r : rows) {
      SCOPED_TRACE(r.what);
      std::vector<std::string> first = {"-debug"};
      first.insert(first.end(), r.first.begin(), r.first.end());
      main_size small;
      const std::string written = one_start(false, first, "", [&](Window main) {
        settled_size(main);
        if (r.before_quit) r.before_quit(main);
        small = settled_size(main, [](const main_size& m) { return m.area_width == 256; });
      });
      main_size next, fresh;
      const std::string next_written = one_start(false, {"-debug", "-fftsize", "2048"}, written,
                                                 [&](Window main) { next = settled_size(main); });
      std::vector<std::string> fresh_options = {"-debug", "-fftsize", "2048"};
      fresh_options.insert(fresh_options.end(), r.fresh.begin(), r.fresh.end());
      const std::string fresh_written =
          one_start(false, fresh_options, "", [&](Window main) { fresh = settled_size(main); });
      std::printf("%-46s %-24s %-26s %s\n", r.what, shown_size(small).c_str(), shown_size(next).c_str(),
                  shown_size(fresh).c_str());
      EXPECT_EQ(shown_size(next), shown_size(fresh)) << "the Quit at 512 wrote:\n" << written;
      EXPECT_EQ(size_written(next_written), size_written(fresh_written));
    }
  }

  process* running_ = nullptr;  // the start one_start checks

  void check_sizes_and_places_come_back() {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(live ? "live input" : "a file in pause");
      std::vector<std::string> first_options;
      for (const auto& p : plots) {
        if (std::string(p.word) != "spectro") first_options.push_back(std::string("-") + p.word);
        first_options.push_back(std::string("-") + p.word + ".geometry");
        first_options.push_back(p.geometry);
      }
      std::map<std::string, std::pair<int, int>> first_sizes;  // title: client size
      std::string settings;
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        const std::map<std::string, std::string> before = geometry_lines(settings);
        const std::string written = one_start(live, round == 0 ? first_options : std::vector<std::string>{}, settings,
                                              [&](Window) {
          for (const auto& p : plots) {
            const placed_size want = parse_place(p.geometry);
            const Window w = wait_for_window(x(), {p.title, "", true});
            if (w == 0) {
              ADD_FAILURE() << p.title << " did not open";
              continue;
            }
            const auto corner = framed_corner(w);
            ASSERT_TRUE(corner) << p.title << " was not framed";
            EXPECT_EQ(*corner, std::pair(want.x, want.y)) << p.title;
            EXPECT_EQ(announced_position(x(), w), std::optional(std::pair(want.x, want.y))) << p.title;
            // The plot: the size given, the scroll bar's rows taken from its
            // height while the bar is shown.
            Window area = 0;
            std::optional<window_geometry> a;
            EXPECT_TRUE(wait_until([&] {
              area = tone_picture::drawing_area_of(x(), w);
              a = area ? geometry(x(), area) : std::nullopt;
              return a && a->width == want.width &&
                     (a->height == want.height || a->height == want.height - 17);
            })) << p.title << " plot " << (a ? std::to_string(a->width) + "x" + std::to_string(a->height) : "none")
                << ", given " << p.geometry;
            auto c = geometry(x(), w);
            ASSERT_TRUE(c);
            const auto [kept, added] = first_sizes.try_emplace(p.title, c->width, c->height);
            EXPECT_TRUE(wait_until([&] {
              c = geometry(x(), w);
              return c && kept->second == std::pair(c->width, c->height);
            })) << p.title << " window size " << (c ? std::to_string(c->width) + "x" + std::to_string(c->height) : "none")
                << ", at the first start " << kept->second.first << "x" << kept->second.second;
          }
        });
        const std::map<std::string, std::string> after = geometry_lines(written);
        ASSERT_FALSE(after.empty()) << written;
        for (const auto& p : plots) {
          const std::string word = std::string(p.word) + ".geometry";
          EXPECT_EQ(after.count(word) ? after.at(word) : "", p.geometry) << shown(after);
        }
        if (round > 0) {
          EXPECT_EQ(shown(after), shown(before));
        }
        settings = written;
      }
    }
  }

  // Each window at each of three places partly off the screen's top or left
  // edge (a row gives every window another), started from a settings file
  // that holds them, then three times from the file the last quit wrote.
  void check_places_off_the_edges_come_back() {
    struct edge_window {
      const char* word;
      const char* title;
      const char* size;
    };
    constexpr edge_window windows[] = {{"spectro", "^kestrova", "800x600"},
                                       {"average", "^average", "500x300"},
                                       {"stats", "^stats", ""}};
    constexpr const char* places[] = {"+12-60", "-30+100", "+0-40"};
    for (int row = 0; row < 3; ++row) {
      std::map<std::string, std::string> given;  // option word: geometry
      std::string settings;
      for (int k = 0; k < 3; ++k) {
        const edge_window& e = windows[k];
        const std::string geometry = std::string(e.size) + places[(row + k) % 3];
        given[std::string(e.word) + ".geometry"] = geometry;
        if (std::string(e.word) != "spectro") settings += std::string(e.word) + "\n";
        settings += std::string(e.word) + ".geometry " + geometry + "\n";
      }
      for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE("row " + std::to_string(row + 1) + ", start " + std::to_string(start + 1));
        const std::string written = one_start(false, {}, settings, [&](Window) {
          for (const edge_window& e : windows) {
            const placed_size want = parse_place(given[std::string(e.word) + ".geometry"]);
            const Window w = wait_for_window(x(), {e.title, "", true});
            ASSERT_NE(w, 0u) << e.title << " did not open";
            EXPECT_EQ(announced_position(x(), w), std::optional(std::pair(want.x, want.y))) << e.title;
            EXPECT_EQ(framed_corner(w), std::optional(std::pair(want.x, want.y))) << e.title;
          }
        });
        const std::map<std::string, std::string> lines = geometry_lines(written);
        for (const auto& [word, geometry] : given)
          EXPECT_EQ(lines.count(word) ? lines.at(word) : "", geometry) << word << "\n" << written;
        settings = written;
      }
    }
  }

  void SetUp() override {
    gui_test::SetUp();
    sound_ = home().file("tone.wav");
    ASSERT_TRUE(sox_make(sound_, {"synth", "3", "sine", "1000"}));
  }

  std::string sound_;
};

}  // namespace

// Started with a place and size for every plot window, then three times
// with only the file the last quit wrote: every ".geometry" line stays as it
// was given, each window opens at its place with the manager's frame there,
// its plot keeps the size (the horizontal scroll bar's rows counted in), and
// its window has the same size at every start.
TEST_F(window_places_gui, sizes_and_places_come_back_unchanged_after_every_restart) {
  check_sizes_and_places_come_back();
}

// The same without a window manager: the shells themselves stand where the
// frames stood.
class window_places_bare_gui : public window_places_gui {
 protected:
  bool with_window_manager() const override { return false; }
};

TEST_F(window_places_bare_gui, sizes_and_places_come_back_unchanged_after_every_restart) {
  check_sizes_and_places_come_back();
}

// Started without stored places, the main window and the average, histogram
// and stats windows announce no position of their own: the manager places
// them. The places they were given come back at the next start, announced.
TEST_F(window_places_gui, windows_without_a_stored_place_are_placed_by_the_window_manager) {
  struct shown_window {
    const char* word;
    const char* title;
  };
  constexpr shown_window windows[] = {
      {"spectro", "^kestrova"}, {"average", "^average"}, {"histogram", "^histogram"}, {"stats", "^stats"}};
  // Every window, once open and framed, checked with its frame's corner.
  auto each_framed = [&](auto check) {
    for (const auto& s : windows) {
      const Window w = wait_for_window(x(), {s.title, "", true});
      if (w == 0) {
        ADD_FAILURE() << s.title << " did not open";
        continue;
      }
      const auto corner = framed_corner(w);
      ASSERT_TRUE(corner) << s.title << " was not framed";
      check(s, w, *corner);
    }
  };
  std::map<std::string, std::pair<int, int>> placed;
  const std::string written = one_start(false, {"-average", "-histogram", "-stats"}, {}, [&](Window) {
    each_framed([&](const shown_window& s, Window w, std::pair<int, int> corner) {
      placed[s.word] = corner;
      const auto announced = announced_position(x(), w);
      EXPECT_FALSE(announced) << s.title << " announces the position " << announced->first << ","
                              << announced->second;
    });
  });
  // Where the manager put them is what the file keeps, and the next start
  // opens each there.
  const std::map<std::string, std::string> lines = geometry_lines(written);
  for (const auto& s : windows) {
    const std::string word = std::string(s.word) + ".geometry";
    ASSERT_TRUE(lines.count(word)) << word << "\n" << written;
    const placed_size p = parse_place(lines.at(word));
    EXPECT_EQ(std::pair(p.x, p.y), placed[s.word]) << word;
  }
  one_start(false, {}, written, [&](Window) {
    each_framed([&](const shown_window& s, Window w, std::pair<int, int> corner) {
      EXPECT_EQ(corner, placed[s.word]) << s.title;
      EXPECT_EQ(announced_position(x(), w), std::optional(placed[s.word])) << s.title;
    });
  });
}

// Quit keeps the width asked for, not one a small transform size narrowed
// the window to: after a Quit at 512 points (256 columns) the next start at
// 2048 opens as a fresh start asking for that width, whether it was asked
// for by nothing (the screen), "-spectro.geometry" or the toolkit's
// "-geometry", ...
TEST_F(window_places_gui, quit_at_a_small_transform_size_keeps_the_width_the_start_asked_for) {
  check_quit_keeps_the_width({
      {"nothing asked", {"-fftsize", "512"}, nullptr, {}},
      {"-spectro.geometry 700x450", {"-fftsize", "512", "-spectro.geometry", "700x450+0+0"}, nullptr,
       {"-spectro.geometry", "700x450+0+0"}},
      {"-geometry 740x450", {"-fftsize", "512", "-geometry", "740x450+0+0"}, nullptr, {"-geometry", "740x450+0+0"}},
  });
}

// ... or a size from the popup narrowed it, after the user's resize asked
// for its own width.
TEST_F(window_places_gui, quit_after_a_small_transform_size_from_the_popup_keeps_the_width_asked_for) {
  const auto popup_512 = [&](Window main) { choose_transform_size(main, 512); };
  const auto resize_then_popup_512 = [&](Window main) {
    const auto g = geometry(x(), main);
    ASSERT_TRUE(g);
    ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(main), "600", std::to_string(g->height)}));
    settled_size(main, [](const main_size& m) { return m.width == 600; });
    choose_transform_size(main, 512);
  };
  check_quit_keeps_the_width({
      {"nothing asked, 2048 > 512 from the popup", {"-fftsize", "2048"}, popup_512, {}},
      {"-geometry 740x450, 2048 > 512 from the popup", {"-fftsize", "2048", "-geometry", "740x450+0+0"}, popup_512,
       {"-geometry", "740x450+0+0"}},
      {"resized to 600 wide, 2048 > 512 from the popup", {"-fftsize", "2048", "-spectro.geometry", "700x450+0+0"},
       resize_then_popup_512, {"-spectro.geometry", "560x450+0+0"}},
  });
}

// A place at the screen's corner is a stored place like any other: the main
// window, which the toolkit makes unplaced at 0,0 before the settings are
// read, and the other windows announce it and open there.
TEST_F(window_places_gui, a_stored_place_at_the_screen_corner_is_kept) {
  const std::string settings =
      "spectro.geometry 800x600+0+0\naverage\naverage.geometry 500x300+0+0\nstats\nstats.geometry +0+0\n";
  const std::string written = one_start(false, {}, settings, [&](Window) {
    for (const char* title : {"^kestrova", "^average", "^stats"}) {
      const Window w = wait_for_window(x(), {title, "", true});
      ASSERT_NE(w, 0u) << title << " did not open";
      EXPECT_EQ(announced_position(x(), w), std::optional(std::pair(0, 0))) << title;
      EXPECT_EQ(framed_corner(w), std::optional(std::pair(0, 0))) << title;
    }
  });
  const std::map<std::string, std::string> lines = geometry_lines(written);
  for (const char* word : {"spectro.geometry", "average.geometry", "stats.geometry"}) {
    ASSERT_TRUE(lines.count(word)) << word << "\n" << written;
    const placed_size p = parse_place(lines.at(word));
    EXPECT_EQ(std::pair(p.x, p.y), std::pair(0, 0)) << word;
  }
}

// A place partly off the screen's top or left edge ("+12-60" is x 12, y -60)
// comes back at every restart, the main window's as the others'.
TEST_F(window_places_gui, places_partly_off_the_top_or_left_edge_come_back) {
  check_places_off_the_edges_come_back();
}

TEST_F(window_places_bare_gui, places_partly_off_the_top_or_left_edge_come_back) {
  check_places_off_the_edges_come_back();
}
