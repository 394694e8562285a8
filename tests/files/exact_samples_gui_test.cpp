// Samples out exactly as they came in, with the default dither: every
// source a user opens, pasted whole to standard output and saved whole
// through "save file as ...", gives the reference decoder's samples bit for
// bit and its length; a stream read from standard input and paused saves
// the samples read, no more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

// A 16-bit mono WAVE of `samples` (little endian).
std::string wave_bytes(const std::vector<int16_t>& samples, int rate) {
  std::string h;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  h += "RIFF";
  u32(36 + data);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  h += "data";
  u32(data);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return h;
}

std::string raw_bytes(const std::vector<int16_t>& samples) {
  std::string r;
  for (int16_t s : samples) {
    r += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
    r += static_cast<char>(static_cast<uint16_t>(s) >> 8);
  }
  return r;
}

// Large odd and even values, from small to near full scale: where a dither
// summed in single precision moved samples.
std::vector<int16_t> test_signal(int n) {
  std::vector<int16_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint(31000.0 * std::sin(0.05 * i)));
  return s;
}

uint32_t le32_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Samples (16-bit pairs) that differ over the common length.
long differing_samples(const std::string& a, const std::string& b) {
  long n = 0;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) n += a.compare(i, 2, b, i, 2) != 0 ? 1 : 0;
  return n;
}


std::vector<int16_t> samples_of(const std::string& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return s;
}

// A saved WAVE once it is whole: its header's data length is all there.
bool complete_wave(const std::string& path) {
  const std::string b = read_file(path);
  return b.size() >= 44 && b.size() == 44 + le32_at(b, 40);
}

struct source_row {
  const char* name;
  const char* file;                  // made from base.wav; "base.wav" is the source itself
  std::vector<std::string> make;     // {in} and {out} replaced
  std::vector<std::string> decode;   // the reference: raw 16-bit little-endian mono on standard output
  std::vector<std::string> needs;    // programs without which the row is skipped
};

void PrintTo(const source_row& r, std::ostream* os) { *os << r.name; }

std::vector<std::string> sox_decode() {
  return {"sox", "{out}", "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "1", "-"};
}

// Made with a comment longer than a page holds ({out}, by `tag`, a shell
// command given base.wav as $1), beside the same sound untagged
// ({out}.plain.ogg); the reference decodes the untagged file.
std::vector<std::string> tagged_ogg(const std::string& tag) {
  return {"sh", "-c", "oggenc -Q -o \"$2.plain.ogg\" \"$1\" && " + tag, "sh", "{in}", "{out}"};
}
std::vector<std::string> untagged_ogg123() {
  return {"sh", "-c", "ogg123 -q -d raw -f - \"$1.plain.ogg\"", "sh", "{out}"};
}

const source_row source_rows[] = {
    {"pcm16", "base.wav", {}, sox_decode(), {"sox"}},
    {"mu_law", "u.wav", {"sox", "{in}", "-e", "u-law", "{out}"}, sox_decode(), {"sox"}},
    {"a_law", "a.wav", {"sox", "{in}", "-e", "a-law", "{out}"}, sox_decode(), {"sox"}},
    {"flac", "f.flac", {"flac", "-s", "-f", "-o", "{out}", "{in}"},
     {"flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", "{out}"}, {"flac"}},
    {"mp3", "m.mp3", {"lame", "--quiet", "{in}", "{out}"}, {"mpg123", "-s", "-q", "{out}"}, {"lame", "mpg123"}},
    {"ogg", "o.ogg", {"oggenc", "-Q", "-o", "{out}", "{in}"}, {"ogg123", "-q", "-d", "raw", "-f", "-", "{out}"},
     {"oggenc", "ogg123"}},
    {"ogg_comment_66000", "c.ogg",
     tagged_ogg("oggenc -Q -c \"comment=$(head -c 66000 /dev/zero | tr '\\0' x)\" -o \"$2\" \"$1\""),
     untagged_ogg123(), {"oggenc", "ogg123"}},
    {"ogg_comment_1000000", "d.ogg",
     tagged_ogg("{ printf comment=; head -c 1000000 /dev/zero | tr '\\0' y; echo; } > \"$2.txt\" && "
                "vorbiscomment -w -c \"$2.txt\" \"$2.plain.ogg\" \"$2\""),
     untagged_ogg123(), {"oggenc", "ogg123", "vorbiscomment"}},
    {"ima_adpcm", "i.wav", {"sox", "{in}", "-e", "ima-adpcm", "{out}"}, sox_decode(), {"sox"}},
    {"ms_adpcm", "s.wav", {"sox", "{in}", "-e", "ms-adpcm", "{out}"}, sox_decode(), {"sox"}},
    {"gsm_in_wave", "g.wav", {"sox", "{in}", "-e", "gsm-full-rate", "{out}"}, sox_decode(), {"sox"}},
};

std::vector<std::string> filled(std::vector<std::string> argv, const std::string& in, const std::string& out) {
  for (std::string& a : argv) {
    if (a == "{in}") a = in;
    if (a == "{out}") a = out;
  }
  return argv;
}

class exact_samples_gui : public gui_test, public ::testing::WithParamInterface<source_row> {
 protected:
  // popup > output > "save file as ...", with main raised first; the dialog.
  Window open_save_file_dialog(Window main, bool with_stdout) {
    XRaiseWindow(x(), main);
    XSync(x(), False);
    Window popup = post_popup(main);
    if (popup == 0) return 0;
    // Record, input, output, process, displays, measure, stats, about, Quit.
    Window output = open_menu_entry(popup, 2, 9);
    if (output == 0) return 0;
    // devices, play deck, tone generator, piano keys, select all, [paste
    // stdout], save selection as, save file as, play selection, slow down,
    // speed up, flip direction.
    const size_t entries = with_stdout ? 12 : 11;
    const std::vector<int> rows = settled_menu_rows(output, entries);
    if (rows.size() != entries) return 0;
    click(display(), output, 30, rows[with_stdout ? 7 : 6], 1);
    return wait_for_window(x(), {"^save file as \\.\\.\\.$", "", true});
  }
  // Types path into a save dialog and confirms it.
  void save_to(Window dialog, const std::string& path) {
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, path));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    EXPECT_TRUE(wait_for_window_gone(x(), dialog));
    EXPECT_TRUE(wait_until([&] { return complete_wave(path); })) << read_file(path).size();
  }
};

