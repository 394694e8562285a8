// The view a load, End and a new transform size open on, through the real
// program: the file's last transform (the row that holds its last sample)
// on the bottom row, read off the time ruler's labels, and the file's
// picture on the newest rows. A file's history reaches a transform and its
// rounding past the file; where the rows show less than that, the newest
// end alone is a picture of zeros. Page Up from there goes back into the
// file; a transform size chosen from the popup shows what a fresh start
// with that size shows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/time_ruler.h"
#include "support/tone_picture.h"

using namespace testkit;
using tone_picture::level;

namespace {

// The views that show the time position, steady, and the time ruler read.
struct time_look {
  std::optional<window_image> ruler, bar, area;
  int rows = -1;  // the spectrogram's rows above the panel
  time_axis axis;
  std::string title;
  int width = 0, height = 0;  // the main window's
  double top_ms() const { return axis.ms(0); }
  double newest_ms() const { return axis.ms(rows - 1); }
  double row_ms() const { return axis.per_pixel; }
};

// The time scroll bar: the one window 17 pixels wide and taller than a
// scroll bar's arrows.
Window time_scroll_bar(const tree_node& node) {
  if (node.children.empty()) return node.geom.width == 17 && node.geom.height > 40 ? node.id : 0;
  for (const auto& c : node.children)
    if (Window w = time_scroll_bar(c)) return w;
  return 0;
}

// The ruler's marker of the pointer's row (a dark triangle pointing at the
// picture, its tip at column 19) on row y: the pointer's motion is through.
bool marker_at(const window_image& ruler, int y) {
  return ruler.width > 19 && y < ruler.height && level(ruler.at(15, y)) < 150 && level(ruler.at(19, y)) < 150;
}

// A pixel of the file's picture: the palette's green, not the background.
bool file_pixel(rgb c) { return c.g >= 120 && c.r < 60; }

// The cursor's row: a line across the picture that turns the red of every
// pixel on (the palette has none).
bool cursor_line(const window_image& img, int y) {
  int red = 0;
  for (int x = 0; x < img.width; ++x) red += img.at(x, y).r >= 100 ? 1 : 0;
  return red * 10 >= img.width * 9;
}

// Rows among first .. end - 1 (but the cursor's) without a pixel of the
// file's picture.
int rows_without_file(const window_image& img, int first, int end) {
  int empty = 0;
  for (int y = std::max(first, 0); y < end && y < img.height; ++y) {
    bool found = cursor_line(img, y);
    for (int x = 0; x < img.width && !found; ++x) found = file_pixel(img.at(x, y));
    if (!found) ++empty;
  }
  return empty;
}

class file_end_gui : public gui_test {
 protected:
  // A sweep from 100 Hz to 10 kHz of frames samples at 44100 Hz, as a
  // user would make one.
  std::string sweep(long long frames) {
    const std::string path = files_.file("sweep" + std::to_string(++files_made_) + ".wav");
    // The rate given for the input too: sox counts "s" at the input's.
    EXPECT_EQ(run_process({"sox", "-r", "44100", "-n", "-c", "1", "-b", "16", path, "synth", std::to_string(frames) + "s",
                           "sine", "100-10000", "vol", "0.5"})
                  .exit_code,
              0);
    return path;
  }

