// The "file info" window through the real program: before any file it
// says so; for a loaded file its rows name the file, its format and codec,
// its channels, rate and duration; after a file that failed to open, what
// its header said (read back from the text fields through the PRIMARY
// selection, as a user's triple-click copies them).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/file_fixtures.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class file_info_gui : public gui_test {
 protected:
  // Triple-clicks row `row` of the window's text column and returns what
  // the PRIMARY selection then holds.
  std::optional<std::string> row_text(Window w, int row) {
    Display* d = x();
    const int y = 3 + 1 + 19 * row + 9;
    if (!xdotool(display(), {"mousemove", "--window", window_id_text(w), "200", std::to_string(y)})) return {};
    if (!xdotool(display(), {"click", "--repeat", "3", "--delay", "60", "1"})) return {};
    Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(d, "KESTROVA_TEST_SELECTION", False);
    std::optional<std::string> text;
    wait_until([&] {
      if (XGetSelectionOwner(d, XA_PRIMARY) == None) return false;
      XConvertSelection(d, XA_PRIMARY, XA_STRING, property, requestor, CurrentTime);
      XFlush(d);
      XEvent e;
      return wait_until(
          [&] {
            while (XCheckTypedWindowEvent(d, requestor, SelectionNotify, &e)) {
              if (e.xselection.property == None) return true;
              Atom type;
              int format;
              unsigned long count, after;
              unsigned char* data = nullptr;
              if (XGetWindowProperty(d, requestor, property, 0, 4096, True, AnyPropertyType, &type, &format, &count,
                                     &after, &data) == Success &&
                  data != nullptr) {
                text = std::string(reinterpret_cast<char*>(data), count);
                XFree(data);
              }
              return true;
            }
            return false;
          },
          std::chrono::milliseconds(2000)) &&
             text.has_value();
    });
    XDestroyWindow(d, requestor);
    return text;
  }
  // Row `row` reads `text` once the window is laid out: a loaded server may
  // map it before its rows reach their places, and a triple click there
  // selects another row.
  testing::AssertionResult shows(Window w, int row, const std::string& text) {
    std::optional<std::string> got;
    if (wait_until([&] { return (got = row_text(w, row)) == text; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << row << " reads \"" << got.value_or("(none)") << "\", not \""
                                       << text << "\"";
  }
  // Row `row`'s text field holds no text: one colour from its border to
  // the window's right edge (an empty field selects nothing to read back).
  testing::AssertionResult blank(Window w, int row) {
    const int top = 1 + 19 * row + 1;
    std::optional<window_image> img;
    int colours = 0;
    if (wait_until([&] {
          img = capture(x(), w);
          if (!img) return false;
          const window_image field = crop(*img, 92, top + 2, img->width - 96, 13);
          std::vector<std::string> seen;
          for (int yy = 0; yy < field.height; ++yy)
            for (int xx = 0; xx < field.width; ++xx)
              if (std::find(seen.begin(), seen.end(), to_hex(field.at(xx, yy))) == seen.end())
                seen.push_back(to_hex(field.at(xx, yy)));
          colours = static_cast<int>(seen.size());
          return colours == 1;
        }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << row << " shows " << colours << " colours";
  }
};

TEST_F(file_info_gui, rows_describe_the_loaded_file_and_say_when_there_is_none) {
  temp_dir files;
  const std::string path = files.file("short.wav");
  ASSERT_TRUE(files.write("short.wav", fixtures::riff(fixtures::fmt_chunk(1, 1, 44100, 16) +
                                                      fixtures::chunk("data", fixtures::samples16(fixtures::tone16(1, 441))))));
  {
    auto app = start_kestrova({"-debug"});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), w, "alt+i"));
    Window info = wait_for_window(x(), {"^file info$", "", true});
    ASSERT_NE(info, 0u) << app.err_so_far();
    EXPECT_TRUE(shows(info, 1, "no file is currently loaded"));
    ASSERT_TRUE(send_wm_delete(x(), w));
    app.wait();
  }
  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=441 of 441")) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "alt+i"));
  Window info = wait_for_window(x(), {"^file info$", "", true});
  ASSERT_NE(info, 0u) << app.err_so_far();
  const std::string expected[] = {files.path() + "/", "short.wav", "RIFF WAVE", "16 bit linear (little endian)",
                                  "1", "44100", "00:00.010   (441 samples)"};
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(shows(info, row, expected[row]));
  }
  ASSERT_TRUE(send_wm_delete(x(), info));
  EXPECT_TRUE(wait_for_window_gone(x(), info) || !window_viewable(x(), info));
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// A Sun .snd file: its annotation (as long as the header says) and 800
// 16-bit big-endian samples at 8000 Hz, one channel.
std::string snd_with_annotation(const std::string& annotation) {
  auto be32 = [](long long v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 255);
    return b;
  };
  std::string samples;
  for (int16_t v : fixtures::tone16(1, 800)) samples += {static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)};
  return ".snd" + be32(24 + static_cast<long long>(annotation.size())) + be32(static_cast<long long>(samples.size())) +
         be32(3) + be32(8000) + be32(1) + annotation + samples;
}

