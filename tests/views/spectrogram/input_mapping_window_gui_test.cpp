// The "input mapping" window of the real program with a mono file: one
// enabled row, the diagram, the menus' entries and their sensitivities
// after a choice, and a colour chosen from the Color menu recolouring the
// spectrogram. On standard input, a change made in the window restarts
// the decaying histogram and the average collecting the changed mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "views/spectrogram/palettes.h"
#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/tone_stream.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

constexpr int row_pitch = 33;

class mapping_gui : public gui_test {
 protected:
  // The program reading standard input from a pipe the test writes to.
  process start_on_stdin(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options o = kestrova_options();
    o.stdin_pipe = true;
    process p(std::move(argv), std::move(o));
    p.start();
    return p;
  }

  // Writes data to the program and waits until it has read all that was
  // fed so far (counted in *fed).
  static bool feed(process& app, const std::string& data, long* fed) {
    *fed += static_cast<long>(data.size());
    return app.write_stdin(data) && wait_until([&] { return bytes_read(app.err_so_far()) >= *fed; });
  }

  // Bytes of standard input read: "-debugfragments" writes each read as
  // its byte count and the bytes left over from the one before.
  static long bytes_read(const std::string& err) {
    static const std::regex read_line(R"((^|\n) *(-?[0-9]+) [0-9]+(?=\n))");
    long sum = 0;
    for (std::sregex_iterator i(err.begin(), err.end(), read_line), end; i != end; ++i)
      sum += std::max(0L, std::stol((*i)[2].str()));
    return sum;
  }

  // Rows of menu entries: bands of text, black (sensitive) or grey, left of
  // the cascade marks.
  using band = menu_entry;
  std::vector<band> menu_bands(Window menu) {
    const auto g = geometry(x(), menu);
    return g ? menu_entries(x(), menu, g->width - 24) : std::vector<band>{};
  }

  // Presses button 1 on the option menu of column x in mapping row `row`
  // and keeps it down: the menu is posted for a drag; returns it.
  Window post(Window shell, int column_x, int row) {
    std::vector<Window> before = find_windows(x(), {});
    if (!xdotool(display(), {"mousemove", "--window", window_id_text(shell), std::to_string(column_x),
                             std::to_string(36 + row * row_pitch), "mousedown", "1"}))
      return 0;
    return wait_for_new_menu(before);
  }

  std::vector<band> wait_bands(Window menu, size_t count) {
    std::vector<band> b;
    wait_until([&] {
      b = menu_bands(menu);
      return b.size() >= count;
    });
    return b;
  }

  std::vector<rgb> pixels_of(Window menu) {
    auto img = capture(x(), menu);
    return img ? img->pixels : std::vector<rgb>{};
  }

