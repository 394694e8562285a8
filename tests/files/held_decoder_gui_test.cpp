// A file whose real decoder (flac) the test holds halfway through, short
// and long files alike: while the decoder keeps the rest back, the window
// answers. It takes a resize (the rows at the file's end, not come yet,
// stay empty) and a key that scrolls it, and then shows what
// a fresh start at that size shows after the same key, pixel for pixel (the
// rows seen have all come); once the rest has come, it still does. Quit
// ends the program with its settings written, the decoder still held, also
// while the output is being counted before the samples are read.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/held_decoder.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class held_decoder_gui : public gui_test {};

// A stereo sweep of so many seconds as FLAC, with the decoder's first run
// held after `blocks` x 64 KiB of its output (a little under half of it).
struct held_file {
  const char* name;
  int seconds;  // 44.1 kHz stereo 16-bit: 20 s is 3.5 MB decoded, 40 s 7 MB
  int blocks;
};

constexpr held_file held_files[] = {{"long", 40, 48}, {"short", 20, 24}};

std::string make_sweep(const temp_dir& dir, int seconds) {
  const std::string wav = dir.file("two.wav"), flac = dir.file("two.flac");
  if (run_process({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(seconds), "sine",
                   "300-6000", "sine", "4000-500", "gain", "-6"})
          .exit_code != 0 ||
      run_process({"flac", "-s", "-o", flac, wav}).exit_code != 0)
    return "";
  return flac;
}

// The two windows' pictures once they agree (late timers may still redraw
// either); the pixels that differ at the last look, -1 when none came.
int differing_pixels(Display* d, Window one, Window other) {
  int differing = -1;
  wait_until(
      [&] {
        auto a = capture(d, one);
        auto b = capture(d, other);
        if (!a || !b || a->width != b->width || a->height != b->height) return false;
        differing = 0;
        for (size_t i = 0; i < a->pixels.size(); ++i) {
          const rgb p = a->pixels[i], q = b->pixels[i];
          differing += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
        }
        return differing == 0;
      },
      default_timeout, std::chrono::milliseconds(200));
  return differing;
}

// Home on the window's drawing area, then the pointer far away (no cursor
// row follows it).
bool go_home(Display* d, const std::string& display, Window main) {
  const Window area = tone_picture::drawing_area_of(d, main);
  if (area == 0 || !key(display, area, "Home")) return false;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1279, 1023);
  XSync(d, False);
  return true;
}