  // The program on path with options, in a HOME of its own; the main window
  // once the file is read, its lines are done and the layout has settled.
  process start_on(const std::vector<std::string>& options, const std::string& path, long long frames) {
    std::vector<std::string> args = {"-debug"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const std::string home = files_.file("home" + std::to_string(++starts_));
    EXPECT_TRUE(files_.write("home" + std::to_string(starts_) + "/.keep", ""));
    auto app = start_kestrova(args, env_changes{}.put("HOME", home));
    // A window too narrow for the whole title shows "k <F1> ...".
    main_ = wait_for_window(x(), {"^k(estrova)? ", "", true});
    EXPECT_NE(main_, 0u) << app.err_so_far();
    const std::string read = "read_audio_samples frames=" + std::to_string(frames) + " of " + std::to_string(frames);
    area_ = tone_picture::settled_area_after_load(x(), main_, app, read);
    EXPECT_NE(area_, 0u) << app.err_so_far();
    // The pointer in the picture's corner, where the key helper leaves it:
    // keys reach the picture, the ruler's marker stands at its top.
    EXPECT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
    return app;
  }

  // The time views once they stand still, the ruler read.
  std::optional<time_look> look() {
    if (font_.glyphs.empty()) font_ = load_glyph_font(x(), "5x7", "O123456789ms-");
    time_look v;
    const bool read = wait_until([&] {
      area_ = tone_picture::drawing_area_of(x(), main_);
      const auto g = geometry(x(), area_);
      if (area_ == 0 || !g) return false;
      const tree_node tree = window_tree(x(), main_);
      const std::vector<Window> rulers = windows_of_size(tree, 23, g->height);
      const Window bar = time_scroll_bar(tree);
      if (rulers.size() != 1 || bar == 0) return false;
      v.ruler = steady_picture(x(), rulers[0]);
      v.bar = steady_picture(x(), bar);
      v.area = steady_picture(x(), area_);
      if (!v.ruler || !v.bar || !v.area) return false;
      // Each stood still on its own; all three again, unchanged.
      for (auto [w, was] : {std::pair{rulers[0], &v.ruler}, std::pair{bar, &v.bar}, std::pair{area_, &v.area}}) {
        const auto now = capture(x(), w);
        if (!now || now->pixels != (*was)->pixels) return false;
      }
      // The pointer rests on row 5 (where the key helper leaves it).
      if (!marker_at(*v.ruler, 5)) return false;
      v.rows = time_segment_rows(*v.ruler);
      ruler_reading reading = read_time_ruler(font_, *v.ruler, false);
      // The time segment's labels lie above its unit.
      std::erase_if(reading.labels, [&](const time_label& l) { return l.pixel >= reading.unit_at; });
      if (v.rows < 20 || reading.unit_at < 0 || reading.labels.size() < 2) return false;
      v.axis = fit(reading.labels);
      v.title = window_name(x(), main_).value_or("");
      const auto m = geometry(x(), main_);
      if (!m) return false;
      v.width = m->width;
      v.height = m->height;
      return v.axis.valid && v.axis.per_pixel > 0;
    });
    if (!read) return std::nullopt;
    return v;
  }

  // The bottom row is the file's last transform (it ends with the file at
  // end_ms) and the newest rows show the file.
  void expect_file_end(const time_look& v, double end_ms, const std::string& what) {
    std::printf("%s: the time ruler shows %.1f ms on the top row to %.1f ms on the bottom row (%d rows)\n",
                what.c_str(), v.top_ms(), v.newest_ms(), v.rows);
    EXPECT_LE(v.top_ms(), end_ms) << what;
    // Within a row or two of the ruler's reading, and never less than a
    // millisecond.
    const double close = std::max(2 * v.row_ms(), 1.0);
    EXPECT_NEAR(v.newest_ms(), end_ms, close) << what << ": the bottom row is not the file's last transform";
    EXPECT_EQ(rows_without_file(*v.area, v.rows - 8, v.rows), 0) << what << ": newest rows without the file";
    dump_if_asked(v.area, "/tmp/file_end_" + std::to_string(++dumps_) + ".ppm");
  }

  // The views of a fresh start with options (after a transform size
  // change: the same size, the window the change left).
  void expect_fresh_start_views(const time_look& after, const std::vector<std::string>& options,
                                const std::string& path, long long frames) {
    auto app = start_on(options, path, frames);
    const auto fresh = look();
    ASSERT_TRUE(fresh) << app.err_so_far();
    EXPECT_EQ(fresh->width, after.width);
    EXPECT_EQ(fresh->height, after.height);
    EXPECT_EQ(fresh->rows, after.rows);
    EXPECT_TRUE(fresh->ruler->pixels == after.ruler->pixels) << "the time ruler differs from a fresh start's";
    EXPECT_TRUE(fresh->bar->pixels == after.bar->pixels) << "the time scroll bar differs from a fresh start's";
    EXPECT_EQ(fresh->title, after.title);
    // The picture, the cursor's row and the spectrum panel with its readout
    // of the cursor's place.
    EXPECT_TRUE(fresh->area->pixels == after.area->pixels) << "the drawing area differs from a fresh start's";
    dump_if_asked(fresh->area, "/tmp/file_end_fresh.ppm");
    dump_if_asked(after.area, "/tmp/file_end_changed.ppm");
    close_main_window(app, main_);
  }

  // A size chosen from the popup, once its lines are done and the layout
  // has settled.
  bool choose_size_and_settle(process& app, int size) {
    const size_t said = app.err_so_far().size();
    choose_transform_size(main_, size);
    return wait_until([&] {
      const std::string err = app.err_so_far();
      return err.find("line work done", said) != std::string::npos &&
             tone_picture::layout_settled(x(), tone_picture::drawing_area_of(x(), main_), err);
    });
  }

  Window main_ = 0, area_ = 0;

 private:
  temp_dir files_;
  int files_made_ = 0, starts_ = 0, dumps_ = 0;
  glyph_font font_;
};

// 433 transforms of 512 points do not fit the 342 rows: the history takes
// its lines from the budget, 19152 of 12 samples, and rounds the file up by
// 8300 samples (188 ms). At 1X the rows show 93 ms.
TEST_F(file_end_gui, a_load_and_end_show_the_files_last_transform_and_page_up_goes_back_into_it) {
  const std::string path = sweep(220500);
  auto app = start_on({"-fftsize", "512", "-spectro.geometry", "700x450+0+0"}, path, 220500);
  const auto loaded = look();
  ASSERT_TRUE(loaded) << app.err_so_far();
  expect_file_end(*loaded, 5000.0, "after the load");

  // Home, then End: the start's views again.
  ASSERT_TRUE(key(display(), area_, "Home"));
  ASSERT_TRUE(wait_until([&] {
    const auto v = look();
    return v && v->ruler->pixels != loaded->ruler->pixels;
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "End"));
  std::optional<time_look> end;
  EXPECT_TRUE(wait_until([&] {
    end = look();
    return end && end->ruler->pixels == loaded->ruler->pixels && end->bar->pixels == loaded->bar->pixels;
  })) << "End does not give back the views of the start";
  ASSERT_TRUE(end) << app.err_so_far();
  expect_file_end(*end, 5000.0, "after End");
  // Page Down and Down go no further than End; Page Up then shows the page
  // before, every row of it on the file.
  for (const char* k : {"Next", "Down", "Prior"}) ASSERT_TRUE(key(display(), area_, k));
  std::optional<time_look> page;
  ASSERT_TRUE(wait_until([&] {
    page = look();
    return page && page->ruler->pixels != end->ruler->pixels;
  })) << app.err_so_far();
  std::printf("after Page Up: the time ruler shows %.1f ms on the top row to %.1f ms on the bottom row\n",
              page->top_ms(), page->newest_ms());
  EXPECT_NEAR(page->newest_ms(), end->top_ms() - end->row_ms(), std::max(2 * end->row_ms(), 1.0))
      << "not the page before End's";
  EXPECT_EQ(rows_without_file(*page->area, 0, page->rows), 0);
  dump_if_asked(page->area, "/tmp/file_end_page_up.ppm");
  close_main_window(app, main_);
}

// The same size chosen from the popup (from a size whose transforms the
// rows show whole) lands on the file's end, with every time view as a
// fresh start with that size shows it.
TEST_F(file_end_gui, a_transform_size_from_the_popup_lands_on_the_files_end_as_a_fresh_start) {
  const std::string path = sweep(220500);
  auto app = start_on({"-fftsize", "2048", "-spectro.geometry", "700x450+0+0"}, path, 220500);
  ASSERT_TRUE(look()) << app.err_so_far();
  const size_t said = app.err_so_far().size();
  choose_transform_size(main_, 512);
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    const auto g = geometry(x(), main_);
    return err.find("line work done", said) != std::string::npos && g && g->width < 400 &&
           tone_picture::layout_settled(x(), tone_picture::drawing_area_of(x(), main_), err);
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
  const auto after = look();
  ASSERT_TRUE(after) << app.err_so_far();
  expect_file_end(*after, 5000.0, "after 2048 to 512 from the popup");
  close_main_window(app, main_);
  expect_fresh_start_views(*after, {"-fftsize", "512", "-spectro.geometry", "700x450+0+0"}, path, 220500);
}

// A "group delay" picture takes each line against the phases of the line
// before. A second file opened while paused starts from zeros, as a fresh
// start does, not from the phases last computed for the first file: its top
// line (Home) and every other row show what a fresh start on it shows.
TEST_F(file_end_gui, a_second_file_in_group_delay_shows_what_a_fresh_start_on_it_shows) {
  const std::string first = sweep(220500), second = sweep(264600);
  const std::vector<std::string> options = {"-fftsize", "512", "-space", "groupdelay", "-spectro.geometry",
                                            "700x450+0+0"};
  auto at_home = [&](process& app) {
    const auto end = look();
    EXPECT_TRUE(end) << app.err_so_far();
    EXPECT_TRUE(key(display(), area_, "Home"));
    std::optional<time_look> home;
    EXPECT_TRUE(wait_until([&] {
      home = look();
      return home && end && home->ruler->pixels != end->ruler->pixels;
    })) << app.err_so_far();
    return home;
  };
  // The first file at another size, then 512 from the popup: the redraw's
  // last line is the file's last transform, not the zeros after it.
  std::vector<std::string> first_options = options;
  first_options[1] = "2048";
  auto app = start_on(first_options, first, 220500);
  ASSERT_TRUE(look()) << app.err_so_far();
  ASSERT_TRUE(choose_size_and_settle(app, 512)) << app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "alt+o"));
  const Window dialog = wait_for_window(x(), {"^open file$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(key(display(), dialog, "End"));
  ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                  "BackSpace"}));
  ASSERT_TRUE(type_text(display(), dialog, second));
  ASSERT_TRUE(key(display(), dialog, "Return"));
  area_ = tone_picture::settled_area_after_load(x(), main_, app, "read_audio_samples frames=264600 of 264600");
  ASSERT_NE(area_, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
  const auto after = at_home(app);
  ASSERT_TRUE(after);
  close_main_window(app, main_);
  auto fresh_app = start_on(options, second, 264600);
  const auto fresh = at_home(fresh_app);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->ruler->pixels == after->ruler->pixels) << "the time ruler differs from a fresh start's";
  // The spectrogram's rows (the spectrum panel below them follows the
  // pointer's line).
  const auto& a = fresh->area->pixels;
  const auto& b = after->area->pixels;
  const size_t picture = static_cast<size_t>(fresh->rows) * static_cast<size_t>(fresh->area->width);
  ASSERT_TRUE(a.size() == b.size() && picture <= a.size());
  int rows_differing = 0;
  for (int y = 0; y < fresh->rows; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(fresh->area->width);
    rows_differing += std::equal(a.begin() + row, a.begin() + row + fresh->area->width, b.begin() + row) ? 0 : 1;
  }
  std::printf("second file at Home: %d of %d rows differ from a fresh start's\n", rows_differing, fresh->rows);
  EXPECT_EQ(rows_differing, 0) << "the picture differs from a fresh start's";
  dump_if_asked(fresh->area, "/tmp/file_end_fresh.ppm");
  dump_if_asked(after->area, "/tmp/file_end_changed.ppm");
  close_main_window(fresh_app, main_);
}

