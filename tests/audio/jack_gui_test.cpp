// The JACK client of the real program against a real JACK server (dummy
// driver): its name and ports, connections by name and by port mask,
// capture from another client, playing a file to the server, and
// reconnecting after the server went away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/jack_server.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class jack_gui_test : public jack_gui_fixture {
 protected:
  env_changes env_for(const jack_server& server) { return server.client_env(); }
  static std::vector<int16_t> samples_of(const std::string& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                  static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return s;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Records `port` for two seconds with jack_rec into `raw` (32-bit floats);
  // the recorder's result. Its buffer holds the whole recording, so a disk
  // thread a loaded machine stalls cannot overrun it; a recording that
  // overran all the same (the recorder then writes its data out of step)
  // is made again.
  process_result record(const jack_server& server, const std::string& port, const std::string& raw) {
    const std::string rec = home().file("rec.wav");
    process_options o;
    o.env = env_for(server);
    o.working_directory = home().path();
    process_result r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      process recorder({"jack_rec", "-f", rec, "-b", "32", "-B", "262144", "-d", "2", port}, o);
      EXPECT_TRUE(recorder.start());
      r = recorder.wait(20s);
      if (r.err.find("overruns") == std::string::npos) break;
    }
    EXPECT_TRUE(r.exited) << r.err;
    process to_float({"sox", rec, "-t", "raw", "-e", "floating-point", "-b", "32", raw});
    to_float.start();
    to_float.wait();
    return r;
  }
};

TEST_F(jack_gui_test, the_client_appears_with_its_name_and_ports) {
  jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  struct row {
    std::vector<std::string> args;
    std::string client;
  } rows[] = {{{"-jack"}, "kestrova"}, {{"-jack", "-session", "deck"}, "kestrova_deck"}};
  for (const row& r : rows) {
    auto app = start_kestrova(r.args, env_for(server));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(server.wait_for_port(r.client + ":out_2")) << server.lsp() << app.err_so_far();
    // Under load jack_lsp, itself a client, can fail and print nothing: only
    // an answer that lists our ports counts.
    std::string types;
    ASSERT_TRUE(wait_until([&] {
      types = server.lsp({"-t"});
      return types.find(r.client + ":out_2") != std::string::npos;
    })) << types;
    for (const char* port : {":in_1", ":out_1", ":out_2"})
      EXPECT_NE(types.find(r.client + port + "\n\t32 bit float mono audio"), std::string::npos) << types;
    EXPECT_EQ(types.find(r.client + ":in_2"), std::string::npos);
    app.stop();
    ASSERT_TRUE(wait_until([&] { return server.lsp().find(r.client + ":") == std::string::npos; }));
  }
}

