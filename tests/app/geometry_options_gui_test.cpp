// Every window's ".geometry" option, and the ".zoom" texts, through the real
// program: a value it cannot use is named on standard error, and the window
// keeps what a start without the option gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/testkit.h"

namespace {

using namespace testkit;

// Every option word that has a ".geometry" (the word before it).
std::vector<std::string> geometry_words() {
  std::vector<std::string> words = {"spectro",      "average",         "histogram", "waveform",     "coloraperture",
                                    "colorpicker",  "driftintegrator", "fileinfo",  "equalization", "inputdevices",
                                    "inputmapping", "outputdevices",   "pianokeys", "playdeck",     "scrollcontrol",
                                    "stats",        "tonegenerator",   "windowing", "zoomcontrol",  "bitview",
                                    "rawparameters"};
  for (const char* kind :
       {"primary_Hz", "primary_dB", "primary_PSD", "secondary_Hz", "secondary_dB", "secondary_PSD", "delta_Hz",
        "delta_dB", "delta_PSD", "fundamental_Hz", "fundamental_dB", "fundamental_PSD", "auto_drift_rate", "chromatic",
        "periodicity", "RPM", "SNR", "THD", "SINAD", "ENOB", "SFDR", "SPL", "full_dB", "full_PSD", "select_dB",
        "select_PSD", "select_noise_ratio", "clips", "delta_selected", "frequency_range", "cursor_time", "utc_time"})
    words.push_back(std::string("measurement.") + kind);
  return words;
}

// The windows every start opens (the option that shows each, the title), the
// plot windows with a size of their own among them.
struct shown_window {
  const char* option;
  const char* title;
};
constexpr shown_window shown_windows[] = {{nullptr, "^kestrova"},   {"-average", "^average"},
                                          {"-histogram", "^histogram"}, {"-waveform", "^waveform"},
                                          {"-stats", "^stats"},         {"-measurement.primary_Hz", "^primary Hz$"}};
constexpr size_t shown_count = std::size(shown_windows);

struct look {
  int width = -1, height = -1;
  std::optional<std::pair<int, int>> announced;  // the position the window asks for
  std::optional<std::pair<int, int>> corner;     // where it is
};

std::string shown(const look& l) {
  std::ostringstream s;
  s << l.width << "x" << l.height;
  if (l.corner) s << " at " << l.corner->first << "," << l.corner->second;
  if (l.announced) s << ", asks for " << l.announced->first << "," << l.announced->second;
  return s.str();
}

// The lines of err that answer an option ending in `suffix` (".geometry"),
// sorted.
std::vector<std::string> option_lines(const std::string& err, const std::string& suffix = ".geometry") {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.find(suffix + " ") != std::string::npos) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class geometry_options_gui : public gui_test {
 protected:
  look look_at(Window w) {
    look l;
    if (const auto g = geometry(x(), w)) {
      l.width = g->width;
      l.height = g->height;
      l.corner = std::pair{g->x - g->border, g->y - g->border};
    }
    l.announced = announced_position(x(), w);
    return l;
  }

  // How w looks once it has looked the same for half a second.
  look settled_look(Window w) {
    look l;
    int same = 0;
    std::string last;
    wait_until(
        [&] {
          l = look_at(w);
          same = shown(l) == last ? same + 1 : 0;
          last = shown(l);
          return same >= 10;
        },
        default_timeout, 50ms);
    return l;
  }

  // Starts with the windows above shown and every geometry option given
  // value (none without a value); waits until each window looks as `want`
  // says (with no `want`, until each has looked the same for half a second)
  // and returns how they look and the program's standard error.
  std::pair<std::vector<look>, std::string> start_with(const std::optional<std::string>& value,
                                                       const std::function<bool(size_t, const look&)>& want) {
    std::vector<std::string> args = {"-pause"};
    for (const shown_window& s : shown_windows)
      if (s.option) args.push_back(s.option);
    if (value)
      for (const std::string& word : geometry_words()) args.insert(args.end(), {"-" + word + ".geometry", *value});
    auto app = start_kestrova(args);
    std::vector<look> looks(shown_count);
    if (wait_for_main_window() == 0) {
      ADD_FAILURE() << "no main window: " << app.err_so_far();
      return {looks, app.err_so_far()};
    }
    for (size_t i = 0; i < shown_count; ++i) {
      const Window w = wait_for_window(x(), {shown_windows[i].title, "", true});
      if (w == 0) {
        ADD_FAILURE() << shown_windows[i].title << " did not open: " << app.err_so_far();
        continue;
      }
      if (want) {
        wait_until([&] { return want(i, looks[i] = look_at(w)); });
      } else {
        looks[i] = settled_look(w);
      }
    }
    const std::string err = app.err_so_far();
    app.stop();
    return {looks, err};
  }
};

TEST_F(geometry_options_gui, a_value_that_cannot_be_used_is_named_and_the_window_keeps_its_default) {
  const auto [fresh, fresh_err] = start_with(std::nullopt, nullptr);
  ASSERT_TRUE(option_lines(fresh_err).empty()) << fresh_err;

  enum class answer { does_not_parse, larger, nothing };
  struct row {
    const char* value;
    answer plots;   // average and histogram
    answer others;
  } rows[] = {
      {"abc", answer::does_not_parse, answer::does_not_parse},
      {"", answer::does_not_parse, answer::does_not_parse},
      {"0x0", answer::does_not_parse, answer::does_not_parse},
      {"-5x-5", answer::does_not_parse, answer::does_not_parse},
      // Beyond the plots' 2048 pixels and X's 32767.
      {"99999x99999", answer::larger, answer::does_not_parse},
      // Past 2^32, where a 32-bit reading wraps to 1x1.
      {"4294967297x1", answer::larger, answer::does_not_parse},
      // Places past X's 16-bit coordinates, where they would wrap to
      // -31073 and 31073.
      {"+99999+99999", answer::does_not_parse, answer::does_not_parse},
      {"-99999-99999", answer::does_not_parse, answer::does_not_parse},
      {"+1+1", answer::nothing, answer::nothing},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("value \"") + r.value + "\"");
    const bool placed = std::string(r.value) == "+1+1";
    std::vector<std::string> expected;
    for (const std::string& word : geometry_words()) {
      const bool plot = word == "average" || word == "histogram";
      const answer a = plot ? r.plots : r.others;
      const std::string option = "WARNING, -" + word + ".geometry " + r.value;
      if (a == answer::does_not_parse) expected.push_back(option + " does not parse, the placement is left unset");
      if (a == answer::larger) expected.push_back(option + " is larger than 2048x2048, the default size is kept");
    }
    std::sort(expected.begin(), expected.end());
    // The size of a fresh start; the place too, but where the value gives one.
    const auto [looks, err] = start_with(r.value, [&](size_t i, const look& l) {
      return l.width == fresh[i].width && l.height == fresh[i].height &&
             (placed ? l.announced == std::pair(1, 1) && l.corner == std::pair(1, 1)
                     : l.announced == fresh[i].announced && l.corner == fresh[i].corner);
    });
    EXPECT_EQ(option_lines(err), expected) << err;
    for (size_t i = 0; i < shown_count; ++i) {
      const look& l = looks[i];
      EXPECT_EQ(std::pair(l.width, l.height), std::pair(fresh[i].width, fresh[i].height))
          << shown_windows[i].title << ": " << shown(l) << ", fresh " << shown(fresh[i]);
      if (placed) {
        EXPECT_EQ(l.announced, std::pair(1, 1)) << shown_windows[i].title << ": " << shown(l);
        EXPECT_EQ(l.corner, std::pair(1, 1)) << shown_windows[i].title << ": " << shown(l);
      } else {
        EXPECT_EQ(l.announced, fresh[i].announced) << shown_windows[i].title << ": " << shown(l);
        EXPECT_EQ(l.corner, fresh[i].corner) << shown_windows[i].title << ": " << shown(l);
      }
    }
  }
}

