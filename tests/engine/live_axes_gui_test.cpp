// Live input through the real program, checked against numpy: for a tone of
// known frequency, over input kinds, transforms, "-quadrature", decimation
// and the down mixer, the analysed stream on standard output holds the tone
// where the frequency axis says it is, the measurement log's peak lies on
// that bin, and the spectrogram draws the tone's column there; the rate
// log starts with today's UTC date. JACK servers at other rates relabel
// every view of the rate; a window change in complex mode reaches a file's
// picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/jack_server.h"
#include "support/jack_tone.h"
#include "support/oss_emulator.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

constexpr int fft_size = 2048;

// 16-bit little-endian frames: mono a sine, stereo the same sine twice, an
// I/Q pair (cos, -sin), whose complex tone x - jy turns at +f.
enum class feed { mono, stereo, iq };

std::string tone_frames(feed kind, int frames, double f, double rate) {
  const int channels = kind == feed::mono ? 1 : 2;
  std::string s(static_cast<size_t>(frames) * channels * 2, '\0');
  size_t at = 0;
  auto put = [&](double v) {
    const int n = static_cast<int>(std::lround(v));
    s[at++] = static_cast<char>(n & 255);
    s[at++] = static_cast<char>((n >> 8) & 255);
  };
  for (int i = 0; i < frames; ++i) {
    const double a = 2 * M_PI * f * i / rate;
    if (kind == feed::iq) {
      put(16384 * std::cos(a));
      put(-16384 * std::sin(a));
    } else {
      put(16384 * std::sin(a));
      if (kind == feed::stereo) put(16384 * std::sin(a));
    }
  }
  return s;
}

// numpy's view of the analysed stream: the frequency of the strongest bin of
// a Blackman-windowed FFT over the second half, on the transform's own
// axis: real streams from 0 Hz, complex pairs x - jy from -rate/2, given
// as that plus rate/2 (bin 0 of the complex display).
double numpy_peak(const std::string& bytes, double rate, int channels, bool complex_pair) {
  temp_dir dir;
  const std::string data = dir.file("s.raw");
  std::ofstream(data, std::ios::binary) << bytes;
  const std::string script =
      "import sys, numpy as np\n"
      "r=float(sys.argv[2]); ch=int(sys.argv[3]); cx=sys.argv[4]=='1'\n"
      "x=np.fromfile(sys.argv[1],'<i2').astype(float)\n"
      "x=x[:len(x)//ch*ch].reshape(-1,ch); x=x[len(x)//2:]\n"
      "if cx:\n"
      "  z=(x[:,0]-1j*x[:,1])*np.blackman(len(x)); s=np.abs(np.fft.fftshift(np.fft.fft(z)))\n"
      "  print(np.argmax(s)*r/len(z))\n"
      "else:\n"
      "  y=x[:,0]*np.blackman(len(x)); s=np.abs(np.fft.rfft(y)); s[0]=0\n"
      "  print(np.argmax(s)*r/len(y))\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, data, std::to_string(rate),
                              std::to_string(channels), complex_pair ? "1" : "0"});
  if (r.exit_code != 0) return -1e9;
  return std::stod(r.out);
}

// The last value of the first measurement column ("-debugmeasure" rows
// after their header), or NaN while fewer than `rows` rows came.
double last_measured(const std::string& err, size_t rows) {
  const size_t header = err.find("# seconds primary_Hz\n");
  if (header == std::string::npos) return NAN;
  std::istringstream in(err.substr(header));
  std::string line;
  std::getline(in, line);
  std::vector<double> values;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || in.eof()) continue;
    double t = 0, v = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &t, &v) == 2) values.push_back(v);
  }
  return values.size() >= rows ? values.back() : NAN;
}

// Today's UTC date as the rate log writes it.
std::string utc_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[48];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return text;
}