TEST_F(jack_gui_test, capture_from_a_client_named_with_a_suffix) {
  jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  process_options o;
  o.env = env_for(server);
  process sine({"jack_simple_client"}, o);
  ASSERT_TRUE(sine.start());
  ASSERT_TRUE(server.wait_for_port("jack_simple_client:output1"));
  auto app = start_kestrova({"-jack", "-inconnect", "jack_simple_client_x", "-stdout"}, env_for(server));
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:in_1", "jack_simple_client:output1"); }))
      << server.lsp({"-c"}) << app.err_so_far();
  // The captured sine reaches the analysis and is passed on: 0.2 of full
  // scale, a steady tone.
  ASSERT_TRUE(wait_until([&] { return app.out_so_far().size() >= 2 * 48000; })) << app.err_so_far();
  const auto s = samples_of(app.out_so_far());
  int peak = 0;
  for (size_t i = s.size() / 2; i < s.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  EXPECT_NEAR(peak, 0.2 * 32767, 0.02 * 32767);
  app.stop();
  sine.stop();
}

TEST_F(jack_gui_test, a_port_mask_picks_the_first_and_third_port) {
  jack_options options;
  options.capture = 4;
  jack_server server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-inchannels", "4", "-inmask", "5"}, env_for(server));
  ASSERT_TRUE(app.started());
  // Both connections, each read in one listing that may come slow under load.
  ASSERT_TRUE(wait_until([&] {
    return server.connected("kestrova:in_2", "system:capture_3") &&
           server.connected("kestrova:in_1", "system:capture_1");
  })) << server.lsp({"-c"}) << app.err_so_far();
  EXPECT_FALSE(server.connected("system:capture_2", "kestrova:in_1"));
  EXPECT_FALSE(server.connected("system:capture_2", "kestrova:in_2"));
  EXPECT_FALSE(server.connected("system:capture_4", "kestrova:in_3"));
  app.stop();
}

// What a recording holds of a played file: stretches equal to the file's
// samples / 32767, in order. A period the process thread had to leave
// silent, or one the recorder lost, puts a gap between two stretches; the
// comparison realigns after it, ahead in the file only, or from the file's
// start once play has looped.
struct played_stretches {
  size_t compared = 0;      // recorded samples found equal, in stretches
  int silent_gaps = 0;      // runs of silence where the file is not silent
  int skips = 0;            // file samples missing from the recording
  std::string fault;        // empty when every stretch matched
};

played_stretches compare_played(const std::vector<float>& got, size_t from, size_t count,
                                const std::vector<int16_t>& file) {
  constexpr size_t anchor = 64;  // samples that place a stretch in the file
  auto equal = [&](size_t g, size_t f) { return std::fabs(got[g] - file[f] / 32767.0f) < 1e-6f; };
  auto place = [&](size_t g, size_t first_f) {
    for (size_t f = first_f; f + anchor <= file.size(); ++f) {
      size_t k = 0;
      while (k < anchor && equal(g + k, f + k)) ++k;
      if (k == anchor) return f;
    }
    return file.size();
  };
  played_stretches r;
  size_t end = std::min(got.size(), from + count);
  if (end < from + anchor) {
    r.fault = "recording too short";
    return r;
  }
  // The first stretch: past a silent period the middle may fall in, or one
  // that holds the loop from the file's end to its start.
  size_t g = from;
  size_t f = file.size();
  for (const size_t last = std::min(end, from + 4096); g + anchor <= last; ++g)
    if (got[g] != 0.0f && (f = place(g, 0)) != file.size()) break;
  if (f == file.size()) {
    size_t silent = 0;
    for (size_t i = from; i < end; ++i) silent += got[i] == 0.0f;
    r.fault = "the recording's middle is not in the file (" + std::to_string(silent) + " of " +
              std::to_string(end - from) + " samples silent, first " + std::to_string(got[from]) + " " +
              std::to_string(got[from + 1]) + ")";
    return r;
  }
  while (g < end) {
    if (f == file.size()) {
      // Looped: the file again from its start, found within two blocks
      // (the join is click-damped). The join does not count in the window.
      const size_t at = g;
      const size_t last = std::min(got.size(), g + 4096);
      size_t next = file.size();
      for (; g + anchor <= last; ++g)
        if ((next = place(g, 0)) != file.size()) break;
      if (next == file.size()) {
        if (last == got.size()) break;
        r.fault = "no new loop of the file after recorded sample " + std::to_string(at - from);
        return r;
      }
      end = std::min(got.size(), end + (g - at));
      if (next > 0) ++r.skips;
      f = next;
    }
    if (equal(g, f)) {
      ++g, ++f, ++r.compared;
      continue;
    }
    // A gap: silence first (a period left silent), then the file again.
    const size_t gap_at = g;
    while (g < end && got[g] == 0.0f) ++g;
    if (g > gap_at) ++r.silent_gaps;
    if (g + anchor > end) break;
    size_t next = place(g, f);
    if (next == file.size()) next = place(g, 0);  // looped during the gap
    if (next == file.size()) {
      r.fault = "no continuation in the file after recorded sample " + std::to_string(gap_at - from);
      return r;
    }
    if (next != f) ++r.skips;
    f = next;
  }
  return r;
}

TEST_F(jack_gui_test, a_played_file_reaches_the_server_as_samples_over_32767) {
  jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string wav = home().file("t.wav");
  {
    // Noise, so that a stretch has one place in the file.
    process sox({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "3", "whitenoise", "gain", "-3"});
    sox.start();
    ASSERT_EQ(sox.wait().exit_code, 0);
    process raw({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", home().file("t.raw")});
    raw.start();
    raw.wait();
  }
  const auto in = samples_of(read_file(home().file("t.raw")));
  ASSERT_EQ(in.size(), 144000u);
  // The plain channel path (the surround matrix would scale the one source
  // by the square root of 1/2 on each port).
  auto app = start_kestrova({"-jack", "-play", "-nodither", "-playdeck.surround_matrix_off", wav}, env_for(server));
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(server.wait_for_port("kestrova:out_1")) << app.err_so_far();
  const process_result r = record(server, "kestrova:out_1", home().file("rec.f32"));
  ASSERT_TRUE(r.exited) << r.err;
  const std::string bytes = read_file(home().file("rec.f32"));
  std::vector<float> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), got.size() * 4);
  ASSERT_GT(got.size(), 48000u);
  // From the recording's middle on, 20000 samples (past the file's end the
  // play loops back to its start).
  const played_stretches p = compare_played(got, got.size() / 2, 20000, in);
  EXPECT_EQ(p.fault, "") << r.err;
  EXPECT_GE(p.compared, 18000u) << p.silent_gaps << " silent gaps, " << p.skips << " skips";
  EXPECT_LE(p.silent_gaps + p.skips, 2) << r.err;
  std::fprintf(stderr, "compared %zu, %d silent gaps, %d skips\n", p.compared, p.silent_gaps, p.skips);
  app.stop();
}

// "." doubles the speed with "keep pitch constant" on: a looped half-second
// 1 kHz tone, played to the server, stays at 1 kHz while each pass takes
// half the time. numpy finds the passes (the quiet joins between them) and
// the tone's frequency in the middle of a pass.
TEST_F(jack_gui_test, with_keep_pitch_the_speed_key_halves_the_passes_and_keeps_1_khz) {
  constexpr int rate = 48000;
  jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string wav = home().file("tone.wav");
  process sox({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", wav, "synth", "0.5", "sine", "1000",
               "gain", "-3"});
  sox.start();
  ASSERT_EQ(sox.wait().exit_code, 0);
  auto app = start_kestrova({"-jack", "-play", "-nodither", "-playdeck.surround_matrix_off",
                             "-playdeck.keep_pitch_constant", wav},
                            env_for(server));
  ASSERT_TRUE(app.started());
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:out_1", "system:playback_1"); }))
      << server.lsp({"-c"}) << app.err_so_far();
  // Median samples between the starts of quiet joins (16 samples and more
  // under 0.01: a 0.7 tone at 1 kHz crosses zero in one), and the tone's
  // peak frequency, Hann window, in the longest stretch between two joins
  // less 2048 samples at each end.
  const char* script =
      "import sys, numpy as np\n"
      "x=np.fromfile(sys.argv[1],'<f4'); r=float(sys.argv[2])\n"
      "q=np.concatenate(([0],(np.abs(x)<0.01).astype(int),[0])); d=np.diff(q)\n"
      "s=np.flatnonzero(d==1); e=np.flatnonzero(d==-1); j=s[(e-s)>=16]\n"
      "p=np.diff(j); p=p[p>r/8]\n"
      "k=np.argmax(np.diff(j)); y=x[j[k]+2048:j[k+1]-2048]\n"
      "f=np.abs(np.fft.rfft(y*np.hanning(len(y)),8*len(y)))\n"
      "print(np.median(p) if len(p) else 0, np.argmax(f)*r/(8*len(y)) if len(y)>1024 else 0)\n";
  auto measure = [&](const std::string& name, double& pass, double& hz) {
    const std::string raw = home().file(name);
    const process_result rec = record(server, "kestrova:out_1", raw);
    ASSERT_TRUE(rec.exited) << rec.err;
    const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(rate)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.out);
    ASSERT_TRUE(in >> pass >> hz) << r.out;
  };
  double pass1 = 0, hz1 = 0, pass2 = 0, hz2 = 0;
  measure("normal.f32", pass1, hz1);
  // A pass: the half second, the padding of its last block and the blocks
  // that flush the play path (as on standard output, up to six blocks).
  EXPECT_GE(pass1, rate / 2);
  EXPECT_LE(pass1, rate / 2 + 6 * 1024);
  EXPECT_NEAR(hz1, 1000.0, rate / 2048.0);
  ASSERT_TRUE(key(display(), main, "period"));
  // The key lands within the next recording's first pass or before: the
  // median is of the passes after it. Half the frames, with the same
  // allowance for padding and flushing (the two ranges do not meet).
  measure("fast.f32", pass2, hz2);
  EXPECT_GE(pass2, rate / 4 - 1024);
  EXPECT_LE(pass2, rate / 4 + 6 * 1024);
  // The pitch scale moves whole spectrum bins: within a bin's width.
  EXPECT_NEAR(hz2, 1000.0, rate / 2048.0);
  std::fprintf(stderr, "passes %.0f -> %.0f samples, %.1f -> %.1f Hz\n", pass1, pass2, hz1, hz2);
  app.stop();
}