// Rows of the spectrogram (above the spectrum panel) that differ between
// two looks of the same size, and the first of them (-1: none).
std::pair<int, int> rows_differing(const time_look& a, const time_look& b) {
  const auto& p = a.area->pixels;
  const auto& q = b.area->pixels;
  if (p.size() != q.size() || a.rows != b.rows) return {a.rows, 0};
  const size_t width = static_cast<size_t>(a.area->width);
  int count = 0, first = -1;
  for (int y = 0; y < a.rows; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    if (std::equal(p.begin() + static_cast<long>(row), p.begin() + static_cast<long>(row + width),
                   q.begin() + static_cast<long>(row)))
      continue;
    ++count;
    if (first < 0) first = y;
  }
  return {count, first};
}

// A "group delay" line shows its phases against the line before it. A
// transform size chosen from the popup recomputes the picture in another
// order than a load (the rows on the screen first, then the rest): its
// rows, the top one too, and the file's first rows (Home) show what a
// fresh start with that size shows.
TEST_F(file_end_gui, a_transform_size_from_the_popup_in_group_delay_shows_what_a_fresh_start_shows) {
  const std::string path = sweep(220500);
  // The end the program opens on, Home, then a page on into the file.
  auto views_of = [&](process& app) {
    std::vector<time_look> v;
    auto now = look();
    EXPECT_TRUE(now) << app.err_so_far();
    if (!now) return v;
    v.push_back(*now);
    for (const char* k : {"Home", "Next"}) {
      EXPECT_TRUE(key(display(), area_, k));
      EXPECT_TRUE(wait_until([&] {
        now = look();
        return now && now->ruler->pixels != v.back().ruler->pixels;
      })) << app.err_so_far();
      if (!now) return v;
      v.push_back(*now);
    }
    return v;
  };
  const char* const names[] = {"the file's end", "Home", "Page Down"};
  for (const bool workers : {true, false}) {
    SCOPED_TRACE(workers ? "worker threads" : "no worker threads");
    std::vector<std::string> options = {"-fftsize", "512", "-space", "groupdelay", "-spectro.geometry", "700x450+0+0"};
    if (!workers) options.insert(options.end(), {"-threads", "0"});
    std::vector<std::string> first_options = options;
    first_options[1] = "2048";
    auto app = start_on(first_options, path, 220500);
    ASSERT_TRUE(look()) << app.err_so_far();
    ASSERT_TRUE(choose_size_and_settle(app, 512)) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
    const auto changed = views_of(app);
    ASSERT_EQ(changed.size(), std::size(names));
    close_main_window(app, main_);
    auto fresh_app = start_on(options, path, 220500);
    const auto fresh = views_of(fresh_app);
    ASSERT_EQ(fresh.size(), std::size(names));
    close_main_window(fresh_app, main_);
    for (size_t i = 0; i < std::size(names); ++i) {
      const auto [count, first] = rows_differing(fresh[i], changed[i]);
      std::printf("%s, 2048 > 512 from the popup, %s: %d of %d rows differ from a fresh start's (the first: row %d)\n",
                  workers ? "worker threads" : "no worker threads", names[i], count, fresh[i].rows, first);
      EXPECT_TRUE(fresh[i].ruler->pixels == changed[i].ruler->pixels) << names[i] << ": the time ruler differs";
      EXPECT_EQ(count, 0) << names[i] << ": the picture differs from a fresh start's";
    }
    dump_if_asked(fresh[0].area, "/tmp/file_end_fresh.ppm");
    dump_if_asked(changed[0].area, "/tmp/file_end_changed.ppm");
  }
}