// The middle of the widest run of columns (in the upper half of the area)
// that are bright in the most rows: a loud tone saturates its main lobe.
struct column_count {
  int column = -1;
  long best = 0;
};
column_count brightest_column(const window_image& img, int from_row = 0, int to_row = -1) {
  if (to_row < 0) to_row = img.height / 2;
  std::vector<long> n(static_cast<size_t>(img.width), 0);
  column_count c;
  for (int x = 0; x < img.width; ++x) {
    for (int y = std::max(from_row, 0); y < to_row && y < img.height; ++y)
      n[x] += tone_picture::level(img.at(x, y)) >= 200 ? 1 : 0;
    c.best = std::max(c.best, n[x]);
  }
  int widest = 0;
  for (int x = 0; x < img.width;) {
    int end = x;
    while (end < img.width && n[end] == c.best) ++end;
    if (end - x > widest) widest = end - x, c.column = (x + end - 1) / 2;
    x = end > x ? end : x + 1;
  }
  return c;
}

struct axis_row {
  const char* name;
  feed source;
  bool device = false;            // the OSS emulator's mono device instead of standard input
  int rate = 16000;
  double tone = 1000;             // Hz on the input
  std::vector<std::string> args;  // transform, quadrature, decimation, down mixer
  int decimate = 1;
  int downmix = 0;
  bool complex_display = false;   // every active mapping shows complex Fourier
  bool single_quadrature = false; // one real source paired by the down mixer
  bool correlation = false;       // a lag display: lines, no frequency axis
  int stdout_channels = 1;
};

void PrintTo(const axis_row& r, std::ostream* os) { *os << r.name; }

// Where the axis starts (Hz) and its bin width: the closed forms of the
// down mixer's band and of a real or complex transform of fft_size points.
double axis_offset(const axis_row& r) {
  double g = r.rate;
  double o = r.downmix * g / 16384.0;
  if (r.complex_display) o -= g / r.decimate / 2;
  if (r.complex_display && r.single_quadrature) o += g / 4;
  return o;
}
double axis_bin_width(const axis_row& r) {
  const double rate = static_cast<double>(r.rate) / r.decimate;
  return (r.complex_display ? 2 * rate : rate) / fft_size;
}

class live_axes_gui : public gui_test, public ::testing::WithParamInterface<axis_row> {};

TEST_P(live_axes_gui, the_tone_lies_where_the_axis_says) {
  const axis_row& r = GetParam();
  std::vector<std::string> args = {"-stdout", "-samplerate", std::to_string(r.rate), "-fftsize",
                                   std::to_string(fft_size), "-debugmeasure", "-debugtimer", "500",
                                   "-measurement.primary_Hz"};
  if (r.decimate > 1) args.insert(args.end(), {"-decimateby", std::to_string(r.decimate)});
  if (r.downmix != 0) args.insert(args.end(), {"-downmix", std::to_string(r.downmix)});
  args.insert(args.end(), r.args.begin(), r.args.end());
  process app;
  std::unique_ptr<paced_feed> feeding;
  if (r.device) {
    oss_emulator_config device;
    device.signal = "sine:" + std::to_string(static_cast<int>(r.tone)) + ":16384";
    device.paced = true;
    app = start_kestrova(args, oss_emulator_env(device));
    ASSERT_TRUE(app.started()) << app.start_error();
  } else {
    args.insert(args.begin(), {"-stdin", "-channels", r.source == feed::mono ? "1" : "2"});
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    std::vector<std::string> argv = {kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    app = process(argv, options);
    ASSERT_TRUE(app.start()) << app.start_error();
    // A tenth of a second every 100 ms, looping: the stream runs at its rate.
    const int frames = r.rate;  // one second, a whole number of tone periods
    const size_t block = static_cast<size_t>(r.rate / 10) * (r.source == feed::mono ? 2 : 4);
    feeding = std::make_unique<paced_feed>(app, blocks_of(tone_frames(r.source, frames, r.tone, r.rate), block, true),
                                           std::chrono::milliseconds(100), std::chrono::milliseconds(300));
  }
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();

  const double rate_out = static_cast<double>(r.rate) / r.decimate;
  const double bin = axis_bin_width(r);
  const size_t two_seconds = static_cast<size_t>(2 * rate_out) * 2 * r.stdout_channels;
  ASSERT_TRUE(wait_until([&] { return app.out_so_far().size() >= two_seconds; }, std::chrono::seconds(30)))
      << app.out_so_far().size() << " bytes on standard output\n" << app.err_so_far();

  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  if (r.correlation) {
    // A lag display: lines arrive and are not one flat colour.
    EXPECT_TRUE(wait_until([&] {
      auto img = capture(x(), area);
      if (!img) return false;
      long lit_pixels = 0;
      for (int y = 0; y < img->height / 2; ++y) lit_pixels += lit_in_row(*img, y);
      return lit_pixels > img->width && lit_pixels < static_cast<long>(img->width) * img->height / 2 - img->width;
    })) << app.err_so_far();
    app.stop();
    return;
  }

  // numpy on what the program analysed: the tone's bin on the display's axis.
  const double on_axis = numpy_peak(app.out_so_far(), rate_out, r.stdout_channels, r.complex_display);
  const double offset = axis_offset(r);
  EXPECT_NEAR(on_axis + offset, r.tone, bin) << "numpy finds the tone at " << on_axis << " Hz above " << offset;

  // The program's own peak, from the measurement log, on the same bin.
  double measured = NAN;
  EXPECT_TRUE(wait_until([&] { return !std::isnan(measured = last_measured(app.err_so_far(), 3)); },
                         std::chrono::seconds(20)))
      << app.err_so_far();
  EXPECT_NEAR(measured, on_axis, bin);

  // The picture: the tone's column at its bin on the axis.
  const int column = static_cast<int>(std::lround((r.tone - offset) / bin));
  column_count seen;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    seen = brightest_column(*img);
    return seen.best > 20 && std::abs(seen.column - column) <= 1;
  })) << "brightest column " << seen.column << " (" << seen.best << " bright rows), the tone's " << column;
  if (feeding) feeding->stop();
  app.stop();
}

