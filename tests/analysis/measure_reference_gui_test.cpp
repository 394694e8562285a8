// The measurement readouts against references computed independently at test
// time (measure_reference.py: IEEE 1057 sine fits, a sine's level through
// the window, scipy's Welch densities, mean squares). One table: nine signals
// (one per channel of a file) x the eleven windows x the quantities, each row
// with its tolerance. The program is the real binary: per window it loads the
// file, pastes the measurement over it (button 2) and logs the averages with
// "-debugmeasure".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// The references take a few seconds of processor time; on a busy machine far more.
constexpr std::chrono::milliseconds reference_time{100000};

class measure_reference_gui : public gui_test {
 public:
  // The "# paste" row of one run, as log name -> one value per channel;
  // names: the windows opened, in kind order (the log's columns).
  std::map<std::string, std::vector<double>> paste_row(const std::vector<std::string>& args,
                                                       const std::vector<std::string>& names);
  std::map<std::string, std::vector<double>> paste_row(const std::vector<std::string>& args);
};


// The measurement windows, by their titles with "_", in kind order: the
// order of the log's columns.
const char* const quantities[] = {"primary_Hz", "primary_dB", "primary_PSD", "fundamental_dB", "SNR", "THD",
                                  "SINAD",      "ENOB",       "SFDR",        "full_dB",        "full_PSD"};

struct table_row {
  int channel = 0, window = 0;
  std::string quantity;
  // The program may read `below` under or `above` over the reference; both
  // 0: the window cannot read the figure (shown, not checked).
  double expected = 0, below = 0, above = 0;
  std::string reason;  // why the analyser's tolerance cannot be met, or "-"
};

using logged_row = std::map<std::string, std::vector<double>>;

// Checks every row of the table against the program's readings by window
// and prints the table, as read, under header: failures name their row.
void check_rows(const std::vector<table_row>& table, const std::map<int, logged_row>& program,
                const std::string& header) {
  std::ostringstream shown;
  shown << header << "channel window quantity reference program below above reason\n";
  for (const table_row& r : table) {
    const auto run = program.find(r.window);
    ASSERT_NE(run, program.end()) << "no run with window " << r.window;
    const auto column = run->second.find(r.quantity);
    ASSERT_NE(column, run->second.end()) << r.quantity << " not logged with window " << r.window;
    ASSERT_LT(static_cast<size_t>(r.channel), column->second.size()) << r.quantity;
    const double got = column->second[static_cast<size_t>(r.channel)];
    char line[512];
    std::snprintf(line, sizeof line, "%d %d %s %.4f %.4f -%g +%g %s\n", r.channel, r.window, r.quantity.c_str(),
                  r.expected, got, r.below, r.above, r.reason.c_str());
    shown << line;
    if (r.below == 0 && r.above == 0) continue;
    EXPECT_GE(got, r.expected - r.below) << line;
    EXPECT_LE(got, r.expected + r.above) << line;
  }
  std::cout << shown.str();
}

std::vector<table_row> read_table(const std::string& path) {
  std::vector<table_row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    table_row r;
    if (!(f >> r.channel >> r.window >> r.quantity >> r.expected >> r.below >> r.above)) continue;
    std::getline(f >> std::ws, r.reason);
    rows.push_back(r);
  }
  return rows;
}

std::map<std::string, std::vector<double>> measure_reference_gui::paste_row(const std::vector<std::string>& args) {
  return paste_row(args, std::vector<std::string>(std::begin(quantities), std::end(quantities)));
}