  // Drags onto the entry; once the menu shows it armed, lets go there.
  // The middle rows of the posted Color menu's swatches, once ten show
  // (fewer when they never do): rows where the swatch column differs from
  // the row's own background at the right.
  std::vector<int> swatch_rows(Window colours) {
    std::vector<int> swatches;
    wait_until([&] {
      swatches.clear();
      auto menu = capture(x(), colours);
      if (!menu) return false;
      int start = -1;
      for (int y = 0; y <= menu->height; ++y) {
        bool dark = false;
        for (int xx = 8; y < menu->height && xx < 30 && xx < menu->width; ++xx)
          if (!(menu->at(xx, y) == menu->at(menu->width - 6, y))) dark = true;
        if (dark && start < 0) start = y;
        if (!dark && start >= 0) {
          if (y - start >= 8) swatches.push_back((start + y - 1) / 2);
          start = -1;
        }
      }
      return swatches.size() >= 10;
    });
    return swatches;
  }
  void choose(Window menu, int y) {
    // The posted menu fully drawn: two captures alike.
    std::vector<rgb> posted = pixels_of(menu);
    ASSERT_TRUE(wait_until([&] {
      std::vector<rgb> again = pixels_of(menu);
      const bool settled = !again.empty() && again == posted;
      posted = std::move(again);
      return settled;
    }));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(menu), "40",
                                    std::to_string(y - 2)}));
    ASSERT_TRUE(wait_until([&] {
      // Motion events until the menu answers one.
      xdotool(display(), {"mousemove", "--window", window_id_text(menu), "40", std::to_string(y)});
      return pixels_of(menu) != posted;
    }));
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
    // The menu is unposted (its window stays for the next time). A release
    // that reached the menu before it took the pointer leaves it posted for
    // clicks: then a click on the entry chooses it.
    ASSERT_TRUE(wait_until([&] {
      sync(x());
      if (!window_viewable(x(), menu)) return true;
      click(display(), menu, 40, y, 1);
      return false;
    }));
  }

  std::string hex_at(Window w, int px, int py) {
    sync(x());
    auto p = pixel(x(), w, px, py);
    return p ? to_hex(*p) : "";
  }

  Window diagram(Window shell) {
    // The 420 x 178 drawing area.
    std::vector<Window> found;
    std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
      if ((n.geom.width == 420 || n.geom.width == 421) && n.geom.height == 178) found.push_back(n.id);
      for (const auto& c : n.children) walk(c);
    };
    walk(window_tree(x(), shell));
    return found.empty() ? 0 : found[0];
  }

  // Two tones (1 kHz and 5 kHz, 10 s): a squared signal shows their sums
  // and differences instead.
  std::string make_two_tones() {
    const std::string tones = home().file("tones.wav");
    auto made = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tones, "synth", "10", "sine", "1000",
                             "synth", "10", "sine", "mix", "5000"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return tones;
  }

  // The main window once the file's lines are drawn and nothing moves: a
  // picture of the whole window (rulers, rows, panel, colour ramp, bars).
  std::optional<window_image> main_at_rest(const process& app, Window main) {
    if (tone_picture::settled_area_after_load(x(), main, app, "read_audio_samples") == 0) return std::nullopt;
    return steady_picture(x(), main);
  }

  // A first start that quits at once: the settings it writes (the window's
  // size among them) are read by every later start, whose window then keeps
  // the size it opens with while the file is read, and the starts lay out
  // alike.
  void write_settings_by_a_first_start(const std::vector<std::string>& args) {
    auto app = start_kestrova(args);
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(main_at_rest(app, main)) << app.err_so_far();
    ASSERT_EQ(close_main_window(app, main).exit_code, 0);
  }

  // The input mapping window moved beside the main window, where nothing
  // covers either, with the pointer on it (off the main window).
  void beside(Window shell) {
    XMoveWindow(x(), shell, 530, 0);
    sync(x());
    xdotool(display(), {"mousemove", "--window", window_id_text(shell), "5", "5"});
  }

  // Presses the window's "OK" (centred at its bottom), which closes it.
  bool press_ok(Window shell) {
    const auto g = geometry(x(), shell);
    if (!g) return false;
    return xdotool(display(), {"mousemove", "--window", window_id_text(shell), std::to_string(g->width / 2),
                               std::to_string(g->height - 48), "mousedown", "1", "sleep", "0.1", "mouseup", "1"}) &&
           wait_for_window_gone(x(), shell);
  }

  std::string make_tone() {
    const std::string tone = home().file("tone.wav");
    auto made = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2",
                             "sine", "3000"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return tone;
  }
};

TEST_F(mapping_gui, a_mono_file_enables_one_row_and_the_menus_follow_the_choices) {
  auto app = start_kestrova({"-inputmapping", make_tone()});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  Window area = diagram(shell);
  ASSERT_NE(area, 0u);

  // The diagram: group lines at x 140 and 280, the trace band's top at 138;
  // group A shows its swatch, B and C "not enabled".
  ASSERT_TRUE(wait_until([&] { return hex_at(area, 140, 60) != "000000"; }));
  EXPECT_NE(hex_at(area, 280, 60), "000000");
  EXPECT_NE(hex_at(area, 60, 138), "000000");
  EXPECT_EQ(hex_at(area, 60, 137), "000000");
  EXPECT_NE(hex_at(area, 8 + 25, 23 + 15), "000000");       // A's swatch
  EXPECT_EQ(hex_at(area, 140 + 8 + 25, 23 + 15), "000000");  // none in B
  auto img = capture(x(), area);
  ASSERT_TRUE(img.has_value());
  for (int g : {1, 2}) {
    long lit = 0;
    for (int yy = 64; yy < 78; ++yy)
      for (int xx = g * 140 + 33; xx < g * 140 + 110; ++xx) lit += !(img->at(xx, yy) == rgb{0, 0, 0});
    EXPECT_GT(lit, 20) << "group " << g << " says nothing";
  }

  // Row A1 is enabled: its Operation menu offers all 25 operations; row A2
  // (disabled) cannot be opened.
  Window ops = post(shell, 190, 0);
  ASSERT_NE(ops, 0u);
  auto bands = wait_bands(ops, 25);
  ASSERT_EQ(bands.size(), 25u);
  // A two-input operation (the first after the separator).
  choose(ops, bands[17].row);
  Window transforms = post(shell, 300, 0);
  ASSERT_NE(transforms, 0u);
  bands = wait_bands(transforms, 9);
  ASSERT_EQ(bands.size(), 9u);
  for (int e = 0; e < 9; ++e)
    EXPECT_EQ(bands[e].sensitive, !(e == 2 || e == 3 || e == 5)) << "transform entry " << e;
  // "Histogram" offers only the spaces "linear" to "AGC log".
  choose(transforms, bands[8].row);
  Window spaces = post(shell, 430, 0);
  ASSERT_NE(spaces, 0u);
  bands = wait_bands(spaces, 13);
  ASSERT_EQ(bands.size(), 13u);
  for (int e = 0; e < 13; ++e) EXPECT_EQ(bands[e].sensitive, e >= 9) << "space entry " << e;
  choose(spaces, bands[9].row);
  EXPECT_TRUE(app.running());
}