// The same at a time zoom of 2 lines a row, where the recompute takes
// every other line for the rows first: 512 zoomed out, then 256 from the
// popup, against a fresh start at 256 zoomed out. Both end on the End key,
// so that the cursor stands on the same row.
TEST_F(file_end_gui, a_transform_size_from_the_popup_in_group_delay_at_a_time_zoom_shows_what_a_fresh_start_shows) {
  const std::string path = sweep(220500);
  const std::vector<std::string> options = {"-fftsize", "256", "-space", "groupdelay", "-spectro.geometry",
                                            "700x450+0+0"};
  // The zoom key, once the time ruler shows the new zoom.
  auto zoom_out = [&](process& app) {
    const auto before = look();
    ASSERT_TRUE(before) << app.err_so_far();
    ASSERT_TRUE(key(display(), area_, "alt+Down"));
    ASSERT_TRUE(wait_until([&] {
      const auto now = look();
      return now && now->ruler->pixels != before->ruler->pixels;
    })) << app.err_so_far();
  };
  std::vector<std::string> first_options = options;
  first_options[1] = "512";
  auto app = start_on(first_options, path, 220500);
  ASSERT_NO_FATAL_FAILURE(zoom_out(app));
  ASSERT_TRUE(choose_size_and_settle(app, 256)) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
  const auto drawn = look();
  ASSERT_TRUE(drawn) << app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "Home"));
  ASSERT_TRUE(wait_until([&] {
    const auto now = look();
    return now && now->ruler->pixels != drawn->ruler->pixels;
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "End"));
  std::optional<time_look> changed;
  ASSERT_TRUE(wait_until([&] {
    changed = look();
    return changed && changed->ruler->pixels == drawn->ruler->pixels;
  })) << app.err_so_far();
  close_main_window(app, main_);
  auto fresh_app = start_on(options, path, 220500);
  ASSERT_NO_FATAL_FAILURE(zoom_out(fresh_app));
  // The zoom turns about the pointer's row: End brings the file's last
  // transform back to the bottom row, where the size change put it.
  const auto zoomed = look();
  ASSERT_TRUE(zoomed) << fresh_app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "End"));
  std::optional<time_look> fresh;
  ASSERT_TRUE(wait_until([&] {
    fresh = look();
    return fresh && fresh->ruler->pixels != zoomed->ruler->pixels;
  })) << fresh_app.err_so_far();
  close_main_window(fresh_app, main_);
  const auto [count, first] = rows_differing(*fresh, *changed);
  std::printf("512 > 256 from the popup at 2 lines a row: %d of %d rows differ from a fresh start's (the first: "
              "row %d)\n",
              count, fresh->rows, first);
  EXPECT_TRUE(fresh->ruler->pixels == changed->ruler->pixels) << "the time ruler differs";
  EXPECT_EQ(count, 0) << "the picture differs from a fresh start's";
}