// Decimated by 4 with the down mixer at 2000 of 16384: the band 1953.125 ..
// 3953.125 Hz. Quadrature from one real source: the oscillator's quarter
// turn puts the band at rate/4 + 1953.125 - 2000. Correlations keep lag
// displays.
const axis_row rows[] = {
    {"stdin_mono_fourier", feed::mono, false, 16000, 1000, {}, 1},
    {"stdin_mono_fourier_decimate4", feed::mono, false, 16000, 1000, {}, 4},
    {"stdin_mono_fourier_decimate4_downmix", feed::mono, false, 16000, 3000, {}, 4, 2048},
    {"stdin_mono_fourier_decimate4_downmix_low", feed::mono, false, 16000, 2500, {}, 4, 2048},
    {"stdin_stereo_fourier_decimate4_downmix", feed::stereo, false, 16000, 3000, {}, 4, 2000, false, false, false, 2},
    {"stdin_iq_complex", feed::iq, false, 16000, 1000, {"-quadrature"}, 1, 0, true, false, false, 2},
    {"stdin_iq_complex_decimate4", feed::iq, false, 16000, 1000, {"-quadrature"}, 4, 0, true, false, false, 2},
    {"stdin_iq_complex_decimate4_downmix", feed::iq, false, 16000, 500, {"-quadrature"}, 4, 1024, true, false, false, 2},
    {"stdin_mono_quadrature_decimate4", feed::mono, false, 16000, 3500, {"-quadrature"}, 4, 0, true, true, false, 2},
    {"stdin_mono_quadrature_decimate4_downmix", feed::mono, false, 16000, 4500, {"-quadrature"}, 4, 1024, true, true,
     false, 2},
    {"stdin_mono_quadrature_undecimated", feed::mono, false, 16000, 1000, {"-quadrature"}, 1},
    {"stdin_mono_autocorrelation", feed::mono, false, 16000, 1000, {"-transform", "autocorrelation"}, 1, 0, false,
     false, true},
    {"stdin_iq_crosscorrelation", feed::iq, false, 16000, 1000, {"-quadrature", "-transform", "autocorrelation"}, 1,
     0, false, false, true, 2},
    {"oss_mono_fourier", feed::mono, true, 16000, 1000, {}, 1},
    {"oss_mono_fourier_decimate4_downmix", feed::mono, true, 16000, 3000, {}, 4, 2048},
};