TEST_F(mapping_gui, a_palette_map_from_the_color_menu_recolours_the_spectrogram) {
  // Without the spectrum panel the spectrogram reaches the bottom row.
  auto app = start_kestrova({"-inputmapping", "-spectrum_off", make_tone()});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u);
  Window picture = tone_picture::drawing_area_of(x(), main);
  auto tone_colour = [&]() -> rgb {
    auto img = capture(x(), picture);
    if (!img) return {};
    // Below the input mapping window, which covers the top of the picture,
    // and above the spectrum panel (108 rows and the divider).
    const int y = img->height - 160;
    rgb best{};
    for (int xx = 0; xx < img->width; ++xx)
      if (tone_picture::level(img->at(xx, y)) > tone_picture::level(best)) best = img->at(xx, y);
    return best;
  };
  // The default single colour is green's ramp.
  ASSERT_TRUE(wait_until([&] {
    rgb c = tone_colour();
    return c.g > 200 && c.r < 60;
  })) << to_hex(tone_colour());
  // The Color menu: one swatch per colour map, the palette maps after a
  // separator: rows where the swatch column differs from the row's own
  // background at the right.
  Window colours = post(shell, 650, 0);
  ASSERT_NE(colours, 0u);
  const std::vector<int> swatches = swatch_rows(colours);
  ASSERT_GE(swatches.size(), 10u);
  choose(colours, swatches[9]);
  // The tone's column now shows a colour of the palette map ("zigzag 4").
  palette_table zigzag{};
  fill_builtin_palette(9, zigzag);
  auto in_palette = [&](rgb c) {
    for (int i = 0; i < palette_steps; ++i)
      if (zigzag[0][i] >> 8 == c.r && zigzag[1][i] >> 8 == c.g && zigzag[2][i] >> 8 == c.b)
        return true;
    return false;
  };
  EXPECT_TRUE(wait_until([&] {
    rgb c = tone_colour();
    return in_palette(c) && c.b > 200;
  })) << to_hex(tone_colour());
}