// The same values in the settings file: each named as the file gives it, and
// the window and the settings a quit writes are those of a start with the
// usable part of the line only.
TEST_F(geometry_options_gui, values_past_x_in_the_settings_file_are_named_and_not_kept) {
  const struct {
    const char* option;  // shows the window
    const char* title;
    const char* line;     // in the settings file
    const char* usable;   // what of it a start takes
    const char* warning;  // after "WARNING, -"
  } rows[] = {
      {"-waveform", "^waveform", "waveform.geometry 4294967297x1+0+0", "",
       "waveform.geometry 4294967297x1+0+0 does not parse, the placement is left unset"},
      {"-average", "^average", "average.geometry 4294967297x1+20+30", "average.geometry +20+30",
       "average.geometry 4294967297x1 is larger than 2048x2048, the default size is kept"},
      {"-stats", "^stats", "stats.geometry +99999+99999", "",
       "stats.geometry +99999+99999 does not parse, the placement is left unset"},
      {"-measurement.primary_Hz", "^primary Hz$", "measurement.primary_Hz.geometry +5-40000", "",
       "measurement.primary_Hz.geometry +5-40000 does not parse, the placement is left unset"},
  };
  // Starts with the settings file `text`, waits until the window has looked
  // the same for half a second, and quits: how it looked, the standard
  // error and the settings file written.
  struct run {
    look window;
    std::string err, written;
  };
  const auto start = [&](const char* option, const char* title, const std::string& text) {
    run r;
    std::filesystem::remove_all(home().path() + "/.kestrova");
    EXPECT_TRUE(home().write(".kestrova/kestrova_rc", text));
    auto app = start_kestrova({"-pause", option});
    const Window main = wait_for_main_window();
    const Window w = wait_for_window(x(), {title, "", true});
    if (main == 0 || w == 0) {
      ADD_FAILURE() << title << " did not open: " << app.err_so_far();
      return r;
    }
    r.window = settled_look(w);
    const process_result done = close_main_window(app, main);
    r.err = done.err;
    r.written = home().read(".kestrova/kestrova_rc");
    return r;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const run usable = start(row.option, row.title, std::string(row.usable) + "\n");
    ASSERT_TRUE(option_lines(usable.err).empty()) << usable.err;
    const run given = start(row.option, row.title, std::string(row.line) + "\n");
    EXPECT_EQ(option_lines(given.err), std::vector<std::string>{std::string("WARNING, -") + row.warning})
        << given.err;
    EXPECT_EQ(shown(given.window), shown(usable.window));
    EXPECT_EQ(given.written, usable.written);
  }
}