// Home pressed as the size is chosen, while the rows of the file's end
// are still being computed: the rows at the file's start go first, and
// show what a fresh start with that size shows at Home.
TEST_F(file_end_gui, home_during_a_group_delay_recompute_shows_what_a_fresh_start_shows_at_home) {
  const std::string path = sweep(220500);
  const std::vector<std::string> options = {"-fftsize", "512", "-space", "groupdelay", "-spectro.geometry",
                                            "700x450+0+0"};
  std::vector<std::string> first_options = options;
  first_options[1] = "2048";
  auto app = start_on(first_options, path, 220500);
  const auto start = look();
  ASSERT_TRUE(start) << app.err_so_far();
  const size_t said = app.err_so_far().size();
  choose_transform_size(main_, 512);
  ASSERT_TRUE(key(display(), area_, "Home"));
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    return err.find("line work done", said) != std::string::npos &&
           tone_picture::layout_settled(x(), tone_picture::drawing_area_of(x(), main_), err);
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "50", "mousemove", "--window",
                                  window_id_text(area_), "5", "5"}));
  const auto changed = look();
  ASSERT_TRUE(changed) << app.err_so_far();
  close_main_window(app, main_);
  auto fresh_app = start_on(options, path, 220500);
  const auto end = look();
  ASSERT_TRUE(end) << fresh_app.err_so_far();
  ASSERT_TRUE(key(display(), area_, "Home"));
  std::optional<time_look> fresh;
  ASSERT_TRUE(wait_until([&] {
    fresh = look();
    return fresh && fresh->ruler->pixels != end->ruler->pixels;
  })) << fresh_app.err_so_far();
  // The cursor follows the pointer's row, as above.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "50", "mousemove", "--window",
                                  window_id_text(area_), "5", "5"}));
  fresh = look();
  ASSERT_TRUE(fresh) << fresh_app.err_so_far();
  close_main_window(fresh_app, main_);
  const auto [count, first] = rows_differing(*fresh, *changed);
  std::printf("2048 > 512 from the popup and Home at once: %d of %d rows differ from a fresh start's at Home (the "
              "first: row %d)\n",
              count, fresh->rows, first);
  EXPECT_TRUE(fresh->ruler->pixels == changed->ruler->pixels) << "the time ruler differs";
  EXPECT_EQ(count, 0) << "the picture differs from a fresh start's";
}