TEST_F(held_decoder_gui, the_window_answers_and_shows_what_has_come_while_the_decoder_waits) {
  if (!program_available("flac")) GTEST_SKIP() << "flac missing";
  for (const held_file& c : held_files) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const std::string flac = make_sweep(dir, c.seconds);
    ASSERT_FALSE(flac.empty());
    env_changes held_path;
    ASSERT_TRUE(hold_flac_output(dir, c.blocks, held_path));
    XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
    XSync(x(), False);

    process held = start_kestrova({"-debug", "-geometry", "500x450+0+0", flac}, held_path);
    ASSERT_TRUE(held.wait_for_err("load phase first lines", std::chrono::seconds(30))) << held.err_so_far();
    const Window main = wait_for_window(x(), {"^kestrova", "", true});
    ASSERT_NE(main, 0u);
    // A resize: the program lays its window out anew at once.
    ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(main), "760", "450"}));
    const Window area = tone_picture::drawing_area_of(x(), main);
    ASSERT_NE(area, 0u);
    ASSERT_TRUE(wait_until([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(x(), area, &a) && a.width > 600;
    })) << held.err_so_far();
    // The view is at the file's end, whose samples have not come: its rows
    // show no spectrum (none stands in for them from rows before).
    ASSERT_TRUE(held.wait_for_err("spectro resize 7")) << held.err_so_far();
    const auto at_end = steady_picture(x(), area);
    ASSERT_TRUE(at_end);
    int lit = 0;
    for (int y = 0; y < at_end->height / 2; ++y)
      for (int xx = 0; xx < at_end->width; ++xx) lit += tone_picture::level(at_end->at(xx, y)) >= 128 ? 1 : 0;
    EXPECT_EQ(lit, 0) << held.err_so_far();
    ASSERT_TRUE(go_home(x(), display(), main));

    // A fresh start at that size, its whole file loaded, at its start too.
    temp_dir fresh_home;
    env_changes on_fresh;
    on_fresh.put("HOME", fresh_home.path());
    process fresh = start_kestrova({"-debug", "-geometry", "760x450+0+520", flac}, on_fresh);
    ASSERT_TRUE(fresh.wait_for_err("line work done", std::chrono::seconds(60))) << fresh.err_so_far();
    Window fresh_main = 0;
    ASSERT_TRUE(wait_until([&] {
      for (Window w : find_windows(x(), {"^kestrova", "", true}))
        if (w != main) fresh_main = w;
      return fresh_main != 0;
    }));
    ASSERT_TRUE(go_home(x(), display(), fresh_main));

    // The rows at the start have come: rulers, scroll bars, rows and panel
    // as the fresh start shows them.
    EXPECT_EQ(differing_pixels(x(), main, fresh_main), 0) << held.err_so_far();
    // The load is still waiting for the rest of the file.
    EXPECT_EQ(held.err_so_far().find("lines handed"), std::string::npos) << held.err_so_far();

    ASSERT_TRUE(dir.write("go", ""));
    ASSERT_TRUE(held.wait_for_err("line work done", std::chrono::seconds(60))) << held.err_so_far();
    ASSERT_TRUE(go_home(x(), display(), main));
    EXPECT_EQ(differing_pixels(x(), main, fresh_main), 0) << held.err_so_far() << fresh.err_so_far();
    held.stop();
    fresh.stop();
  }
}

// Held while the samples come, or while the output is counted before them.
TEST_F(held_decoder_gui, the_window_answers_and_quit_ends_the_program_while_the_decoder_waits) {
  if (!program_available("flac")) GTEST_SKIP() << "flac missing";
  struct quit_case {
    held_file file;
    int held_run;  // 1: the samples; 2: the count
  } cases[] = {{held_files[0], 1}, {held_files[1], 1}, {held_files[1], 2}};
  for (const quit_case& c : cases) {
    SCOPED_TRACE(std::string(c.file.name) + (c.held_run == 2 ? ", its count held" : ", its samples held"));
    temp_dir dir;
    const std::string flac = make_sweep(dir, c.file.seconds);
    ASSERT_FALSE(flac.empty());
    env_changes held_path;
    ASSERT_TRUE(hold_flac_output(dir, c.file.blocks, held_path, c.held_run));
    const std::string rc = home().path() + "/.kestrova/kestrova_rc";
    std::remove(rc.c_str());
    process held = start_kestrova({"-debug", "-geometry", "500x450+0+0", flac}, held_path);
    if (c.held_run == 1) {
      ASSERT_TRUE(held.wait_for_err("load phase first lines", std::chrono::seconds(30))) << held.err_so_far();
    } else {
      // The count has started: the program reads the held output.
      ASSERT_TRUE(wait_until([&] { return access(dir.file("run2").c_str(), F_OK) == 0; })) << held.err_so_far();
    }
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(main), "760", "450"}));
    const Window area = tone_picture::drawing_area_of(x(), main);
    ASSERT_NE(area, 0u);
    EXPECT_TRUE(wait_until([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(x(), area, &a) && a.width > 600;
    })) << held.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), main));
    const process_result& r = held.wait(std::chrono::seconds(20));
    EXPECT_TRUE(r.exited && !r.timed_out) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Quit wrote the settings; the load given up is no decoding fault.
    EXPECT_NE(read_file(rc).find("fftsize 2048\n"), std::string::npos) << read_file(rc);
    EXPECT_EQ(r.err.find("decode problems"), std::string::npos) << r.err;
  }
}

}  // namespace