std::map<std::string, std::vector<double>> measure_reference_gui::paste_row(const std::vector<std::string>& args,
                                                                            const std::vector<std::string>& names) {
  std::map<std::string, std::vector<double>> out;
  auto app = start_kestrova(args);
  EXPECT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  // The first window's plot takes the paste.
  std::string title = names.front();
  std::replace(title.begin(), title.end(), '_', ' ');
  Window w = wait_for_window(x(), {"^" + title + "$", "", true});
  EXPECT_NE(w, 0u) << app.err_so_far();
  if (!w) return out;
  // No window manager: every window opens at the same place.
  EXPECT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "600", "500"}));
  EXPECT_TRUE(xdotool(display(), {"windowraise", window_id_text(w)}));
  Window area = tone_picture::drawing_area_of(x(), w);
  EXPECT_NE(area, 0u);
  // Pastes only once the file is in: until then button 2 does nothing.
  std::string err;
  const bool pasted = wait_until([&] {
    err = app.err_so_far();
    const size_t at = err.find("# paste");
    if (at != std::string::npos && err.find('\n', at) != std::string::npos) return true;
    if (at == std::string::npos) click(display(), area, 20, 10, 2);
    return false;
  });
  EXPECT_TRUE(pasted) << err;
  app.stop();
  if (!pasted) return out;
  const size_t at = err.find("# paste") + 7;
  std::istringstream values(err.substr(at, err.find('\n', at) - at));
  std::vector<double> all;
  for (double v; values >> v;) all.push_back(v);
  // The windows in kind order, each with a value per channel.
  const size_t windows = names.size(), per = all.size() / windows;
  EXPECT_EQ(per * windows, all.size()) << err;
  for (size_t i = 0; i < windows; ++i)
    out[names[i]].assign(all.begin() + static_cast<long>(i * per), all.begin() + static_cast<long>((i + 1) * per));
  return out;
}

TEST_F(measure_reference_gui, readouts_meet_the_references) {
  temp_dir dir;
  const auto made = run_process({"/usr/bin/python3", test_source_file("analysis/measure_reference.py"), "make", dir.path()},
                                 {}, reference_time);
  ASSERT_EQ(made.exit_code, 0) << "the references need python3-numpy and python3-scipy: " << made.err;
  const std::vector<table_row> table = read_table(dir.file("expected.txt"));
  ASSERT_GT(table.size(), 500u);
  std::map<int, logged_row> program;
  for (int window = 0; window < 11; ++window) {
    std::vector<std::string> args = {"-debugmeasure", "-fftsize", "2048", "-windowing.type", std::to_string(window)};
    for (const char* q : quantities) args.push_back(std::string("-measurement.") + q);
    args.push_back(dir.file("signals.wav"));
    program[window] = paste_row(args);
  }
  check_rows(table, program, "");
}

// Clean tones, close harmonics and noise of known power, each figure against
// the signal's own parts (or, where the window's skirt stands above a part,
// against the ideal split of the bins into the parts): one file per rate and
// sample format, the five common windows.
class measure_clean_gui : public measure_reference_gui {
 public:
  static constexpr double walk_slack = 0.05;  // dB
  void check(const std::string& name) {
    temp_dir dir;
    const auto made =
        run_process({"/usr/bin/python3", test_source_file("analysis/measure_reference.py"), "clean", dir.path()}, {},
                    reference_time);
    ASSERT_EQ(made.exit_code, 0) << "the references need python3-numpy and python3-scipy: " << made.err;
    std::vector<table_row> table;
    std::vector<double> walks;  // the plain skirt walk's reading per row, NaN where it gives none
    std::map<int, bool> windows;
    {
      std::ifstream in(dir.file("clean_expected.txt"));
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string file;
        table_row r;
        std::string walk;
        if (!(f >> file >> r.channel >> r.window >> r.quantity >> r.expected >> r.below >> r.above >> walk)) continue;
        std::getline(f >> std::ws, r.reason);
        if (file != name) continue;
        table.push_back(r);
        walks.push_back(std::strtod(walk.c_str(), nullptr));
        windows[r.window] = true;
      }
    }
    ASSERT_GT(table.size(), 20u);
    std::map<int, std::map<std::string, std::vector<double>>> program;
    for (const auto& [window, used] : windows) {
      std::vector<std::string> args = {"-debugmeasure", "-fftsize", "2048", "-windowing.type", std::to_string(window)};
      for (const char* q : quantities) args.push_back(std::string("-measurement.") + q);
      args.push_back(dir.file(name + ".wav"));
      program[window] = paste_row(args);
    }
    std::ostringstream shown;
    shown << name << ": channel window quantity reference program below above walk reason\n";
    for (size_t i = 0; i < table.size(); ++i) {
      const table_row& r = table[i];
      const auto& run = program[r.window];
      const auto column = run.find(r.quantity);
      ASSERT_NE(column, run.end()) << r.quantity << " not logged with window " << r.window;
      ASSERT_LT(static_cast<size_t>(r.channel), column->second.size()) << r.quantity;
      const double got = column->second[static_cast<size_t>(r.channel)];
      char line[512];
      std::snprintf(line, sizeof line, "%d %d %s %.4f %.4f -%g +%g %.4f %s\n", r.channel, r.window, r.quantity.c_str(),
                    r.expected, got, r.below, r.above, walks[i], r.reason.c_str());
      shown << line;
      if (r.below == 0 && r.above == 0) continue;
      // No worse than the plain skirt walk on the same spectra, but for the
      // rows listed as open against it (held to their own limits instead).
      const bool walk_open = r.reason.find("open against the walk") != std::string::npos;
      if (std::isfinite(walks[i]) && !walk_open) {
        EXPECT_LE(std::fabs(got - r.expected), std::fabs(walks[i] - r.expected) +
                                                   (r.quantity == "ENOB" ? walk_slack / (20 * std::log10(2.0)) : walk_slack))
            << line;
      }
      EXPECT_GE(got, r.expected - r.below) << line;
      EXPECT_LE(got, r.expected + r.above) << line;
    }
    std::cout << shown.str();
  }
};

TEST_F(measure_clean_gui, tones_at_48_khz_16_bit) { check("clean_48k_16bit"); }
TEST_F(measure_clean_gui, tones_at_44_1_khz_float) { check("clean_44k_float"); }
TEST_F(measure_clean_gui, tones_at_8_khz_float) { check("clean_8k_float"); }

// Tones 2 to 10 bins from 0 Hz over DC offsets of 0 to 2000 LSB, in all
// eleven windows: the fundamental's frequency, SINAD, SNR and SFDR against
// the signal's parts (the DC counts as noise, and as the strongest spur), or
// where the window's skirt stands over a part, against the ideal split of
// the bins. One file of eight signals and half the windows per test, so a
// test stays short on a loaded machine.
class measure_dc_table_gui : public measure_reference_gui {
 public:
  void check(const std::string& name, int first_window, int last_window) {
    temp_dir dir;
    const auto made = run_process(
        {"/usr/bin/python3", test_source_file("analysis/measure_reference.py"), "dc", dir.path(), name,
         std::to_string(first_window), std::to_string(last_window)},
        {}, reference_time);
    ASSERT_EQ(made.exit_code, 0) << "the references need python3-numpy and python3-scipy: " << made.err;
    std::vector<table_row> table;
    {
      std::ifstream in(dir.file("dc_expected.txt"));
      std::string line, file;
      while (std::getline(in, line)) {
        std::istringstream f(line);
        table_row r;
        if (!(f >> file >> r.channel >> r.window >> r.quantity >> r.expected >> r.below >> r.above)) continue;
        std::getline(f >> std::ws, r.reason);
        if (file == name && r.window >= first_window && r.window <= last_window) table.push_back(r);
      }
    }
    ASSERT_GT(table.size(), 100u);
    const std::vector<std::string> names = {"fundamental_Hz", "SNR", "SINAD", "SFDR"};
    std::map<int, std::map<std::string, std::vector<double>>> program;
    for (int window = first_window; window <= last_window; ++window) {
      std::vector<std::string> args = {"-debugmeasure", "-fftsize", "2048", "-windowing.type", std::to_string(window)};
      for (const std::string& q : names) args.push_back("-measurement." + q);
      args.push_back(dir.file(name + ".wav"));
      program[window] = paste_row(args, names);
    }
    check_rows(table, program, name + ": ");
  }
};