// An operation chosen in the window: the spectrogram and the spectrum panel
// under it show the squared signal, as a start with "-operation square"
// shows it (the pointer off the main window, the panel at the centred time
// cursor).
TEST_F(mapping_gui, an_operation_change_shows_the_new_spectrum_in_the_panel_too) {
  const std::string tones = make_two_tones();
  const std::vector<std::string> options = {"-debug", "-geometry", "512x700"};
  write_settings_by_a_first_start({"-debug", "-geometry", "512x700", tones});
  std::optional<window_image> fresh;
  {
    // Opened at the start as below (the start lays the window out with it)
    // and closed unchanged.
    auto args = options;
    args.insert(args.end(), {"-operation", "square", "-inputmapping", tones});
    auto app = start_kestrova(args);
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window shell = wait_for_window(x(), {"^input mapping$", "", true});
    ASSERT_NE(shell, 0u) << app.err_so_far();
    beside(shell);
    ASSERT_TRUE(press_ok(shell));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "1000", "900"}));
    fresh = main_at_rest(app, main);
    ASSERT_TRUE(fresh) << app.err_so_far();
    ASSERT_TRUE(close_main_window(app, main).exit_code == 0);
  }
  auto args = options;
  args.insert(args.end(), {"-inputmapping", tones});
  auto app = start_kestrova(args);
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  beside(shell);
  auto before = main_at_rest(app, main);
  ASSERT_TRUE(before) << app.err_so_far();
  ASSERT_GT(differing_pixels(*before, *fresh), 0);
  Window ops = post(shell, 190, 0);
  ASSERT_NE(ops, 0u);
  auto bands = wait_bands(ops, 25);
  ASSERT_EQ(bands.size(), 25u);
  choose(ops, bands[5].row);  // "x^2"
  ASSERT_TRUE(press_ok(shell));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1000", "900"}));
  std::optional<window_image> after;
  EXPECT_TRUE(wait_until([&] {
    after = steady_picture(x(), main);
    return after && differing_pixels(*after, *fresh) == 0;
  })) << (after ? differing_pixels(*after, *fresh) : -1) << " pixels differ from a fresh start";
  dump_if_asked(fresh, "/tmp/mapping_fresh.ppm");
  dump_if_asked(after, "/tmp/mapping_after.ppm");
}

// A palette chosen from the Color menu: the colour ramp beside the panel and
// the panel's trace take the palette's colours at once, as the next start
// with the settings the program wrote at quit shows them.
TEST_F(mapping_gui, a_palette_choice_recolours_the_colour_ramp_as_a_fresh_start_shows_it) {
  const std::string tones = make_two_tones();
  write_settings_by_a_first_start({"-debug", "-geometry", "512x700", tones});
  auto app = start_kestrova({"-debug", "-geometry", "512x700", "-inputmapping", tones});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  beside(shell);
  auto before = main_at_rest(app, main);
  ASSERT_TRUE(before) << app.err_so_far();
  // The ramp: the 15-pixel wide drawing beside the panel.
  auto ramp_of = [&](Window top) -> Window {
    std::vector<Window> found;
    std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
      if (n.geom.width == 15 && n.geom.height > 50 && n.children.empty()) found.push_back(n.id);
      for (const auto& c : n.children) walk(c);
    };
    walk(window_tree(x(), top));
    return found.size() == 1 ? found[0] : 0;
  };
  const Window ramp = ramp_of(main);
  ASSERT_NE(ramp, 0u);
  const auto ramp_before = capture(x(), ramp);
  ASSERT_TRUE(ramp_before);
  Window colours = post(shell, 650, 0);
  ASSERT_NE(colours, 0u);
  const std::vector<int> swatches = swatch_rows(colours);
  ASSERT_GE(swatches.size(), 10u);
  choose(colours, swatches[9]);
  ASSERT_TRUE(press_ok(shell));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1000", "900"}));
  std::optional<window_image> chosen;
  ASSERT_TRUE(wait_until([&] {
    auto now = capture(x(), ramp);
    if (!now || differing_pixels(*now, *ramp_before) == 0) return false;
    chosen = steady_picture(x(), main);
    return chosen.has_value();
  })) << "the colour ramp kept the old colours";
  ASSERT_TRUE(close_main_window(app, main).exit_code == 0);
  // The next start reads the choice from the settings written at quit.
  auto again = start_kestrova({"-debug", "-geometry", "512x700", "-inputmapping", tones});
  Window main2 = wait_for_main_window();
  ASSERT_NE(main2, 0u) << again.err_so_far();
  Window shell2 = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell2, 0u) << again.err_so_far();
  beside(shell2);
  ASSERT_TRUE(press_ok(shell2));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1000", "900"}));
  auto fresh = main_at_rest(again, main2);
  ASSERT_TRUE(fresh) << again.err_so_far();
  EXPECT_EQ(differing_pixels(*chosen, *fresh), 0) << "the window after the choice differs from the next start's";
  dump_if_asked(fresh, "/tmp/palette_fresh.ppm");
  dump_if_asked(chosen, "/tmp/palette_chosen.ppm");
}

// Mono 16-bit little-endian samples: level plus noise spread evenly over
// -spread..spread, the same every run.
std::string level_with_noise(long samples, int level, int spread) {
  std::string s(static_cast<size_t>(samples) * 2, '\0');
  uint32_t state = 12345;
  for (long i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    const int v = level + static_cast<int>((state >> 8) % static_cast<uint32_t>(2 * spread + 1)) - spread;
    s[2 * i] = static_cast<char>(v & 255);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 255);
  }
  return s;
}