TEST_F(jack_gui_test, a_restarted_server_is_reconnected) {
  jack_options options;
  auto server = std::make_unique<jack_server>(options);
  ASSERT_TRUE(server->ok()) << server->error();
  options.name = server->name();
  auto app = start_kestrova({"-jack", "-debug"}, env_for(*server));
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(server->wait_for_port("kestrova:in_1")) << app.err_so_far();
  // The ports show before the client is active; only an active client hears
  // of the shutdown (a server gone before then is an activation error). It
  // links its input to the capture ports once active.
  ASSERT_TRUE(wait_until([&] { return server->connected("kestrova:in_1", "system:capture_1"); }))
      << server->lsp({"-c"}) << app.err_so_far();
  server->stop();
  ASSERT_TRUE(app.wait_for_err("JACK shutdown.")) << app.err_so_far();
  server = std::make_unique<jack_server>(options);
  ASSERT_TRUE(server->ok()) << server->error();
  EXPECT_TRUE(server->wait_for_port("kestrova:in_1")) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

TEST_F(jack_gui_test, without_a_server_the_client_keeps_trying) {
  env_changes env;
  env.put("JACK_DEFAULT_SERVER", "kestrova_no_such_server").put("JACK_NO_START_SERVER", "1");
  auto app = start_kestrova({"-jack", "-debug"}, env);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_until([&] {
    const std::string e = app.err_so_far();
    const size_t first = e.find("JACK server connect error.");
    return first != std::string::npos && e.find("JACK server connect error.", first + 1) != std::string::npos;
  })) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

}  // namespace