// A round trip of sizes from the popup keeps the width asked for: 512
// narrows the window to its 256 columns, and every later size gives the
// window and the picture a fresh start with that size and the same options
// shows (700 wide at 2048 and 8192), never the full panel; so does a start
// at 512 that the popup takes to 2048.
TEST_F(file_end_gui, sizes_from_the_popup_keep_the_width_asked_for) {
  const std::string path = sweep(220500);
  auto with_size = [&](int size) {
    return std::vector<std::string>{"-fftsize", std::to_string(size), "-spectro.geometry", "700x450+0+0"};
  };
  struct step {
    std::string what;
    int size;
    time_look view;
  };
  std::vector<step> steps;
  for (const std::vector<int>& sizes : {std::vector<int>{2048, 512, 2048, 8192, 2048}, std::vector<int>{512, 2048}}) {
    auto app = start_on(with_size(sizes[0]), path, 220500);
    const auto first = look();
    ASSERT_TRUE(first) << app.err_so_far();
    steps.push_back({"start at " + std::to_string(sizes[0]), sizes[0], *first});
    for (size_t k = 1; k < sizes.size(); ++k) {
      const std::string what = "  popup > " + std::to_string(sizes[k]);
      SCOPED_TRACE(what);
      ASSERT_TRUE(choose_size_and_settle(app, sizes[k])) << app.err_so_far();
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
      const auto after = look();
      ASSERT_TRUE(after) << app.err_so_far();
      steps.push_back({what, sizes[k], *after});
    }
    close_main_window(app, main_);
  }
  std::map<int, time_look> fresh;
  for (const int size : {512, 2048, 8192}) {
    auto app = start_on(with_size(size), path, 220500);
    const auto v = look();
    ASSERT_TRUE(v) << app.err_so_far();
    fresh[size] = *v;
    close_main_window(app, main_);
  }
  std::printf("%-18s %-10s %s\n", "step", "window", "fresh start");
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    const time_look& f = fresh[s.size];
    std::printf("%-18s %4dx%-5d %4dx%d\n", s.what.c_str(), s.view.width, s.view.height, f.width, f.height);
    EXPECT_EQ(s.view.width, f.width);
    EXPECT_EQ(s.view.height, f.height);
    EXPECT_EQ(s.view.rows, f.rows);
    EXPECT_EQ(s.view.title, f.title);
    EXPECT_TRUE(s.view.ruler->pixels == f.ruler->pixels) << "the time ruler differs from a fresh start's";
    EXPECT_TRUE(s.view.bar->pixels == f.bar->pixels) << "the time scroll bar differs from a fresh start's";
    EXPECT_TRUE(s.view.area->pixels == f.area->pixels) << "the drawing area differs from a fresh start's";
  }
}