// On a screen wider than the plots draw, a quit without the average window
// open writes its size too: the next start, from that settings file, takes
// it without a word, and the window opens as wide as at a fresh start.
class wide_screen_geometry_gui : public gui_test {
 protected:
  xvfb_options screen() const override {
    xvfb_options o;
    o.width = 2560;
    return o;
  }
};

TEST_F(wide_screen_geometry_gui, sizes_a_quit_writes_are_taken_at_the_next_start) {
  {
    auto app = start_kestrova({"-pause"});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    close_main_window(app, main);
  }
  const std::string settings = home().read(".kestrova/kestrova_rc");
  ASSERT_NE(settings.find("average.geometry "), std::string::npos) << settings;
  std::optional<window_geometry> fresh;
  {
    temp_home other;
    env_changes own_home;
    own_home.put("HOME", other.path());
    auto app = start_kestrova({"-pause", "-average", "-histogram"}, own_home);
    const Window w = wait_for_window(x(), {"^average", "", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    wait_until([&] { return (fresh = geometry(x(), w)) && fresh->width > 1000; });
    app.stop();
  }
  ASSERT_TRUE(fresh);
  auto app = start_kestrova({"-average", "-histogram"});
  const Window w = wait_for_window(x(), {"^average", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  std::optional<window_geometry> g;
  EXPECT_TRUE(wait_until([&] { return (g = geometry(x(), w)) && g->width == fresh->width; }))
      << (g ? g->width : -1) << ", fresh " << fresh->width;
  EXPECT_TRUE(option_lines(app.err_so_far()).empty()) << settings << app.err_so_far();
  app.stop();
}

// The toolkit's own "-geometry" of the main window is read as the windows'
// ".geometry" options are: a place past X's coordinates (which a 16-bit
// reading wraps, 99999 to -31073 and 70000 to 4464) is named, and the window
// lands where a start without it puts it, from the command line as from the
// resource database; the settings file holds no such line. A usable value
// places and sizes the window as it always has. With and without a window
// manager.
class toolkit_geometry_gui : public geometry_options_gui {
 protected:
  virtual bool with_window_manager() const { return true; }
  xvfb_options screen() const override {
    xvfb_options o;
    o.window_manager = with_window_manager();
    return o;
  }

  struct landing {
    look client;  // the main window
    std::optional<window_geometry> frame;  // the manager's frame (without one, the window)
    std::string err;
  };

  // A start with args (and the settings file rc when not empty) in a HOME
  // of its own: how the main window looks once it has looked the same for
  // half a second.
  landing start(const std::vector<std::string>& args, const std::string& rc) {
    landing l;
    std::filesystem::remove_all(home().path() + "/.kestrova");
    if (!rc.empty()) EXPECT_TRUE(home().write(".kestrova/kestrova_rc", rc));
    std::vector<std::string> all = {"-pause"};
    all.insert(all.end(), args.begin(), args.end());
    auto app = start_kestrova(all);
    const Window w = wait_for_main_window();
    if (w == 0) {
      ADD_FAILURE() << "no main window: " << app.err_so_far();
      return l;
    }
    l.client = settled_look(w);
    l.frame = geometry(x(), frame_of(x(), w));
    l.err = app.err_so_far();
    app.stop();
    return l;
  }

  void check() {
    const landing fresh = start({}, "");
    ASSERT_TRUE(fresh.frame) << fresh.err;
    ASSERT_EQ(fresh.err.find("geometry"), std::string::npos) << fresh.err;
    const int screen_width = screen().width, screen_height = screen().height;
    enum class lands { as_fresh, at_place, bottom_right };
    const struct row {
      std::vector<std::string> args;
      const char* rc;    // settings file
      const char* said;  // the line that names it; none for a usable value
      lands where;
      int width, height;  // of a usable value's size (-1: a fresh start's)
      int x, y;           // of a usable value's place
    } rows[] = {
        {{"-geometry", "1x1+99999+99999"}, "", "ERROR, -geometry 1x1+99999+99999 is not a valid geometry.\n",
         lands::as_fresh},
        {{"-geometry", "+70000+0"}, "", "ERROR, -geometry +70000+0 is not a valid geometry.\n", lands::as_fresh},
        {{"-geometry", "+0-32769"}, "", "ERROR, -geometry +0-32769 is not a valid geometry.\n", lands::as_fresh},
        {{"-xrm", "kestrova.geometry: +70000+0"}, "", "ERROR, -geometry +70000+0 is not a valid geometry.\n",
         lands::as_fresh},
        {{}, "geometry 1x1+99999+99999\n", ": \"geometry\" is no setting, line skipped.\n", lands::as_fresh},
        {{"-geometry", "+40+30"}, "", nullptr, lands::at_place, -1, -1, 40, 30},
        {{"-geometry", "700x500+10+20"}, "", nullptr, lands::at_place, 700, 500, 10, 20},
        {{"-xrm", "kestrova.geometry: 700x500+10+20"}, "", nullptr, lands::at_place, 700, 500, 10, 20},
        {{"-geometry", "600x400-0-0"}, "", nullptr, lands::bottom_right, 600, 400},
    };
    for (const row& r : rows) {
      std::string label = r.rc[0] ? "settings file: " + std::string(r.rc, std::strlen(r.rc) - 1) : "";
      for (const std::string& a : r.args) label += a + " ";
      SCOPED_TRACE(label);
      const landing l = start(r.args, r.rc);
      ASSERT_TRUE(l.frame) << l.err;
      const std::pair corner{l.frame->x - l.frame->border, l.frame->y - l.frame->border};
      std::printf("%-40s window %s, frame at %d,%d\n", label.c_str(), shown(l.client).c_str(), corner.first,
                  corner.second);
      if (r.said) {
        EXPECT_NE(l.err.find(r.said), std::string::npos) << r.said << "in:\n" << l.err;
      } else {
        EXPECT_EQ(l.err.find("geometry"), std::string::npos) << l.err;
      }
      const auto [width, height] = r.width < 0 ? std::pair(fresh.client.width, fresh.client.height)
                                                : std::pair(r.width, r.height);
      switch (r.where) {
        case lands::as_fresh:
          // Its size, and no place of its own: the manager places it as it
          // places a fresh start, on the screen; without one, where a fresh
          // start lands.
          EXPECT_EQ(std::pair(l.client.width, l.client.height), std::pair(fresh.client.width, fresh.client.height));
          EXPECT_EQ(l.client.announced, fresh.client.announced);
          if (with_window_manager()) {
            EXPECT_TRUE(corner.first >= 0 && corner.second >= 0 &&
                        corner.first + l.frame->width + 2 * l.frame->border <= screen_width)
                << corner.first << "," << corner.second;
          } else {
            EXPECT_EQ(corner, std::pair(fresh.frame->x - fresh.frame->border, fresh.frame->y - fresh.frame->border));
          }
          break;
        case lands::at_place:
          EXPECT_EQ(std::pair(l.client.width, l.client.height), std::pair(width, height));
          EXPECT_EQ(l.client.announced, std::pair(r.x, r.y));
          EXPECT_EQ(corner, std::pair(r.x, r.y));
          break;
        case lands::bottom_right:
          EXPECT_EQ(std::pair(l.client.width, l.client.height), std::pair(width, height));
          EXPECT_EQ(corner.first + l.frame->width + 2 * l.frame->border, screen_width);
          EXPECT_EQ(corner.second + l.frame->height + 2 * l.frame->border, screen_height);
          break;
      }
    }
  }
};

class toolkit_geometry_bare_gui : public toolkit_geometry_gui {
 protected:
  bool with_window_manager() const override { return false; }
};

TEST_F(toolkit_geometry_gui, places_past_x_are_named_and_the_window_lands_as_a_fresh_start) { check(); }

TEST_F(toolkit_geometry_bare_gui, places_past_x_are_named_and_the_window_lands_as_a_fresh_start) { check(); }

// The windows' ".zoom" texts, on the command line and in the settings
// file: a number past an int, or past its window's range, is named as
// written, and the windows show and a quit writes what a start without it
// gives, where a 32-bit reading took a wrapped value.

// The windows whose titles show their zooms: the main window (Hz=), the
// average (Hz= and dB=) and the histogram (bins= and zoom=).
constexpr const char* titles[] = {"^kestrova", "^average", "^histogram"};

struct zoom_value {
  const char* word;  // before ".zoom"
  const char* value;
  const char* message;  // after "ERROR, -"
};

// Each window's zoom text at most once a start: three starts.
const std::vector<std::vector<zoom_value>> starts = {
    {{"histogram", "4294967304x1", "histogram.zoom 4294967304 is out of bounds {0 ... 8}"},
     {"spectro", "4294967297x1", "spectro.zoom 4294967297 is out of bounds {1 2 4 8 16 32 64}"},
     {"average", "4294967297x1", "average.zoom 4294967297 is out of bounds {1 2 4 8 16 32 64}"}},
    {{"histogram", "99999999999999999999x1", "histogram.zoom 99999999999999999999 is out of bounds {0 ... 8}"},
     {"spectro", "1x1+2147483647", "spectro.zoom +2147483647 is out of bounds {0 ... 32767}"}},
    // Inside the ends of the Hz zooms but not one of them: every factor
    // taken is named, and none is put in its place.
    {{"spectro", "3x3", "spectro.zoom 3 is out of bounds {1 2 4 8 16 32 64}"},
     {"average", "3x1", "average.zoom 3 is out of bounds {1 2 4 8 16 32 64}"}},
};

class zoom_options_gui : public gui_test {
 protected:
  struct seen {
    std::vector<std::string> titles;
    std::string err, written;
  };

  std::vector<std::string> titles_of(const std::vector<Window>& windows) {
    std::vector<std::string> t;
    for (Window w : windows) t.push_back(window_name(x(), w).value_or(""));
    return t;
  }

  // Starts with the average and histogram shown, the extra arguments and
  // the settings file rc; waits until the titles read `want` (without one,
  // until they have read the same for half a second) and quits.
  seen start(const std::vector<std::string>& extra, const std::string& rc, const std::vector<std::string>* want) {
    seen s;
    std::filesystem::remove_all(home().path() + "/.kestrova");
    if (!rc.empty()) {
      EXPECT_TRUE(home().write(".kestrova/kestrova_rc", rc));
    }
    std::vector<std::string> args = {"-pause", "-average", "-histogram"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto app = start_kestrova(args);
    const Window main = wait_for_main_window();
    std::vector<Window> windows;
    for (const char* title : titles) windows.push_back(wait_for_window(x(), {title, "", true}));
    if (main == 0 || std::count(windows.begin(), windows.end(), 0u) > 0) {
      ADD_FAILURE() << "a window did not open: " << app.err_so_far();
      app.stop();
      return s;
    }
    if (want) {
      wait_until([&] { return (s.titles = titles_of(windows)) == *want; });
    } else {
      int same = 0;
      wait_until(
          [&] {
            const std::vector<std::string> now = titles_of(windows);
            same = now == s.titles ? same + 1 : 0;
            s.titles = now;
            return same >= 10;
          },
          default_timeout, std::chrono::milliseconds(50));
    }
    const process_result done = close_main_window(app, main);
    s.err = done.err;
    s.written = home().read(".kestrova/kestrova_rc");
    return s;
  }

  // Each start of the table by `given` (its arguments and settings file)
  // against a start without any zoom text.
  void check(bool settings_file) {
    const seen fresh = start({}, "", nullptr);
    ASSERT_TRUE(option_lines(fresh.err, ".zoom").empty()) << fresh.err;
    ASSERT_EQ(fresh.titles.size(), std::size(titles));
    for (const std::vector<zoom_value>& values : starts) {
      std::vector<std::string> args, expected;
      std::string rc, label;
      for (const zoom_value& v : values) {
        const std::string word = std::string(v.word) + ".zoom";
        if (settings_file) {
          rc += word + " " + v.value + "\n";
        } else {
          args.insert(args.end(), {"-" + word, v.value});
        }
        label += word + " " + v.value + "; ";
        expected.push_back(std::string("ERROR, -") + v.message);
      }
      SCOPED_TRACE(label);
      std::sort(expected.begin(), expected.end());
      const seen given = start(args, rc, &fresh.titles);
      EXPECT_EQ(option_lines(given.err, ".zoom"), expected) << given.err;
      EXPECT_EQ(given.titles, fresh.titles);
      EXPECT_EQ(given.written, fresh.written);
    }
  }
};

TEST_F(zoom_options_gui, numbers_past_their_range_on_the_command_line_are_named_and_not_taken) { check(false); }

TEST_F(zoom_options_gui, numbers_past_their_range_in_the_settings_file_are_named_and_not_taken) { check(true); }

}  // namespace