namespace {

// A ramp, file sample i of value i - n/2, played at 44.1 kHz to a server at
// `rate` while the user changes the play: the recording read back as the
// file index each output sample stands for.
// Recorded from the server in real time: run alone, since the load of
// other tests makes the server run late.
class jack_change_serial_gui_test : public jack_gui_test {
 protected:
  // Writes the ramp as a 16-bit mono WAVE at 44.1 kHz.
  std::string ramp_file(int n) {
    const std::string path = home().file("ramp.wav");
    const auto r = run_process({"/usr/bin/python3", "-c",
                                "import sys, wave, numpy as np\n"
                                "n=int(sys.argv[2]); w=wave.open(sys.argv[1],'wb'); w.setnchannels(1)\n"
                                "w.setsampwidth(2); w.setframerate(44100)\n"
                                "w.writeframes((np.arange(n)-n//2).astype('<i2').tobytes()); w.close()\n",
                                path, std::to_string(n)});
    return r.exit_code == 0 ? path : std::string();
  }
  // Records kestrova:out_1 for `seconds` into a raw float file, sending
  // `keys` to the main window once half a second is recorded. The
  // recorder's buffer holds the whole recording.
  bool record_with_keys(const jack_server& server, Window main, const std::vector<std::string>& keys,
                        const std::string& raw, int seconds = 2) {
    const std::string rec = home().file("change.wav");
    std::remove(rec.c_str());
    process_options o;
    o.env = env_for(server);
    o.working_directory = home().path();
    process recorder({"jack_rec", "-f", rec, "-b", "32", "-B", "262144", "-d", std::to_string(seconds), "kestrova:out_1"}, o);
    if (!recorder.start()) return false;
    // jack_rec writes as it records: a quarter of a second in the file.
    const bool recording = wait_until([&] {
      std::ifstream in(rec, std::ios::binary | std::ios::ate);
      return in && in.tellg() > 48000;
    });
    for (const auto& k : keys) EXPECT_TRUE(key(display(), main, k));
    const process_result r = recorder.wait(20s);
    // An overrun leaves the recorder's file out of step from there on.
    if (!recording || !r.exited || r.err.find("overruns") != std::string::npos) return false;
    process to_float({"sox", rec, "-t", "raw", "-e", "floating-point", "-b", "32", raw});
    to_float.start();
    return to_float.wait().exit_code == 0;
  }
  // Every place where the file index leaves its line, away from the file's
  // ends (by more than the 300 samples either side read for the largest
  // step, at the faster pace, and the damping around a loop's join) and the
  // silence of the loop's joins: "before after largest_step
  // slope_before slope_after" per line, after being where the new line
  // stands the sample after before (the damped samples between skipped).
  // Whole periods missing or repeated in a line going on as before are the
  // recording's under load (jack_rec drops a period when its disk thread
  // falls behind; a period the server found late holds the last one). The resampler's gain (about 0.9) is measured on
  // the longest straight stretch.
  std::vector<std::vector<double>> changes(const std::string& raw, int n, double ratio) {
    const char* script =
        "import sys, numpy as np\n"
        "y=np.fromfile(sys.argv[1],'<f4').astype(float)*32767; n=int(sys.argv[2]); r=float(sys.argv[3])\n"
        "d=np.diff(y); ok=(np.abs(d)>0.45*r)&(np.abs(d)<1.35*r)\n"
        "best=cur=bs=0\n"
        "for i,v in enumerate(ok):\n"
        "  cur=cur+1 if v else 0\n"
        "  if cur>best: best,bs=cur,i-cur+1\n"
        "g=1.0\n"
        "if r!=1: t=np.arange(bs+50,bs+best-50); g=abs(np.polyfit(t,y[t],1)[0])/r\n"
        "x=y/g+n//2; d=np.diff(x); bad=np.flatnonzero(np.abs(np.abs(d)-r)>1.5); i=0\n"
        "while i<len(bad):\n"
        "  k=bad[i]; j=i\n"
        "  while j+1<len(bad) and bad[j+1]-bad[j]<64: j+=1\n"
        "  e=bad[j]+1; i=j+1\n"
        "  if k<300 or e+300>len(d): continue\n"
        "  s0=np.median(d[k-200:k]); s1=np.median(d[e+1:e+200]); a=x[e]-s1*(e-k-1); m=round((a-x[k])/(1024*s0)) if abs(s0)>0.1 else 0\n"
        "  if min(x[k],x[e],n-x[k],n-x[e])<300*max(abs(s0),abs(s1),1.0)+600: continue\n"
        "  if np.count_nonzero(y[k:e+2]==0)>=20: continue\n"
        "  if m!=0 and abs(s1-s0)<0.05 and abs(a-x[k]-m*1024*s0)<3: continue\n"
        "  print(x[k],a,np.max(np.abs(d[k-300:e+300])),s0,s1)\n";
    const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(n), std::to_string(ratio)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::vector<double>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::vector<double> v(5);
      if (l >> v[0] >> v[1] >> v[2] >> v[3] >> v[4]) out.push_back(v);
    }
    return out;
  }
  // Plays the ramp to a server at `rate`, sends `keys` while recording (up
  // to five tries: a key that lands on a loop's join, or a recording the
  // server ran late in, is tried again) and returns the change found.
  std::vector<double> change_after(int rate, const std::vector<std::string>& keys, double ratio) {
    jack_options options;
    options.rate = rate;
    options.realtime = true;
    jack_server server(options);
    EXPECT_TRUE(server.ok()) << server.error();
    if (!server.ok()) return {};
    constexpr int n = 60000;
    const std::string wav = ramp_file(n);
    EXPECT_FALSE(wav.empty());
    auto app = start_kestrova({"-jack", "-play", "-nodither", "-playdeck.surround_matrix_off", wav}, env_for(server));
    const Window main = wait_for_main_window();
    EXPECT_NE(main, 0u) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return server.connected("kestrova:out_1", "system:playback_1"); }))
        << server.lsp({"-c"}) << app.err_so_far();
    std::vector<double> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) {
      const std::string raw = home().file("change" + std::to_string(attempt) + ".f32");
      const int xruns = server.xruns();
      const bool recorded = record_with_keys(server, main, keys, raw);
      // A "." tried again starts from the same pace: "," takes it back as
      // soon as the recording is over, long before the next one starts.
      if (keys[0] == "period") EXPECT_TRUE(key(display(), main, "comma"));
      if (!recorded) continue;
      // A period the server ran late is not what the program rendered: the
      // recording no longer tells where play was.
      if (server.xruns() != xruns) {
        std::fprintf(stderr, "attempt %d: the server reported an xrun\n", attempt);
        continue;
      }
      const auto all = changes(raw, n, ratio);
      if (all.size() == 1) found = all[0];
      std::string seen;
      for (const auto& c : all) seen += std::to_string(c[0]) + " -> " + std::to_string(c[1]) + "\n";
      EXPECT_LE(all.size(), 1u) << "more than one change in the recording:\n" << seen;
    }
    app.stop();
    return found;
  }
};

// "/" while playing: the reverse starts at the last sample played (one
// sample may come twice), not a block or so later; the click damping makes
// the turn's first samples rise from 0, so the largest step is the level
// there, nothing more. Once on a 48 kHz server (resampling), once at 44.1.
TEST_F(jack_change_serial_gui_test, reversing_goes_on_from_the_sample_last_played) {
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    const double ratio = 44100.0 / rate;
    const auto c = change_after(rate, {"slash"}, ratio);
    ASSERT_EQ(c.size(), 5u);
    std::fprintf(stderr, "%d Hz: index %.1f -> %.1f, largest step %.1f\n", rate, c[0], c[1], c[2]);
    EXPECT_NEAR(c[1], c[0], 4.0);
    // A turn: the index ran one way, then the other.
    EXPECT_LT(c[3] * c[4], 0.0);
    EXPECT_LE(c[2], std::abs(c[0] - 30000.0) + 3.0);
  }
}

// "." while already resampling (44.1 kHz on 48 kHz): the next block goes on
// from the sample the last one ended with, at twice the pace, through the
// same resampler history: no jump, no ringing. The longer filter of the new
// speed looks back a few samples further (half its extra taps).
TEST_F(jack_change_serial_gui_test, a_speed_change_while_resampling_keeps_the_ramp_going) {
  const auto c = change_after(48000, {"period"}, 44100.0 / 48000.0);
  ASSERT_EQ(c.size(), 5u);
  std::fprintf(stderr, "index %.1f -> %.1f, largest step %.1f, pace %.3f -> %.3f\n", c[0], c[1], c[2], c[3], c[4]);
  EXPECT_NEAR(c[1], c[0], 16.0);
  EXPECT_LT(c[2], 16.0);
  EXPECT_NEAR(c[4], 2.0 * c[3], 0.05);
}

// A file shorter than the blocks played ahead, looped, turned to reverse
// and back: each turn lands at the range's edge, and play goes on with the
// range's first samples at once: no period of silence.
TEST_F(jack_change_serial_gui_test, turning_at_the_range_edge_leaves_no_silent_period) {
  jack_options options;
  options.realtime = true;
  jack_server server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string wav = ramp_file(800);
  ASSERT_FALSE(wav.empty());
  auto app = start_kestrova({"-jack", "-play", "-nodither", "-playdeck.surround_matrix_off", wav}, env_for(server));
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:out_1", "system:playback_1"); }))
      << server.lsp({"-c"}) << app.err_so_far();
  const std::string raw = home().file("edge.f32");
  // A period the server ran late is silence in the recording, and an
  // overrun puts the recorder's file out of step: such a recording is made
  // again.
  bool clean = false;
  for (int attempt = 0; attempt < 5 && !clean; ++attempt) {
    const int xruns = server.xruns();
    clean = record_with_keys(server, main, {"slash", "slash", "slash", "slash"}, raw) && server.xruns() == xruns;
  }
  ASSERT_TRUE(clean) << "the server ran late or the recorder overran in every recording";
  const std::string bytes = read_file(raw);
  std::vector<float> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), got.size() * 4);
  ASSERT_GT(got.size(), 48000u);
  // A pass: 800 samples, the padding of its block and the damped end; the
  // exact zeros between passes stay well below a period of 1024.
  size_t run = 0, longest = 0;
  for (float v : got) {
    run = v == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::fprintf(stderr, "longest silence %zu samples\n", longest);
  EXPECT_LT(longest, 512u);
  app.stop();
}

}  // namespace