// One column of the histogram (512 bins, one strip of 256 rows) read with
// the pointer on it: the readout's "#" count of A1, and the bar's lit rows
// below the readout band (rows 17 to 255).
struct histogram_bar {
  long count = -1;
  int rows = -1;
};

// The rows of that band a bar of count c covers when the tallest counts
// peak: its length is 255 c / (peak + 1) - 1, rounded, and it covers its
// length and one more row up from the bottom row.
int expected_rows(long c, long peak) {
  const long length = std::lround(255.0 * static_cast<double>(c) / static_cast<double>(peak + 1) - 1.0);
  return static_cast<int>(std::clamp(length + 1, 0L, 239L));
}

// The histogram of A1 with a decay of 2 s, on standard input: 16320 plus
// noise (bin 128 of 512) for 3 s, then the operation "-x" chosen in the
// window (the samples now land in bin 383). The counts start over at the
// change: the old bin is empty from then on, and the new one holds every
// sample since the change up to the decay's 2 s (the samples older than 2 s
// less one slide leave before each slide is counted), as the readout and
// the bars show 1, 6 and 18 s later.
TEST_F(mapping_gui, an_operation_change_restarts_the_decaying_histogram) {
  constexpr long rate = 8000, slide = 100, window = 2 * rate;
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  auto app = start_on_stdin({"-stdin", "-samplerate", "8000", "-slidesize", "100", "-debugfragments", "-histogram",
                             "-histogram.decay", "2", "-inputmapping"});
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  const Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const Window histogram = wait_for_window(x(), {"^histogram ", "", true});
  ASSERT_NE(histogram, 0u) << app.err_so_far();
  XMoveWindow(x(), histogram, 740, 0);
  XMoveWindow(x(), shell, 0, 620);
  XRaiseWindow(x(), histogram);
  XRaiseWindow(x(), shell);
  sync(x());
  const Window plot = tone_picture::drawing_area_of(x(), histogram);
  ASSERT_NE(plot, 0u);
  auto bar_at = [&](int column, char sign) {
    histogram_bar b;
    xdotool(display(), {"mousemove", "--window", window_id_text(plot), std::to_string(column + 1), "150"});
    wait_until([&] {
      const auto img = capture(x(), plot);
      if (!img || img->height != 256) return false;
      for (int top = 0; top + font.height <= 20; ++top) {
        const std::string level = read_cells(*img, font, 6, top, 10);
        if (level[0] != sign || level.substr(6) != " dBm") continue;
        const std::string count = read_cells(*img, font, img->width - 69, top, 8);
        if (count[0] != '#' || count.find('?') != std::string::npos) return false;
        b.count = std::atol(count.c_str() + 1);
        b.rows = lit_in_column(*img, column, 17, 256);
        return true;
      }
      return false;
    });
    return b;
  };
  const std::string stream = level_with_noise(rate * 21, 16320, 60);
  long fed = 0, at = 3 * rate;
  ASSERT_TRUE(feed(app, stream.substr(0, static_cast<size_t>(at) * 2), &fed)) << app.err_so_far();
  const histogram_bar filled = bar_at(128, '+');
  std::printf("before the change: bin 128 #%ld (%d rows), the decay's %ld samples\n", filled.count, filled.rows,
              window);
  EXPECT_NEAR(filled.count, window, 2 * slide);

  Window ops = post(shell, 190, 0);
  ASSERT_NE(ops, 0u);
  auto bands = wait_bands(ops, 25);
  ASSERT_EQ(bands.size(), 25u);
  choose(ops, bands[1].row);  // "-x"
  for (long seconds : {1L, 6L, 18L}) {
    SCOPED_TRACE(std::to_string(seconds) + " s after the change");
    const long upto = (3 + seconds) * rate;
    ASSERT_TRUE(feed(app, stream.substr(static_cast<size_t>(at) * 2, static_cast<size_t>(upto - at) * 2), &fed))
        << app.err_so_far();
    at = upto;
    const histogram_bar old_bin = bar_at(128, '+'), new_bin = bar_at(383, '-');
    const long expected = std::min(seconds * rate, window);
    const long peak = std::max(old_bin.count, new_bin.count);
    std::printf("%2ld s: bin 128 #%ld (%d rows, expected #0, 0 rows)  bin 383 #%ld (%d rows, expected #%ld, %d rows)\n",
                seconds, old_bin.count, old_bin.rows, new_bin.count, new_bin.rows, expected,
                expected_rows(expected, expected));
    EXPECT_EQ(old_bin.count, 0);
    EXPECT_EQ(old_bin.rows, 0);
    EXPECT_NEAR(new_bin.count, expected, 2 * slide);
    EXPECT_NEAR(new_bin.rows, expected_rows(new_bin.count, peak), 1);
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

constexpr rgb average_f1{0xf7, 0x00, 0x30};

// The F1 bank's label "F1" stands in the top left corner.
bool in_bank_label(int column, int row) { return column < 40 && row < 20; }

// The top row of the F1 curve in each column of an average plot; -1 where
// the column shows none.
std::vector<int> curve_rows(const window_image& img) {
  std::vector<int> rows(static_cast<size_t>(img.width), -1);
  for (int xx = 0; xx < img.width; ++xx)
    for (int y = 0; y < img.height && rows[static_cast<size_t>(xx)] < 0; ++y)
      if (img.at(xx, y) == average_f1 && !in_bank_label(xx, y)) rows[static_cast<size_t>(xx)] = y;
  return rows;
}

// Pixels of the F1 curve.
long curve_pixels(const window_image& img) {
  long n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int xx = 0; xx < img.width; ++xx) n += img.at(xx, y) == average_f1 && !in_bank_label(xx, y);
  return n;
}

// The average collecting A1 from standard input (16320 plus noise) while
// its space is switched from "magnitude" to "phase" in the window: the bank
// starts over in the new space, and after 2 s more the plot is the one a
// start with "-space phase" shows when its average is cleared (Delete) at
// the same point of the stream.
TEST_F(mapping_gui, a_space_change_restarts_the_average_in_the_new_space) {
  constexpr long rate = 8000;
  const std::string stream = level_with_noise(rate * 4, 16320, 60);
  const std::string first = stream.substr(0, stream.size() / 2), second = stream.substr(stream.size() / 2);
  const std::vector<std::string> options = {"-stdin",     "-samplerate",    "8000",     "-fftsize", "512",
                                            "-slidesize", "100",            "-average", "-inputmapping",
                                            "-debugfragments"};
  // One run: the first half, then the switch in the window (or Delete in
  // the average), then the second half; the plot that follows, once it is
  // `want` (or steady when there is none).
  auto run = [&](bool switch_space, const window_image* want) -> std::optional<window_image> {
    std::vector<std::string> args = options;
    if (!switch_space) args.insert(args.end(), {"-space", "phase"});
    auto app = start_on_stdin(args);
    EXPECT_TRUE(app.started()) << app.start_error();
    if (wait_for_main_window() == 0) return std::nullopt;
    const Window shell = wait_for_window(x(), {"^input mapping$", "", true});
    const Window average = wait_for_window(x(), {"^average ", "", true});
    if (shell == 0 || average == 0) return std::nullopt;
    XMoveWindow(x(), average, 0, 0);
    XMoveWindow(x(), shell, 0, 620);
    XRaiseWindow(x(), average);
    XRaiseWindow(x(), shell);
    sync(x());
    const Window plot = tone_picture::drawing_area_of(x(), average);
    long fed = 0;
    EXPECT_TRUE(feed(app, first, &fed)) << app.err_so_far();
    std::optional<window_image> img;
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), plot);
      return img && curve_pixels(*img) > 100;
    })) << "no curve after the first half";
    if (switch_space) {
      Window spaces = post(shell, 430, 0);
      EXPECT_NE(spaces, 0u);
      auto bands = wait_bands(spaces, 13);
      EXPECT_EQ(bands.size(), 13u);
      if (bands.size() != 13) return std::nullopt;
      choose(spaces, bands[4].row);  // "phase"
    } else {
      EXPECT_TRUE(key(display(), plot, "Delete"));
      EXPECT_TRUE(wait_until([&] {
        img = capture(x(), plot);
        return img && curve_pixels(*img) == 0;
      })) << "Delete left the curve";
    }
    EXPECT_TRUE(feed(app, second, &fed)) << app.err_so_far();
    // The pointer where both runs have it, for the readout.
    xdotool(display(), {"mousemove", "--window", window_id_text(plot), "5", "5"});
    wait_until([&] {
      img = steady_picture(x(), plot);
      return img && (want == nullptr || differing_pixels(*img, *want) == 0);
    });
    EXPECT_TRUE(app.running()) << app.err_so_far();
    app.stop();
    return img;
  };
  const auto fresh = run(false, nullptr);
  ASSERT_TRUE(fresh);
  const auto after = run(true, &*fresh);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->width, fresh->width);
  ASSERT_EQ(after->height, fresh->height);
  const std::vector<int> rows_after = curve_rows(*after), rows_fresh = curve_rows(*fresh);
  auto median_row = [](std::vector<int> rows) {
    rows.erase(std::remove(rows.begin(), rows.end(), -1), rows.end());
    if (rows.empty()) return -1;
    std::nth_element(rows.begin(), rows.begin() + static_cast<long>(rows.size() / 2), rows.end());
    return rows[rows.size() / 2];
  };
  std::printf("plot %dx%d: after the switch the curve's row at 0 Hz %d, median row %d; a fresh start's %d, %d\n",
              after->width, after->height, rows_after[0], median_row(rows_after), rows_fresh[0],
              median_row(rows_fresh));
  EXPECT_EQ(differing_pixels(*after, *fresh), 0) << "the average after the switch differs from a fresh start's";
  dump_if_asked(fresh, "/tmp/space_fresh.ppm");
  dump_if_asked(after, "/tmp/space_after.ppm");
}