TEST_F(measure_dc_table_gui, signals_1_to_8_windows_0_to_5) { check("dc_0", 0, 5); }
TEST_F(measure_dc_table_gui, signals_1_to_8_windows_6_to_10) { check("dc_0", 6, 10); }
TEST_F(measure_dc_table_gui, signals_9_to_16_windows_0_to_5) { check("dc_1", 0, 5); }
TEST_F(measure_dc_table_gui, signals_9_to_16_windows_6_to_10) { check("dc_1", 6, 10); }
TEST_F(measure_dc_table_gui, signals_17_to_24_windows_0_to_5) { check("dc_2", 0, 5); }
TEST_F(measure_dc_table_gui, signals_17_to_24_windows_6_to_10) { check("dc_2", 6, 10); }

// Mean of the saved one-sided densities (bels) over bins first..last, in bels.
double band_density(const std::string& text, int first, int last) {
  std::istringstream in(text);
  double hz = 0, value = 0, sum = 0;
  int bin = 0, n = 0;
  while (in >> hz >> value) {
    if (bin >= first && bin <= last) {
      sum += std::pow(10.0, value);
      ++n;
    }
    ++bin;
  }
  return n > 0 ? std::log10(sum / n) : -1e9;
}

// The average window's bank saved as PSD ("-average.savepsd") against scipy's
// Welch density of the same signal, window by window: the noise far from the
// tone and the tone's bins.
TEST_F(measure_reference_gui, saved_psd_banks_meet_welch) {
  temp_dir dir;
  const auto made = run_process({"/usr/bin/python3", test_source_file("analysis/measure_reference.py"), "bank", dir.path()},
                                 {}, reference_time);
  ASSERT_EQ(made.exit_code, 0) << "the references need python3-numpy and python3-scipy: " << made.err;
  const std::string stream = read_file(dir.file("bank.raw"));
  ASSERT_GT(stream.size(), 200000u);
  struct band {
    int window, first, last;
    double expected, tolerance;
  };
  std::vector<band> bands;
  {
    std::ifstream in(dir.file("bank_expected.txt"));
    for (band b; in >> b.window >> b.first >> b.last >> b.expected >> b.tolerance;) bands.push_back(b);
  }
  ASSERT_EQ(bands.size(), 22u);
  for (int window = 0; window < 11; ++window) {
    SCOPED_TRACE("window " + std::to_string(window));
    const std::string saves = dir.file("saves" + std::to_string(window));
    ASSERT_TRUE(dir.write("saves" + std::to_string(window) + "/.keep", ""));
    // Two seconds of transforms per save: the first file holds them.
    auto app = start_kestrova({"-stdin", "-samplerate", "48000", "-fftsize", "2048", "-windowing.type",
                               std::to_string(window), "-average", "-average.autosave", "-average.savepsd",
                               "-average.duration", "2", "-file.average.directory", saves},
                              {}, stream);
    ASSERT_TRUE(app.started()) << app.start_error();
    std::string text;
    ASSERT_TRUE(wait_until(
        [&] {
          for (const std::string& name : visible_files(saves)) text = read_file(saves + "/" + name);
          return !text.empty();
        },
        std::chrono::seconds(30)))
        << app.err_so_far();
    app.stop();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1024) << text.size();
    for (const band& b : bands) {
      if (b.window != window) continue;
      EXPECT_NEAR(band_density(text, b.first, b.last), b.expected, b.tolerance) << "bins " << b.first << ".." << b.last;
    }
  }
}

}  // namespace