TEST_P(exact_samples_gui, pasted_whole_and_saved_whole_hold_the_decoded_samples) {
  const source_row& r = GetParam();
  for (const std::string& program : r.needs)
    if (!program_available(program)) GTEST_SKIP() << program << " is not installed";
  temp_dir files;
  const std::string base = files.file("base.wav");
  ASSERT_TRUE(write_binary(base, wave_bytes(test_signal(24000), 8000)));
  const std::string source = files.file(r.file);
  if (!r.make.empty()) {
    const auto made = run_process(filled(r.make, base, source));
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  const auto decoded = run_process(filled(r.decode, base, source));
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  const std::string reference = decoded.out;
  ASSERT_GT(reference.size(), 7000u * 2);

  auto app = start_kestrova({"-stdout", "-debug", source});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
  // Nothing selected: the paste key sends all the data.
  ASSERT_TRUE(key(display(), w, "alt+backslash"));
  EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= reference.size(); })) << app.out_so_far().size();
  const std::string saved = files.file("saved.wav");
  const Window dialog = open_save_file_dialog(w, true);
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  save_to(dialog, saved);
  const process_result result = close_main_window(app, w);

  const std::string pasted = result.out;
  EXPECT_EQ(pasted.size() / 2, reference.size() / 2) << "pasted frames";
  EXPECT_EQ(differing_samples(pasted, reference), 0) << "pasted samples differing";
  const std::string wav = read_file(saved);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(20, 16), wave_bytes({}, 8000).substr(20, 16)) << "a 16-bit mono 8 kHz WAVE";
  const std::string data = wav.substr(44);
  EXPECT_EQ(data.size() / 2, reference.size() / 2) << "saved frames";
  EXPECT_EQ(differing_samples(data, reference), 0) << "saved samples differing";
}

INSTANTIATE_TEST_SUITE_P(sources, exact_samples_gui, ::testing::ValuesIn(source_rows),
                         [](const ::testing::TestParamInfo<source_row>& info) { return std::string(info.param.name); });

// Played to standard output with the default dither, at the file's rate and
// without effects: the file's samples, frame for frame (the damped ends
// aside).
TEST_F(exact_samples_gui, played_to_standard_output_with_dither_the_samples_are_the_files) {
  temp_dir files;
  const std::vector<int16_t> in = test_signal(2 * 44100);
  const std::string f = files.file("play.wav");
  ASSERT_TRUE(write_binary(f, wave_bytes(in, 44100)));
  const std::string out = files.file("out.raw");
  const long bytes = 2L * static_cast<long>(in.size()) + 4 * 4096 * 2;
  auto app = start_piped({"-stdout", "-play", "-playdeck.surround_matrix_off", f}, bytes, out);
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
  const std::vector<int16_t> got = samples_of(read_file(out));
  // Where the file's start lies in the output: its middle second's first
  // 64 samples (all but a few of them, so that a sample moved by one still
  // shows in the count below), 44100 samples after a start.
  const size_t probe = 44100;
  size_t start = got.size();
  for (size_t i = probe; i + 64 <= got.size() && start == got.size(); ++i) {
    int off = 0;
    for (size_t k = 0; k < 64; ++k) off += got[i + k] != in[probe + k];
    if (off <= 4) start = i - probe;
  }
  ASSERT_LT(start, got.size()) << "the file's middle was not found in the output";
  long differing = 0;
  for (size_t k = 4410; k < in.size() - 4410 && start + k < got.size(); ++k) differing += got[start + k] != in[k];
  EXPECT_EQ(differing, 0) << "played samples differing";
  app.stop();
}