// A drift beam of 64 slices summing A1's lines of a 1 kHz tone from
// standard input: once "x^2" is chosen in the window the beam starts over,
// so the newest line, 32 slides later, shows the squared tone (2 kHz)
// alone, without the old slices' 1 kHz summed in.
TEST_F(mapping_gui, an_operation_change_empties_the_drift_beam) {
  constexpr long rate = 8000;
  const std::string stream = tone_stream(rate * 3, 1000.0, rate, 16000.0);
  auto app = start_on_stdin({"-stdin", "-samplerate", "8000", "-fftsize", "512", "-slidesize", "100", "-debugfragments",
                             "-spectrum_off", "-driftintegrator.beamslices", "64", "-inputmapping"});
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window shell = wait_for_window(x(), {"^input mapping$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  beside(shell);
  const Window area = tone_picture::drawing_area_of(x(), main);
  ASSERT_NE(area, 0u);
  // The newest line is the bottom row: its brightest column from `from`
  // on (the square's 0 Hz aside), and the level at a column.
  auto newest = [&](int* brightest, int column, int* at, int from = 0) {
    const auto img = steady_picture(x(), area);
    if (!img) return false;
    const int y = img->height - 1;
    *brightest = from;
    for (int c = from; c < img->width; ++c)
      if (tone_picture::level(img->at(c, y)) > tone_picture::level(img->at(*brightest, y))) *brightest = c;
    *at = column >= 0 && column < img->width ? tone_picture::level(img->at(column, y)) : -1;
    return true;
  };
  long fed = 0;
  ASSERT_TRUE(feed(app, stream.substr(0, 2 * rate * 2), &fed)) << app.err_so_far();
  int tone = -1, level = 0;
  ASSERT_TRUE(wait_until([&] { return newest(&tone, -1, &level) && tone > 0; }));
  int tone_level = 0, ignored = 0;
  ASSERT_TRUE(newest(&ignored, tone, &tone_level));
  Window ops = post(shell, 190, 0);
  ASSERT_NE(ops, 0u);
  auto bands = wait_bands(ops, 25);
  ASSERT_EQ(bands.size(), 25u);
  choose(ops, bands[5].row);  // "x^2"
  ASSERT_TRUE(feed(app, stream.substr(2 * rate * 2, 3200 * 2), &fed)) << app.err_so_far();
  int squared = -1, old_tone = 0;
  EXPECT_TRUE(wait_until([&] { return newest(&squared, tone, &old_tone, tone / 2) && old_tone < tone_level / 4; }))
      << "1 kHz column " << tone << " at " << old_tone << " of " << tone_level;
  std::printf("newest line: 1 kHz in column %d at level %d before the change, %d after; brightest column %d\n", tone,
              tone_level, old_tone, squared);
  EXPECT_NEAR(squared, 2 * tone, 2);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace
