// The measurement windows follow the state through the real program: the
// rows follow the input's channels when another file replaces the first,
// and the time windows opened from the popup on a paused file show the
// time of the cursor's row at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class measurement_views_gui : public gui_test {
 protected:
  // popup > measure > group > entry, the main window raised first.
  // Top level: Record, input, output, process, displays, measure, stats,
  // about, Quit; measure: peaks, fundamental, distortion, power, system.
  bool open_measurement(Window main, size_t group, size_t entry, size_t entries, int y = 150) {
    XRaiseWindow(x(), main);
    sync(x());
    Window popup = post_popup(main, 300, y);
    if (popup == 0) return false;
    Window measure = open_menu_entry(popup, 5, 9);
    if (measure == 0) return false;
    Window sub = open_menu_entry(measure, group, 5);
    if (sub == 0) return false;
    // A plain entry: no menu comes, so no long wait for one.
    open_menu_entry(sub, entry, entries, std::chrono::milliseconds(200));
    return true;
  }
  // The file named in the "open file" dialog (accelerator + o), as typed.
  bool open_file(Window main, const std::string& path) {
    if (!key(display(), main, "alt+o")) return false;
    Window dialog = wait_for_window(x(), {"^open file$", "", true});
    return dialog != 0 && key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, path) && key(display(), dialog, "Return");
  }
  bool size_is(Window w, int width, int height) {
    auto g = geometry(x(), w);
    return g && g->width == width && g->height == height;
  }
};

// The 10x20 font of size 20: a row is 23 pixels high, 15 characters 156
// wide. Two channels, two rows; after a mono file, one row and no trace of
// the second channel's.
TEST_F(measurement_views_gui, rows_follow_a_file_with_fewer_channels) {
  temp_dir files;
  const std::string stereo = files.file("stereo.wav"), mono = files.file("mono.wav");
  ASSERT_TRUE(sox_make(stereo, {"synth", "1", "sine", "1000", "sine", "2000"}, {.channels = 2}));
  ASSERT_TRUE(sox_make(mono, {"synth", "1", "sine", "1000"}));
  auto app = start_kestrova({"-debug", "-measurements.font_size", "20", stereo});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("open_audio_file fn=" + stereo + " ch=2")) << app.err_so_far();
  ASSERT_TRUE(open_measurement(main, 2, 1, 5)) << app.err_so_far();  // distortion > THD
  Window thd = wait_for_window(x(), {"^THD$", "", true});
  ASSERT_NE(thd, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return size_is(thd, 156, 43); })) << geometry(x(), thd)->height;

  ASSERT_TRUE(open_file(main, mono)) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("open_audio_file fn=" + mono + " ch=1")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return size_is(thd, 156, 23); })) << geometry(x(), thd)->height;
  // The one row shows the mono channel's figure.
  // The shell takes its new size before its drawing area does: until the
  // area fits inside it again there is no area to read.
  Window area = 0;
  ASSERT_TRUE(wait_until([&] { return (area = tone_picture::drawing_area_of(x(), thd)) != 0; }));
  int ink = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    ink = 0;
    if (img)
      for (int yy = 0; yy < img->height; ++yy) ink += lit_in_row(*img, yy);
    return ink > 100;
  })) << ink;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

// The text of k slides of `slide` samples at 44100 Hz in a time window: the
// duration (15 characters) or, for a file without a clock, the epoch's
// date and time (26), microseconds rounded.
std::string slides_text(int k, int slide, bool utc) {
  const long long us = std::llround(k * slide / 44100.0 * 1e6);
  char b[64];
  std::snprintf(b, sizeof b, utc ? "0000:00:00-00:00:%02lld.%06lld" : "00:00:%02lld.%06lld", us / 1000000,
                us % 1000000);
  return b;
}

// "cursor time" and "UTC time" opened from the popup on a paused file show
// the time of the spectrogram's cursor row at once (not an empty strip);
// the row is where the popup was posted. Rows are lines one slide (the
// one the file's fit chose, at 44100 Hz) apart: a cursor 100 rows lower
// reads 100 slides later, in both windows.
TEST_F(measurement_views_gui, time_windows_show_the_cursor_time_when_opened_paused) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "1000"}));
  auto app = start_kestrova({"-debug", "-slidesize", "49", "-measurements.font_size", "20", path});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=44100 of 44100")) << app.err_so_far();
  // The slide the file's history was fitted with (the file whole in the
  // spectrogram's rows), as the program reports it.
  const std::string err = app.err_so_far();
  const size_t ss = err.rfind(" ss=", err.find("load phase sized"));
  ASSERT_NE(ss, std::string::npos) << err;
  const int slide = std::atoi(err.c_str() + ss + 4);
  ASSERT_GT(slide, 1) << err;
  struct time_window {
    size_t entry;
    const char* title;
    int width;
    bool utc;
    Window area = 0;
  } windows[] = {{3, "cursor time", 156, false}, {4, "UTC time", 266, true}};
  // The slides the window's text shows, or -1: each 10-pixel character
  // cell after the 3-pixel margin read as the glyph it holds.
  auto shown_slides = [&](const time_window& t) {
    auto img = capture(x(), t.area);
    if (!img) return -1;
    std::string text;
    for (int cell = 0; cell < (t.utc ? 26 : 15); ++cell) {
      const window_image glyph = crop(*img, 3 + 10 * cell, 0, 10, img->height);
      char c = '?';
      for (char g : std::string("0123456789:.-"))
        if (find_text(x(), glyph, "10x20", std::string(1, g), 0, glyph.height - 1)) c = g;
      text += c;
    }
    const double us = std::atof(text.substr(text.size() - 9).c_str()) * 1e6;
    const int k = static_cast<int>(std::lround(us / (slide / 44100.0 * 1e6)));
    return text == slides_text(k, slide, t.utc) ? k : -1;
  };
  int first = -1;
  for (time_window& t : windows) {
    SCOPED_TRACE(t.title);
    ASSERT_TRUE(open_measurement(main, 4, t.entry, 5, 150)) << app.err_so_far();  // system > ...
    Window w = wait_for_window(x(), {std::string("^") + t.title + "$", "", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return size_is(w, t.width, 23); })) << geometry(x(), w)->width;
    t.area = tone_picture::drawing_area_of(x(), w);
    ASSERT_NE(t.area, 0u);
    int k = -1;
    ASSERT_TRUE(wait_until([&] { return (k = shown_slides(t)) >= 0; })) << app.err_so_far();
    if (first < 0) first = k;
    EXPECT_EQ(k, first);
  }
  for (time_window& t : windows) {
    SCOPED_TRACE(t.title);
    ASSERT_TRUE(open_measurement(main, 4, t.entry, 5, 250)) << app.err_so_far();
    int k = -1;
    EXPECT_TRUE(wait_until([&] { return (k = shown_slides(t)) == first + 100; })) << k << " after " << first;
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

}  // namespace