// A window narrowed by the user is the width asked for from then on: 2048
// > 512 > 2048 from the popup comes back to it, as a start asking for it.
TEST_F(file_end_gui, a_resized_window_keeps_its_width_through_popup_sizes) {
  const std::string path = sweep(220500);
  auto app = start_on({"-fftsize", "2048", "-spectro.geometry", "700x450+0+0"}, path, 220500);
  const auto first = look();
  ASSERT_TRUE(first) << app.err_so_far();
  const size_t said = app.err_so_far().size();
  ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(main_), "600", std::to_string(first->height)}));
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    const auto g = geometry(x(), main_);
    return g && g->width == 600 && err.find("spectro resize 560x", said) != std::string::npos;
  })) << app.err_so_far();
  for (const int size : {512, 2048}) ASSERT_TRUE(choose_size_and_settle(app, size)) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area_), "5", "5"}));
  const auto after = look();
  ASSERT_TRUE(after) << app.err_so_far();
  std::printf("resized to 600 wide, then 512 and 2048 from the popup: %dx%d\n", after->width, after->height);
  close_main_window(app, main_);
  expect_fresh_start_views(*after, {"-fftsize", "2048", "-spectro.geometry", "560x450+0+0"}, path, 220500);
}

// Sizes, window heights and lengths whose whole-file history rounds past
// the file by more than the rows show (rows of the loader's table at the
// rows these windows have; larger sizes do so only in windows too small to
// read a ruler on): each opens on the file's last transform.
TEST_F(file_end_gui, small_and_large_sizes_open_on_the_files_last_transform) {
  struct row {
    int size;
    const char* geometry;
    long long frames;
  };
  const row rows[] = {
      {128, "700x433+0+0", 137036},   // 325 rows
      {1024, "700x258+0+0", 152954},  // 150 rows
      {2048, "700x450+0+0", 669306},  // 325 rows (under a Hz scroll bar)
  };
  for (const row& r : rows) {
    const std::string what = std::to_string(r.size) + " points, " + r.geometry + ", " + std::to_string(r.frames) + " frames";
    SCOPED_TRACE(what);
    const std::string path = sweep(r.frames);
    auto app = start_on({"-fftsize", std::to_string(r.size), "-spectro.geometry", r.geometry}, path, r.frames);
    const auto v = look();
    EXPECT_TRUE(v) << "no time ruler to read\n" << app.err_so_far();
    if (v) expect_file_end(*v, r.frames / 44.1, what);
    close_main_window(app, main_);
  }
}

}  // namespace