// The vendor text of a Vorbis comment header, read from the file's bytes.
std::string vorbis_vendor(const std::string& ogg) {
  const size_t at = ogg.find("\3vorbis") + 7;
  size_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(ogg[at + i]);
  return ogg.substr(at + 4, length);
}

// Texts go into the five comment rows under the file's facts, 49 characters
// a row; once the fifth is full, the text goes on over the fifth row from
// its start, so that row ends with the text's end: a .snd annotation (as
// long as the header says), a FASTA description of 120 characters, a Vorbis
// comment of 66000 (across two pages) after the vendor's rows.
TEST_F(file_info_gui, comment_rows_hold_whole_texts) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  auto text = [&](size_t length) {
    std::string t;
    for (size_t i = 0; i < length; ++i) t += alphabet[(i * 7 + i / 62) % alphabet.size()];
    return t;
  };
  temp_dir files;
  struct row {
    std::string name;
    std::string bytes;
    int frames;
    std::string codec;  // "": not checked
    std::vector<std::string> comments;
  };
  std::vector<row> rows;
  for (const size_t length : {120, 256, 300, 1000}) {
    const std::string annotation = text(length);
    rows.push_back({"note" + std::to_string(length) + ".snd", snd_with_annotation(annotation), 800,
                    "16 bit linear (big endian)", fixtures::comment_rows({}, annotation)});
  }
  const std::string described = std::string(50, 'D') + std::string(50, 'E') + std::string(20, 'F');
  rows.push_back({"long.fa", ">" + described + "\nACGTACGT\n", 8, "nucleotide RGB", fixtures::comment_rows({}, described)});
  ASSERT_TRUE(fixtures::run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", files.file("base.wav"), "synth",
                             "0.1", "sine", "440"}));
  const std::string value = text(66000);
  ASSERT_TRUE(fixtures::run({"oggenc", "-Q", "-c", "comment=" + value, "-o", files.file("long.ogg"),
                             files.file("base.wav")}));
  const std::string ogg = read_file(files.file("long.ogg"));
  const std::string vendor = vorbis_vendor(ogg);
  ASSERT_LE(vendor.size(), 98u);
  std::vector<std::string> vendor_rows = {vendor.substr(0, 49)};
  if (vendor.size() > 49) vendor_rows.push_back(vendor.substr(49));
  rows.push_back({"long.ogg", ogg, 800, "", fixtures::comment_rows(vendor_rows, value)});

  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = files.file(r.name);
    ASSERT_TRUE(files.write(r.name, r.bytes));
    auto app = start_kestrova({"-debug", path});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    const std::string frames = std::to_string(r.frames);
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=" + frames + " of " + frames)) << app.err_so_far();
    ASSERT_TRUE(key(display(), w, "alt+i"));
    Window info = wait_for_window(x(), {"^file info$", "", true});
    ASSERT_NE(info, 0u) << app.err_so_far();
    if (!r.codec.empty()) {
      EXPECT_TRUE(shows(info, 3, r.codec));
    }
    for (int line = 0; line < 5; ++line) {
      SCOPED_TRACE("comment row " + std::to_string(line + 1));
      EXPECT_TRUE(shows(info, 7 + line, r.comments[static_cast<size_t>(line)]));
    }
    ASSERT_TRUE(send_wm_delete(x(), w));
    app.wait();
  }
}