// Standard input read to its end, then paused: select all and "save
// selection as ..." write the samples read, whether or not they fill the
// last slide (54 samples at 8000 Hz).
TEST_F(exact_samples_gui, a_paused_standard_input_saves_the_samples_read) {
  struct row {
    int samples;
    bool dither;
  } rows[] = {{20000, false}, {20000, true}, {16200, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.samples) + (r.dither ? " samples, dither" : " samples, -nodither"));
    const std::string input = raw_bytes(test_signal(r.samples));
    std::vector<std::string> args = {"-stdin", "-format", "le16", "-samplerate", "8000", "-channels", "1",
                                     "-debugfragments"};
    if (!r.dither) args.insert(args.begin(), "-nodither");
    // A start of its own: the settings the last one wrote at its end would
    // outrank these options.
    temp_home own_home;
    auto app = start_kestrova(args, env_changes().put("HOME", own_home.path()), input);
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    // Each read is traced as its byte count and leftover: at the end of the
    // stream the reads come back empty.
    ASSERT_TRUE(app.wait_for_err("   0 0\n")) << app.err_so_far();
    auto title = [&] { return window_name(x(), w).value_or(""); };
    ASSERT_TRUE(key(display(), w, "Pause"));
    ASSERT_TRUE(wait_until([&] { return title().find("timebase=") != std::string::npos; })) << title();
    ASSERT_TRUE(key(display(), w, "alt+a"));
    ASSERT_TRUE(key(display(), w, "alt+s"));
    const Window dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    temp_dir files;
    const std::string saved = files.file("paused.wav");
    save_to(dialog, saved);
    close_main_window(app, w);
    const std::string data = read_file(saved).substr(44);
    EXPECT_EQ(data.size() / 2, input.size() / 2) << "saved frames";
    EXPECT_EQ(differing_samples(data, input), 0) << "saved samples differing";
  }
}

// The play deck's Duration with all data selected is what plays and saves:
// the file's decoded frames, without the transform length of zeros after
// them; the file info window gives the same frames.
TEST_F(exact_samples_gui, the_play_deck_and_file_info_show_the_length_that_plays) {
  temp_dir files;
  const std::string base = files.file("base.wav");
  ASSERT_TRUE(write_binary(base, wave_bytes(test_signal(8000), 8000)));
  const std::string ima = files.file("ima.wav");
  ASSERT_EQ(run_process({"sox", base, "-e", "ima-adpcm", ima}).exit_code, 0);
  const glyph_font font = load_glyph_font(x(), "6x13", "0123456789:.() samples");
  ASSERT_FALSE(font.glyphs.empty());
  struct row {
    std::string path;
    const char* shown;   // 8000 frames; IMA ADPCM decodes 8080
    const char* padded;  // with 2048 zeros
    const char* info;
  } rows[] = {{base, "00:00:01.000", "00:00:01.256", "00:01.000   (8000 samples)"},
              {ima, "00:00:01.010", "00:00:01.266", "00:01.010   (8080 samples)"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    temp_home own_home;
    auto app = start_kestrova({"-playdeck", "-xrm", "*fontList: 6x13", "-xrm", "*XmTextField*.fontList: 6x13",
                               "-debug", r.path},
                              env_changes().put("HOME", own_home.path()));
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    const Window deck = wait_for_window(x(), {"^play deck", "", true});
    ASSERT_NE(deck, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), w, "alt+a"));
    auto shows = [&](const std::string& text, Window in) {
      auto img = capture(x(), in);
      if (!img) return false;
      for (int top = 0; top + font.height <= img->height; ++top)
        for (int left = 0; left + static_cast<int>(text.size()) * font.width <= img->width; ++left) {
          std::string read;
          for (size_t i = 0; i < text.size() && read == text.substr(0, i); ++i)
            read += read_cell(*img, font, left + static_cast<int>(i) * font.width, top,
                              [](rgb c) { return c.r + c.g + c.b < 200; });
          if (read == text) return true;
        }
      return false;
    };
    EXPECT_TRUE(wait_until([&] { return shows(r.shown, deck); }));
    EXPECT_FALSE(shows(r.padded, deck));
    ASSERT_TRUE(key(display(), w, "alt+i"));
    const Window info = wait_for_window(x(), {"^file info", "", true});
    ASSERT_NE(info, 0u) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return shows(r.info, info); }));
    close_main_window(app, w);
  }
}

}  // namespace