INSTANTIATE_TEST_SUITE_P(rows, live_axes_gui, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<axis_row>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

class rate_log_gui : public gui_test {};

// "-debugrate": the log begins with the UTC date and time of the newest
// sample: now, or on the time axis fixed with "-utc".
TEST_F(rate_log_gui, the_first_line_is_the_utc_time_of_the_newest_sample) {
  struct row {
    std::vector<std::string> args;
    std::string date;
  } rows[] = {{{}, utc_date_today() + "-"}, {{"-utc", "2020:01:02-03:04:05"}, "2020:01:02-03:04:0"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.date);
    std::vector<std::string> args = {"-stdin", "-samplerate", "16000", "-debugrate"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    std::vector<std::string> argv = {kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    process app(argv, options);
    ASSERT_TRUE(app.start()) << app.start_error();
    paced_feed feeding(app, blocks_of(tone_frames(feed::mono, 16000, 1000, 16000), 3200, true),
                       std::chrono::milliseconds(100), std::chrono::milliseconds(300));
    ASSERT_TRUE(app.wait_for_err("# seconds sample_rate\n")) << app.err_so_far();
    const std::string err = app.err_so_far();
    const size_t first = err.find("# ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.substr(first, 2 + r.date.size()), "# " + r.date) << err.substr(first, 40);
    feeding.stop();
    app.stop();
  }
}

// JACK input runs at the server's rate, whatever "-samplerate" says: a
// 6 kHz tone from another client lies at 6 kHz in the analysed stream
// (numpy), in the measurement log and in the picture, and the title, the
// frequency ruler and the input devices window show what a program started
// at the server's rate shows.
class jack_axes_gui : public jack_gui_fixture, public ::testing::WithParamInterface<int> {
 protected:
  struct views {
    std::string title;
    std::optional<window_image> ruler, input_form;
  };
  // The program on this server, connected to the tone; its views once the
  // tone's column stands at its place.
  views run(const jack_server& server, const std::string& rate_option) {
    views v;
    process app = start_kestrova({"-jack", "-inconnect", "sine_source", "-samplerate", rate_option, "-stdout",
                                  "-fftsize", std::to_string(fft_size), "-debugmeasure", "-debugtimer", "500",
                                  "-measurement.primary_Hz", "-inputdevices", "-inputdevices.geometry", "+700+0"},
                                 server.client_env());
    EXPECT_TRUE(app.started()) << app.start_error();
    Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return v;
    const int rate = GetParam();
    const std::string said = "sample_rate=" + std::to_string(rate) + " ";
    EXPECT_TRUE(wait_until([&] { return window_name(x(), w).value_or("").find(said) != std::string::npos; }))
        << window_name(x(), w).value_or("") << "\n" << app.err_so_far();
    v.title = window_name(x(), w).value_or("");
    const double bin = static_cast<double>(rate) / fft_size;
    // numpy on the analysed stream, then the program's own peak.
    EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= static_cast<size_t>(4 * rate); },
                           std::chrono::seconds(30)))
        << app.err_so_far();
    EXPECT_NEAR(numpy_peak(app.out_so_far(), rate, 1, false), 6000, bin);
    double measured = NAN;
    EXPECT_TRUE(wait_until([&] { return !std::isnan(measured = last_measured(app.err_so_far(), 3)); },
                           std::chrono::seconds(20)))
        << app.err_so_far();
    EXPECT_NEAR(measured, 6000, bin);
    Window area = tone_picture::drawing_area_of(x(), w);
    const int column = static_cast<int>(std::lround(6000 / bin));
    column_count seen;
    EXPECT_TRUE(wait_until([&] {
      auto img = capture(x(), area);
      if (!img) return false;
      seen = brightest_column(*img);
      return seen.best > 20 && std::abs(seen.column - column) <= 1;
    })) << "brightest column " << seen.column << ", the tone's " << column;
    // The ruler over the drawing area, the input devices window's rate and
    // band form (the rows above the first separator).
    const auto main_at = geometry(x(), w), area_at = geometry(x(), area);
    auto whole = capture(x(), w);
    if (main_at && area_at && whole)
      v.ruler = crop(*whole, area_at->x - main_at->x, area_at->y - main_at->y - 23, area_at->width, 23);
    Window devices = wait_for_window(x(), {"^input devices$", "", true});
    EXPECT_NE(devices, 0u);
    if (devices != 0)
      if (auto shot = steady_picture(x(), devices)) v.input_form = crop(*shot, 0, 0, shot->width, 110);
    app.stop();
    return v;
  }
};

TEST_P(jack_axes_gui, every_view_follows_the_server_rate) {
  const int rate = GetParam();
  jack_options o;
  o.rate = rate;
  jack_server server(o);
  ASSERT_TRUE(server.ok()) << server.error();
  jack_tone tone(server, "sine_source", 6000);
  ASSERT_TRUE(tone.ok());
  const views started_elsewhere = run(server, "16000");
  const views started_there = run(server, std::to_string(rate));
  EXPECT_EQ(started_elsewhere.title, started_there.title);
  ASSERT_TRUE(started_elsewhere.ruler && started_there.ruler);
  EXPECT_EQ(differing_pixels(*started_elsewhere.ruler, *started_there.ruler), 0);
  ASSERT_TRUE(started_elsewhere.input_form && started_there.input_form);
  EXPECT_EQ(differing_pixels(*started_elsewhere.input_form, *started_there.input_form), 0);
}

INSTANTIATE_TEST_SUITE_P(rates, jack_axes_gui, ::testing::Values(16000, 44100, 48000));

}  // namespace

namespace {

class jack_reconnect_axes_gui : public jack_gui_fixture {};

// The server goes and comes back at another rate: the client reconnects and
// the analysis, the picture and the title follow the new rate.
TEST_F(jack_reconnect_axes_gui, a_server_back_at_another_rate_relabels) {
  jack_options o;
  o.rate = 16000;
  auto server = std::make_unique<jack_server>(o);
  ASSERT_TRUE(server->ok()) << server->error();
  const std::string name = server->name();
  auto tone = std::make_unique<jack_tone>(*server, "sine_source", 6000);
  ASSERT_TRUE(tone->ok());
  process app = start_kestrova({"-jack", "-inconnect", "sine_source", "-fftsize", std::to_string(fft_size)},
                               server->client_env());
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  auto title_says = [&](int rate) {
    return wait_until([&] {
      return window_name(x(), w).value_or("").find("sample_rate=" + std::to_string(rate) + " ") != std::string::npos;
    }, std::chrono::seconds(60));  // a reconnect waits for the client's next retry, slow on a loaded machine
  };
  auto column_at = [&](int rate) {
    const int column = static_cast<int>(std::lround(6000.0 * fft_size / rate));
    column_count seen;
    const bool there = wait_until([&] {
      auto img = capture(x(), tone_picture::drawing_area_of(x(), w));
      if (!img) return false;
      seen = brightest_column(*img);
      return seen.best > 20 && std::abs(seen.column - column) <= 1;
    }, std::chrono::seconds(20));
    return there ? -1 : seen.column;
  };
  ASSERT_TRUE(title_says(16000)) << window_name(x(), w).value_or("");
  EXPECT_EQ(column_at(16000), -1);
  tone.reset();
  server->stop();
  server.reset();
  o.rate = 48000;
  o.name = name;
  server = std::make_unique<jack_server>(o);
  ASSERT_TRUE(server->ok()) << server->error();
  tone = std::make_unique<jack_tone>(*server, "sine_source", 6000);
  ASSERT_TRUE(tone->ok());
  // "-inconnect" links the source once, when the client opens. The program
  // retries every second and may open before the tone (a loaded machine):
  // then nothing links it and the picture stays dark, so the test links it
  // as a patchbay would. Opened after the tone, the program links it itself.
  std::string listed;
  ASSERT_TRUE(wait_until([&] { return !(listed = server->lsp()).empty(); }));
  const bool program_first = listed.find("kestrova:in_1") != std::string::npos;
  process_options patch;
  patch.env = server->client_env();
  auto linked = [&] { return server->connected("kestrova:in_1", "sine_source:out"); };
  EXPECT_TRUE(wait_until([&] {
    // The server refuses links to a client not yet active: try again.
    if (program_first && !linked()) run_process({"jack_connect", "sine_source:out", "kestrova:in_1"}, patch);
    return linked();
  }, std::chrono::seconds(60)))
      << (program_first ? "linked by the test\n" : "") << server->lsp({"-c"}) << app.err_so_far();
  EXPECT_TRUE(title_says(48000)) << window_name(x(), w).value_or("") << "\n" << app.err_so_far();
  EXPECT_EQ(column_at(48000), -1);
  app.stop();
}

}  // namespace

