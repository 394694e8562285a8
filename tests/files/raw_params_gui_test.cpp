// The raw parameters dialog and the bit view through the real program: the
// open dialog's "raw" choice opens the dialog on a file of 8 bytes and
// refuses one of 7; the custom rate's checks; big-endian 16-bit samples and
// a fixed normalization load byte-exact (read back through "paste stdout");
// which controls are sensitive; the bit view's raster, histogram and width
// keys read from its pixels, a compressed file with and without its
// decompressor; an emptied file is reported, and its failed load closes the
// dialog; recording stops the reading and keeps what was read.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

// Where the dialog's controls stand (window-relative; its layout is fixed).
struct point {
  int x, y;
};
// The dialog's answer to a custom rate the program cannot hold.
const std::string invalid_rate =
    "error(ERROR, custom sample rate is invalid. \nPlease choose a rate from 1 to 1000000000 Hz.)";

constexpr point decompression_menu{140, 96}, rate_menu{130, 162}, channels_menu{117, 196}, format_menu{160, 229},
    endian_menu{310, 229}, normalization_menu{150, 262}, custom_field{240, 162}, apply_button{158, 296},
    bit_view_button{290, 296}, cancel_button{424, 296};

std::string be16(int v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
std::string le16(int v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string be32(long v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

class raw_params_gui : public gui_test {
 protected:
  bool choose(Window dialog, const std::string& text) {
    return key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, text) && key(display(), dialog, "Return");
  }
  // Accelerator + o, the path typed, Open (the "raw" choice is the start
  // value given by the option).
  bool open_path(Window main, const std::string& path) {
    // A key sent while the program is busy recording can be lost: ask again.
    Window dialog = 0;
    for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
      if (!key(display(), main, "alt+o")) return false;
      dialog = wait_for_window(x(), {"^open file$", "", true}, std::chrono::seconds(10));
    }
    return dialog != 0 && choose(dialog, path);
  }
  // Rows of text in a posted menu: the entries, top to bottom (separators
  // are too thin to count).
  std::vector<int> menu_rows(Window menu) {
    std::vector<int> rows;
    auto img = capture(x(), menu);
    if (!img) return rows;
    int start = -1;
    for (int y = 0; y <= img->height; ++y) {
      bool text = false;
      const int right = std::max(img->width - 24, img->width - 6);
      for (int xx = 4; y < img->height && xx < right && !text; ++xx) {
        const rgb p = img->at(xx, y);
        text = p == rgb{0, 0, 0} || (p.r == p.g && p.g == p.b && p.r > 60 && p.r < 150);
      }
      if (text && start < 0) start = y;
      if (!text && start >= 0) {
        if (y - start >= 4) rows.push_back((start + y - 1) / 2);
        start = -1;
      }
    }
    return rows;
  }
  std::vector<rgb> pixels_of(Window menu) {
    auto img = capture(x(), menu);
    return img ? img->pixels : std::vector<rgb>{};
  }
  // Presses on the option menu at p, drags to entry `index` (separators not
  // counted) and lets go there.
  bool pick(Window dialog, point p, int index) {
    const std::vector<Window> before = find_windows(x(), {});
    // A press that lands while the dialog is still settling posts nothing:
    // let go and press again.
    Window menu = 0;
    for (int attempt = 0; attempt < 4 && menu == 0; ++attempt) {
      if (!xdotool(display(), {"mousemove", "--window", window_id_text(dialog), std::to_string(p.x),
                               std::to_string(p.y), "mousedown", "1"}))
        return false;
      menu = wait_for_new_menu(before, std::chrono::milliseconds(5000));
      if (menu == 0) xdotool(display(), {"mouseup", "1"});
    }
    if (menu == 0) {
      ADD_FAILURE() << "no menu posted at " << p.x << "," << p.y;
      return false;
    }
    // The posted menu fully drawn: two captures alike.
    std::vector<rgb> posted = pixels_of(menu);
    if (!wait_until([&] {
          std::vector<rgb> again = pixels_of(menu);
          const bool settled = !again.empty() && again == posted;
          posted = std::move(again);
          return settled;
        }))
      return false;
    const std::vector<int> rows = menu_rows(menu);
    if (index < 0 || index >= static_cast<int>(rows.size())) {
      auto geom = geometry(x(), menu);
      ADD_FAILURE() << "entry " << index << " of " << rows.size() << " in " << window_name(x(), menu).value_or("?")
                    << " " << (geom ? geom->width : 0) << "x" << (geom ? geom->height : 0);
      xdotool(display(), {"mouseup", "1"});
      return false;
    }
    const int y = rows[static_cast<size_t>(index)];
    auto g = geometry(x(), menu);
    const std::string mx = std::to_string(g ? g->width / 2 : 10);
    if (!xdotool(display(), {"mousemove", "--window", window_id_text(menu), mx, std::to_string(y - 3)})) return false;
    // Motion until the menu shows the entry armed (unless it already was).
    wait_until([&] {
      xdotool(display(), {"mousemove", "--window", window_id_text(menu), mx, std::to_string(y)});
      return pixels_of(menu) != posted;
    });
    if (!xdotool(display(), {"mouseup", "1"})) return false;
    // A release that reached the menu before it took the pointer leaves it
    // posted for clicks: then a click on the entry chooses it.
    return wait_until([&] {
      sync(x());
      if (!window_viewable(x(), menu)) return true;
      click(display(), menu, std::stoi(mx), y, 1);
      return false;
    });
  }
  // Clicks into the custom rate field and replaces its text; the keys go
  // to the window under the pointer (focus follows the pointer here).
  bool set_field(Window dialog, const std::string& text) {
    if (!click(display(), dialog, custom_field.x, custom_field.y) || !xdotool(display(), {"key", "End"}) ||
        !xdotool(display(), {"key", "--repeat", "14", "--delay", "0", "BackSpace"}))
      return false;
    return text.empty() || xdotool(display(), {"type", "--delay", "0", text});
  }
  // The message of an error, then its window closed.
  bool dismiss_error(process& app, const std::string& text) {
    if (!app.wait_for_err(text)) return false;
    Window message = wait_for_window(x(), {"^error message", "", true});
    return message != 0 && send_wm_delete(x(), message) && wait_for_window_gone(x(), message);
  }
  // The first descendant window of w of the given size.
  Window child_of_size(Window w, int width, int height) {
    Window found = 0;
    std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
      if (found == 0 && n.geom.width == width && n.geom.height == height && n.id != w) found = n.id;
      for (const auto& c : n.children) walk(c);
    };
    walk(window_tree(x(), w));
    return found;
  }
  size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(raw_params_gui, raw_choice_checks_and_loads_described_samples) {
  temp_dir files;
  ASSERT_TRUE(files.write("seven.raw", std::string(7, '\0')));
  // 16-bit big-endian samples and 32-bit big-endian ones.
  std::vector<int> v16;
  std::string be, expected16;
  for (int i = 0; i < 4000; ++i) {
    v16.push_back(i * 13 - 26000);
    be += be16(v16.back());
    expected16 += le16(v16.back());
  }
  ASSERT_TRUE(files.write("be16.raw", be));
  const long v32[] = {0, 1024, -1024, 256, 512, -2048};
  const int scaled[] = {0, 32767, -32767, 8192, 16384, -32768};
  std::string be32s, expected32;
  for (int r = 0; r < 500; ++r)
    for (int i = 0; i < 6; ++i) {
      be32s += be32(v32[i]);
      expected32 += le16(scaled[i]);
    }
  ASSERT_TRUE(files.write("be32.raw", be32s));

  auto app = start_kestrova({"-debug", "-stdout", "-nodither", "-file.open.option_value", "1"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();

  // Seven bytes are no data.
  ASSERT_TRUE(open_path(w, files.file("seven.raw")));
  ASSERT_TRUE(dismiss_error(app, "error(empty, no data in " + files.file("seven.raw") + ")")) << app.err_so_far();
  EXPECT_TRUE(find_windows(x(), {"^raw parameters", "", true}).empty());

  ASSERT_TRUE(open_path(w, files.file("be16.raw")));
  Window raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("raw_params probe file -zbL -- " + files.file("be16.raw") + ": ")) << app.err_so_far();
  // At start: a table rate, 16-bit little endian, one channel.
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=0 quadrature=0 endian=1 normalization=0 channels=1"));

  // "custom".
  ASSERT_TRUE(pick(raw, rate_menu, 0));
  ASSERT_TRUE(app.wait_for_err("raw_params sensitive custom=1 ")) << app.err_so_far();
  ASSERT_TRUE(set_field(raw, ""));
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(dismiss_error(app, invalid_rate)) << app.err_so_far();
  EXPECT_EQ(count(app.err_so_far(), "raw_params_apply"), 0u);

  // 44100.5 Hz, big endian: code 15, loaded and read back byte-exact.
  ASSERT_TRUE(set_field(raw, "44100.5"));
  ASSERT_TRUE(pick(raw, endian_menu, 1));
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(app.wait_for_err("raw_params_apply encoding=15 channels=1 rate=44100.500000 skip=0 normalization=-1"))
      << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=4000 of 4000")) << app.err_so_far();
  EXPECT_TRUE(window_viewable(x(), raw));
  ASSERT_TRUE(key(display(), w, "alt+backslash"));
  ASSERT_TRUE(wait_until([&] { return app.out_so_far().size() >= expected16.size(); })) << app.out_so_far().size();
  EXPECT_TRUE(app.out_so_far() == expected16);

  // Sensitivity: two channels allow the quadrature toggles; nucleotide RGB
  // fixes the channels and has no byte order; 32-bit samples allow the
  // normalization.
  ASSERT_TRUE(pick(raw, channels_menu, 1));
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=1 quadrature=1 endian=1 normalization=0 channels=1"))
      << app.err_so_far();
  ASSERT_TRUE(pick(raw, format_menu, 2));  // nucleotide RGB
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=1 quadrature=1 endian=0 normalization=0 channels=0"));
  ASSERT_TRUE(pick(raw, format_menu, 11));  // 32 bit linear
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=1 quadrature=1 endian=1 normalization=1 channels=1"));
  ASSERT_TRUE(pick(raw, channels_menu, 0));
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=1 quadrature=0 endian=1 normalization=1 channels=1"));

  // Normalization "1K" (32767 / 1024 per unit) at 22050 Hz.
  ASSERT_TRUE(pick(raw, normalization_menu, 11));
  ASSERT_TRUE(pick(raw, rate_menu, 9));  // 22050
  EXPECT_TRUE(app.wait_for_err("raw_params sensitive custom=0 quadrature=0")) << app.err_so_far();
  // While the dialog is shown, accelerator + o raises it instead of the
  // open dialog.
  ASSERT_TRUE(key(display(), w, "alt+o"));
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(app.wait_for_err("raw_params_apply encoding=17 channels=1 rate=22050.000000 skip=0 normalization=10"));
  EXPECT_TRUE(find_windows(x(), {"^open file$", "", true}).empty());
  ASSERT_TRUE(click(display(), raw, cancel_button.x, cancel_button.y));
  ASSERT_TRUE(wait_for_window_gone(x(), raw));

  // The other file: the dialog comes back with the choices kept.
  ASSERT_TRUE(open_path(w, files.file("be32.raw")));
  raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(app.wait_for_err("raw_params_apply encoding=17 channels=1 rate=22050.000000 skip=0 normalization=10 "
                               "scale=31.9990234"))
      << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=3000 of 3000")) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "alt+backslash"));
  const size_t total = expected16.size() + expected32.size();
  ASSERT_TRUE(wait_until([&] { return app.out_so_far().size() >= total; })) << app.out_so_far().size();
  EXPECT_TRUE(app.out_so_far().substr(expected16.size()) == expected32);

  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Custom rates outside what the program holds (1 .. 10^9 Hz; the field takes
// only digits and a point), or none: the dialog names that range, loads
// nothing and stays up, so the rate is corrected there; the file then loads
// at the corrected rate, and at each limit.
TEST_F(raw_params_gui, custom_rates_outside_the_range_are_refused_naming_it) {
  temp_dir files;
  std::string be;
  for (int i = 0; i < 4000; ++i) be += be16(i * 13 - 26000);
  ASSERT_TRUE(files.write("plain.raw", be));
  const std::string path = files.file("plain.raw");

  auto app = start_kestrova({"-debug", "-file.open.option_value", "1"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  auto title_rate = [&](const std::string& rate) {
    return wait_until([&] {
      auto name = window_name(x(), w);
      return name && name->find(" sample_rate=" + rate + " ") != std::string::npos;
    });
  };
  ASSERT_TRUE(open_path(w, path));
  Window raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  ASSERT_TRUE(pick(raw, rate_menu, 0));
  ASSERT_TRUE(set_field(raw, "8000"));
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=4000 of 4000")) << app.err_so_far();
  ASSERT_TRUE(title_rate("8000")) << window_name(x(), w).value_or("");

  size_t refused = 0;
  for (const char* text : {"0.5", "0.9999", "2147483647", "4294967295", "99999999999", "1000000001", "0", ""}) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    ASSERT_TRUE(set_field(raw, text));
    ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
    ASSERT_TRUE(wait_until([&] { return count(app.err_so_far(), invalid_rate) == refused + 1; }))
        << app.err_so_far();
    ASSERT_TRUE(dismiss_error(app, invalid_rate)) << app.err_so_far();
    ++refused;
    EXPECT_EQ(count(app.err_so_far(), "error("), refused) << app.err_so_far();
    EXPECT_EQ(count(app.err_so_far(), "raw_params_apply"), 1u) << app.err_so_far();
    EXPECT_TRUE(window_viewable(x(), raw));
    EXPECT_TRUE(title_rate("8000")) << window_name(x(), w).value_or("");
  }
  // Corrected in the same dialog: each limit loads as typed.
  const struct {
    const char* text;
    const char* asked;  // the rate the load is asked for
  } limits[] = {{"1", "1.000000"}, {"1000000000", "1000000000.000000"}, {"999999999", "999999999.000000"}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.text);
    const size_t loads = count(app.err_so_far(), "read_audio_samples frames=4000 of 4000");
    ASSERT_TRUE(set_field(raw, l.text));
    ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
    ASSERT_TRUE(app.wait_for_err(std::string("raw_params_apply encoding=10 channels=1 rate=") + l.asked))
        << app.err_so_far();
    ASSERT_TRUE(wait_until([&] { return count(app.err_so_far(), "read_audio_samples frames=4000 of 4000") > loads; }))
        << app.err_so_far();
    EXPECT_TRUE(title_rate(l.text)) << window_name(x(), w).value_or("");
    EXPECT_TRUE(window_viewable(x(), raw));
  }
  EXPECT_EQ(count(app.err_so_far(), "error("), refused) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace

namespace {

// The set and clear pixels of one raster row: each one colour, not the same
// (the cursor bar changes both alike where it lies).
bool row_shows(const window_image& img, int row, const std::function<bool(int)>& bit_at) {
  std::vector<rgb> set, clear;
  for (int x = 0; x < img.width; ++x) {
    const rgb p = img.at(x, row);
    auto& side = bit_at(x) ? set : clear;
    if (side.empty()) side.push_back(p);
    if (!(side.front() == p)) return false;
  }
  return clear.empty() || set.empty() || !(set.front() == clear.front());
}

TEST_F(raw_params_gui, bit_view_shows_bits_counts_and_widths) {
  temp_dir files;
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xff);
  ASSERT_TRUE(files.write("d100.bin", bytes));
  ASSERT_TRUE(files.write("gone.bin", std::string(8, 'x')));
  auto bit = [&](long b) { return b / 8 < 100 && ((static_cast<unsigned char>(bytes[static_cast<size_t>(b / 8)]) >> (7 - b % 8)) & 1); };

  auto app = start_kestrova({"-debug", "-file.open.option_value", "1"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(open_path(w, files.file("d100.bin")));
  Window raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  ASSERT_TRUE(click(display(), raw, bit_view_button.x, bit_view_button.y));
  Window view = wait_for_window(x(), {"^bit view$", "", true});
  ASSERT_NE(view, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("bit_view read 100 bytes\n")) << app.err_so_far();
  const Window raster = child_of_size(view, 384, 256);
  ASSERT_NE(raster, 0u);
  Window histogram = 0;
  {
    std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
      if (n.geom.width == 256 && n.geom.height == 256) {
        auto g = geometry(x(), n.id);
        auto r = geometry(x(), raster);
        if (g && r && g->y == r->y) histogram = n.id;
      }
      for (const auto& c : n.children) walk(c);
    };
    walk(window_tree(x(), view));
  }
  ASSERT_NE(histogram, 0u);

  // Full width: 384 bits a row, most significant first; rows 3 on are empty.
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), raster);
    if (!img) return false;
    for (int r = 0; r < 256; ++r)
      if (!row_shows(*img, r, [&](int xx) { return bit(r * 384L + xx); })) return false;
    return true;
  }));

  // Bars as tall as the counts (the largest full height).
  unsigned counts[256] = {};
  for (char c : bytes) ++counts[static_cast<unsigned char>(c)];
  unsigned largest = 0;
  for (unsigned c : counts) largest = std::max(largest, c);
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), histogram);
    if (!img) return false;
    int tallest = -1;
    for (int i = 0; i < 256 && tallest < 0; ++i)
      if (counts[i] == largest) tallest = i;
    const rgb lit = img->at(tallest, 0);
    for (int i = 0; i < 256; ++i) {
      int height = 0;
      for (int y = 255; y >= 0 && img->at(i, y) == lit; --y) ++height;
      const long expect = std::lrint(static_cast<double>(counts[i]) * 256.0 / largest);
      if (height != expect) return false;
    }
    return true;
  }));

  // Shift+Home: width 1, one bit a row down the first column.
  ASSERT_TRUE(key(display(), view, "shift+Home"));
  ASSERT_TRUE(app.wait_for_err("bit_view title raster 1\n")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), raster);
    if (!img) return false;
    for (int r = 0; r < 256; ++r)
      if (!row_shows(*img, r, [&](int xx) { return xx == 0 && bit(r); })) return false;
    return true;
  }));
  // Width 1 plus 16 is 16.
  ASSERT_TRUE(key(display(), view, "alt+shift+Down"));
  ASSERT_TRUE(app.wait_for_err("bit_view title raster 16\n")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), raster);
    if (!img) return false;
    for (int r = 0; r < 256; ++r)
      if (!row_shows(*img, r, [&](int xx) { return xx < 16 && bit(r * 16L + xx); })) return false;
    return true;
  }));

  // Accelerator + w closes the bit view; Cancel closes the dialog and the
  // bit view.
  ASSERT_TRUE(key(display(), view, "alt+w"));
  ASSERT_TRUE(wait_for_window_gone(x(), view));
  ASSERT_TRUE(click(display(), raw, bit_view_button.x, bit_view_button.y));
  view = wait_for_window(x(), {"^bit view$", "", true});
  ASSERT_NE(view, 0u);
  // The bit view lies over the dialog: lift the dialog to reach Cancel.
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(raw)}));
  ASSERT_TRUE(click(display(), raw, cancel_button.x, cancel_button.y));
  EXPECT_TRUE(wait_for_window_gone(x(), raw));
  EXPECT_TRUE(wait_for_window_gone(x(), view));

  // A compressed file: its bytes through the decompressor, and after
  // "OFF" is chosen (the bit view shown) the file's own bytes.
  ASSERT_EQ(run_process({"gzip", "-k", "-n", files.file("d100.bin")}).exit_code, 0);
  const std::string packed = files.file("d100.bin.gz");
  const size_t packed_size = read_file(packed).size();
  ASSERT_TRUE(open_path(w, packed));
  raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("raw_params probe file -zbL -- " + packed + ": data (gzip compressed data"))
      << app.err_so_far();
  const size_t reads = count(app.err_so_far(), "bit_view read 100 bytes\n");
  ASSERT_TRUE(click(display(), raw, bit_view_button.x, bit_view_button.y));
  view = wait_for_window(x(), {"^bit view$", "", true});
  ASSERT_NE(view, 0u);
  ASSERT_TRUE(wait_until([&] { return count(app.err_so_far(), "bit_view read 100 bytes\n") == reads + 1; }))
      << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(raw)}));
  ASSERT_TRUE(pick(raw, decompression_menu, 1));
  EXPECT_TRUE(app.wait_for_err("bit_view read " + std::to_string(packed_size) + " bytes\n")) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(raw)}));
  ASSERT_TRUE(click(display(), raw, cancel_button.x, cancel_button.y));
  EXPECT_TRUE(wait_for_window_gone(x(), view));

  // A file emptied after the dialog opened on it.
  ASSERT_TRUE(open_path(w, files.file("gone.bin")));
  raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  ASSERT_TRUE(files.write("gone.bin", ""));
  ASSERT_TRUE(click(display(), raw, bit_view_button.x, bit_view_button.y));
  EXPECT_TRUE(dismiss_error(app, "error(empty, no data in " + files.file("gone.bin") + ")")) << app.err_so_far();
  // Its load fails too, and a failed load closes the dialog.
  const size_t empties = count(app.err_so_far(), "error(empty, no data in");
  ASSERT_TRUE(click(display(), raw, apply_button.x, apply_button.y));
  ASSERT_TRUE(wait_until([&] { return count(app.err_so_far(), "error(empty, no data in") == empties + 1; }))
      << app.err_so_far();
  EXPECT_TRUE(wait_for_window_gone(x(), raw));
  EXPECT_TRUE(dismiss_error(app, "error(empty, no data in " + files.file("gone.bin") + ")"));

  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(raw_params_gui, recording_stops_the_bit_view_reading_and_keeps_what_was_shown) {
  temp_dir files;
  // Large enough that reading it takes many idle turns.
  std::string bytes(60000000, '\0');
  unsigned state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  ASSERT_TRUE(files.write("big.bin", bytes));
  bytes.clear();
  // Standard input stays open, so recording from it goes on.
  process_options o = kestrova_options();
  o.stdin_pipe = true;
  process app({kestrova_binary(), "-debug", "-stdin", "-pause", "-file.open.option_value", "1"}, std::move(o));
  app.start();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(open_path(w, files.file("big.bin")));
  Window raw = wait_for_window(x(), {"^raw parameters$", "", true});
  ASSERT_NE(raw, 0u) << app.err_so_far();
  ASSERT_TRUE(click(display(), raw, bit_view_button.x, bit_view_button.y));
  Window view = wait_for_window(x(), {"^bit view$", "", true});
  ASSERT_NE(view, 0u);
  ASSERT_TRUE(key(display(), w, "Pause"));
  ASSERT_TRUE(app.wait_for_err(" bytes (stopped)\n")) << app.err_so_far();
  // What was read stays: the raster still shows bits.
  const Window raster = child_of_size(view, 384, 256);
  ASSERT_NE(raster, 0u);
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), raster);
    if (!img) return false;
    const rgb first = img->at(0, 100);
    for (int xx = 1; xx < 384; ++xx)
      if (!(img->at(xx, 100) == first)) return true;
    return false;
  }));
  app.close_stdin();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