// A WAVE whose format tag no reader knows (0x1234, mono, 48000 Hz, 16
// bits): the open fails with the message naming the container and the
// codec; after OK the file info shows what the header said, the codec
// named as unsupported, and no file name (the failed file is not the
// current file: the title names none). The same from the command line at
// start-up and from the open dialog over a loaded file, whose picture goes
// with its buffers.
TEST_F(file_info_gui, a_failed_open_shows_the_rejected_header) {
  temp_dir files;
  const std::string good = files.file("good.wav"), bad = files.file("tag1234.wav");
  ASSERT_TRUE(sox_make(good, {"synth", "1", "sine", "1000"}));
  ASSERT_TRUE(files.write("tag1234.wav", fixtures::riff(fixtures::fmt_chunk(0x1234, 1, 48000, 16) +
                                                        fixtures::chunk("data", std::string(9600, '\0')))));
  struct way {
    const char* what;
    bool dialog;  // opened from the dialog over good.wav, else named at start-up
  } ways[] = {{"named on the command line", false}, {"opened with the dialog over a loaded file", true}};
  for (const way& how : ways) {
    SCOPED_TRACE(how.what);
    auto app = start_kestrova({"-debug", how.dialog ? good : bad});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window area = 0;
    int tone = 0;  // the tone's column in the picture
    if (how.dialog) {
      area = tone_picture::settled_area_after_load(x(), w, app, "read_audio_samples frames=44100 of 44100");
      ASSERT_NE(area, 0u) << app.err_so_far();
      const auto shown = steady_picture(x(), area);
      ASSERT_TRUE(shown);
      for (int c = 0; c < shown->width; ++c)
        if (tone_picture::level(shown->at(c, shown->height / 2)) > tone_picture::level(shown->at(tone, shown->height / 2)))
          tone = c;
      ASSERT_GT(lit_in_column(*shown, tone, 0, shown->height / 2), 0);
      ASSERT_TRUE(key(display(), w, "alt+o"));
      const Window dialog = wait_for_window(x(), {"^open file$", "", true});
      ASSERT_NE(dialog, 0u) << app.err_so_far();
      ASSERT_TRUE(key(display(), dialog, "End") &&
                  xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                      "BackSpace"}) &&
                  type_text(display(), dialog, bad) && key(display(), dialog, "Return"));
    }
    EXPECT_TRUE(app.wait_for_err("error(unsupported audio codec, RIFF WAVE type=4660 bits=16)")) << app.err_so_far();
    const Window message = wait_for_window(x(), {"^error message$", "", true});
    ASSERT_NE(message, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), message, "Return"));
    ASSERT_TRUE(wait_for_window_gone(x(), message));
    if (how.dialog) {
      const Window dialog = wait_for_window(x(), {"^open file$", "", true}, std::chrono::milliseconds(200));
      if (dialog != 0) {
        ASSERT_TRUE(send_wm_delete(x(), dialog));
        ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), dialog); }));
      }
      // The old file's rows went with its buffers: the tone's column is
      // dark down the picture's upper half.
      ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
      int lit = 0;
      EXPECT_TRUE(wait_until([&] {
        const auto img = capture(x(), area);
        lit = img ? lit_in_column(*img, tone, 0, img->height / 2) : -1;
        return lit == 0;
      })) << lit << " pixels of the tone's column lit";
    }
    EXPECT_TRUE(wait_until([&] {
      const auto name = window_name(x(), w);
      return name && name->find(".wav") == std::string::npos;
    })) << window_name(x(), w).value_or("");

    ASSERT_TRUE(key(display(), w, "alt+i"));
    const Window info = wait_for_window(x(), {"^file info$", "", true});
    ASSERT_NE(info, 0u) << app.err_so_far();
    // Directory, File Name and Duration empty; so are the comment rows.
    for (int row : {0, 1, 6, 7, 8, 9, 10, 11}) {
      SCOPED_TRACE(row);
      EXPECT_TRUE(blank(info, row));
    }
    const std::string expected[] = {"RIFF WAVE", "type=4660 bits=16 unsupported", "1", "48000"};
    for (int row = 2; row < 6; ++row) {
      SCOPED_TRACE(row);
      EXPECT_TRUE(shows(info, row, expected[row - 2]));
    }
    close_main_window(app, w);
  }
}

}  // namespace