namespace {

class complex_window_gui : public gui_test {};

// Bins of a 1024-point complex transform of the tone x - jy (half a bin off
// a bin centre) within 60 dB of its peak, through numpy, for a window.
int numpy_spread(double f, double rate, const char* window) {
  const std::string script =
      "import sys, numpy as np\n"
      "f=float(sys.argv[1]); r=float(sys.argv[2]); n=1024; t=np.arange(n)/r\n"
      "z=np.exp(2j*np.pi*f*t)*{'square':np.ones(n),'Blackman':np.blackman(n)}[sys.argv[3]]\n"
      "s=20*np.log10(np.abs(np.fft.fft(z))+1e-30); print(int((s>s.max()-60).sum()))\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, std::to_string(f), std::to_string(rate), window});
  return r.exit_code == 0 ? std::stoi(r.out) : -1;
}

// Columns of the middle spectrogram row that are lit.
int lit_width(const window_image& img) { return lit_in_row(img, img.height / 4, 0, -1, 120); }

// A file of I/Q pairs shown with "-quadrature" (complex Fourier, half-length
// window): choosing "square" in the windowing window widens the tone's trace
// as the square window's leakage does.
TEST_F(complex_window_gui, a_window_change_reaches_the_complex_picture) {
  const double rate = 16000, f = 1000 + 15.625 / 2;  // between two bins of 15.625 Hz
  temp_dir dir;
  const std::string path = dir.file("iq.wav");
  const std::string make =
      "import sys, wave, numpy as np\n"
      "r=16000; t=np.arange(2*r)/r; f=float(sys.argv[2])\n"
      "x=np.stack([16384*np.cos(2*np.pi*f*t),-16384*np.sin(2*np.pi*f*t)],1).round().astype('<i2')\n"
      "w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(r)\n"
      "w.writeframes(x.tobytes()); w.close()\n";
  ASSERT_EQ(run_process({"/usr/bin/python3", "-c", make, path, std::to_string(f)}).exit_code, 0);
  const int blackman_bins = numpy_spread(f, rate, "Blackman"), square_bins = numpy_spread(f, rate, "square");
  ASSERT_GT(blackman_bins, 0);
  ASSERT_GT(square_bins, 4 * blackman_bins);  // the square window leaks far wider

  auto app = start_kestrova({"-debug", "-quadrature", "-fftsize", std::to_string(fft_size), "-windowing",
                             "-windowing.geometry", "+900+0", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = tone_picture::settled_area_after_load(x(), w, app, "read_audio_samples");
  ASSERT_NE(area, 0u) << app.err_so_far();
  auto before = steady_picture(x(), area);
  ASSERT_TRUE(before);
  const int column = static_cast<int>(std::lround((f + rate / 2) / (2 * rate / fft_size)));
  const column_count tone = brightest_column(*before);
  ASSERT_NEAR(tone.column, column, 1) << "the complex picture shows the tone";
  const int narrow = lit_width(*before);

  Window shell = wait_for_window(x(), {"^windowing$", "", true});
  ASSERT_NE(shell, 0u);
  // The list: the tall leaf at the left; "square" is its first item.
  std::vector<tree_node> leaves;
  std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
    if (n.children.empty()) leaves.push_back(n);
    for (const auto& c : n.children) walk(c);
  };
  walk(window_tree(x(), shell));
  const tree_node* list = nullptr;
  for (const auto& l : leaves)
    if (l.geom.height > 100 && (list == nullptr || l.geom.x < list->geom.x)) list = &l;
  ASSERT_NE(list, nullptr);
  const int pitch = (list->geom.height - 12 + 3) / 11;
  ASSERT_TRUE(click(display(), list->id, list->geom.width / 2, 6 + (pitch - 3) / 2));
  std::optional<window_image> after;
  EXPECT_TRUE(wait_until([&] {
    after = steady_picture(x(), area);
    return after && lit_width(*after) > 2 * narrow;
  })) << "lit columns " << narrow << " before, " << (after ? lit_width(*after) : -1) << " after; numpy: "
      << blackman_bins << " and " << square_bins << " bins within 60 dB";
  app.stop();
}

}  // namespace

namespace {

class downmix_slider_gui : public gui_test {
 protected:
  struct views {
    std::optional<window_image> ruler, input_form;
  };
  process start(int downmix) {
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    return process({kestrova_binary(), "-stdin", "-samplerate", "16000", "-decimateby", "4", "-downmix",
                    std::to_string(downmix), "-fftsize", std::to_string(fft_size), "-inputdevices",
                    "-inputdevices.geometry", "+700+0"},
                   options);
  }
  // The newest lines (just above the spectrum panel's 108 rows) show the
  // tone at column.
  bool newest_at(Window area, int column, column_count* seen) {
    return wait_until([&] {
      auto img = capture(x(), area);
      if (!img) return false;
      *seen = brightest_column(*img, img->height - 108 - 40, img->height - 108 - 4);
      return seen->best > 20 && std::abs(seen->column - column) <= 1;
    }, std::chrono::seconds(20));
  }
  views views_of(Window main, Window area, Window devices) {
    views v;
    const auto main_at = geometry(x(), main), area_at = geometry(x(), area);
    auto whole = capture(x(), main);
    if (main_at && area_at && whole)
      v.ruler = crop(*whole, area_at->x - main_at->x, area_at->y - main_at->y - 23, area_at->width, 23);
    if (auto shot = steady_picture(x(), devices)) v.input_form = crop(*shot, 0, 0, shot->width, 100);
    return v;
  }
};

// Decimated by 4 at 16000 Hz, the down mixer at 3072 of 16384 shows 3000 ..
// 5000 Hz: a 3500 Hz tone at column 256. A click in the slider's trough
// steps it down by a page (1024) to 2048, 2000 .. 4000 Hz: the tone's new
// lines stand at column 768, and the ruler and the band texts read as in a
// program started at 2048.
TEST_F(downmix_slider_gui, a_committed_move_moves_the_band_and_relabels) {
  const auto tone = blocks_of(tone_frames(feed::mono, 16000, 3500, 16000), 3200, true);
  views moved;
  {
    process app = start(3072);
    ASSERT_TRUE(app.start()) << app.start_error();
    paced_feed feeding(app, tone, std::chrono::milliseconds(100), std::chrono::milliseconds(300));
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window area = tone_picture::drawing_area_of(x(), w);
    column_count seen;
    ASSERT_TRUE(newest_at(area, 256, &seen)) << "brightest column " << seen.column;
    Window devices = wait_for_window(x(), {"^input devices$", "", true});
    ASSERT_NE(devices, 0u);
    const auto troughs = windows_of_size(window_tree(x(), devices), 128, 15);
    ASSERT_FALSE(troughs.empty());
    ASSERT_TRUE(click(display(), troughs.back(), 3, 7));
    EXPECT_TRUE(newest_at(area, 768, &seen)) << "brightest column " << seen.column;
    moved = views_of(w, area, devices);
    feeding.stop();
    app.stop();
  }
  process app = start(2048);
  ASSERT_TRUE(app.start()) << app.start_error();
  paced_feed feeding(app, tone, std::chrono::milliseconds(100), std::chrono::milliseconds(300));
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = tone_picture::drawing_area_of(x(), w);
  column_count seen;
  ASSERT_TRUE(newest_at(area, 768, &seen)) << "brightest column " << seen.column;
  Window devices = wait_for_window(x(), {"^input devices$", "", true});
  ASSERT_NE(devices, 0u);
  const views started = views_of(w, area, devices);
  ASSERT_TRUE(moved.ruler && started.ruler && moved.input_form && started.input_form);
  EXPECT_EQ(differing_pixels(*moved.ruler, *started.ruler), 0);
  EXPECT_EQ(differing_pixels(*moved.input_form, *started.input_form), 0);
  feeding.stop();
  app.stop();
}

}  // namespace
