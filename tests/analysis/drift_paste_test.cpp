// The paste searches on synthetic slice arrays: the brute-force search
// against numpy doing the same integration, every search finding a drifting
// tone, the folding tree's exact sums, Stop, memory failures and the small
// helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/drift_integrator.h"
#include "analysis/drift_paste.h"
#include "core/error_dialog.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "support/temp_dir.h"

namespace {

struct search_target {
  std::vector<float> sum, best;
  average_accumulator acc;
  explicit search_target(int bins) : sum(bins, 0.0f), best(bins, 0.0f) {
    init_accumulator(acc, sum.data(), nullptr, best.data());
  }
};

// Uniform noise in [0, 1) from a fixed generator, plus a tone of `power` at
// bin rint(b0 + rate x s) of slice s.
std::vector<float> drifting_tone(int S, int B, double b0, double rate, float power, float noise = 1.0f) {
  std::vector<float> x(static_cast<std::size_t>(S) * B);
  uint32_t seed = 12345;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = noise * static_cast<float>(seed >> 8) / 16777216.0f;
  }
  for (int s = 0; s < S; ++s) {
    const long bin = std::lrint(b0 + rate * s);
    if (bin >= 0 && bin < B) x[static_cast<std::size_t>(s) * B + bin] += power;
  }
  return x;
}

int strongest(const std::vector<float>& v) {
  int k = 0;
  for (int i = 1; i < static_cast<int>(v.size()); ++i)
    if (v[i] > v[k]) k = i;
  return k;
}

paste_search_params params(int algorithm, int quality = 1, float limiter = 1.0f) {
  paste_search_params p;
  p.algorithm = algorithm;
  p.quality = quality;
  p.limiter = limiter;
  p.max_drift_rate = limiter;  // rates come out in bins per slice
  return p;
}

struct error_log {
  std::vector<std::string> texts;
  static void hook(const char* text, void* data) { static_cast<error_log*>(data)->texts.emplace_back(text); }
};

std::string run_python(const std::string& program) {
  const std::string command = "/usr/bin/python3 -c '" + program + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char b[4096];
  std::size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  return out;
}

struct paste : ::testing::Test {
  void SetUp() override { vector_ops_init(); }
  void TearDown() override {
    engine_hooks = engine_hooks_record{};
    drift_allocator = nullptr;
    set_error_hook(nullptr, nullptr);
  }
};

TEST_F(paste, helpers) {
  const struct {
    long long n;
    int k;
  } logs[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1024, 10}, {1025, 11}};
  for (const auto& c : logs) EXPECT_EQ(ceil_log2(c.n), c.k) << c.n;
  EXPECT_EQ(paste_quality_step(1), 1.0f);
  EXPECT_EQ(paste_quality_step(10), 2.0f / 1024.0f);
  const float row[3] = {1, 2, 3};
  float out[6];
  replicate_bins(row, 3, 2, out);
  EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{1, 1, 2, 2, 3, 3}));
  // S = 100, limiter 1, quality 1: the brute-force grid.
  const drift_steps st = drift_step_count(paste_quality_step(1), 100, 2.0f);
  EXPECT_EQ(st.paths(), 201);
  EXPECT_EQ(st.step, 2.0f / 200.0f - 0.0000001f);
  int rates = 0;
  for (float m = -1.0f; m <= 1.0f; m += st.step) ++rates;
  EXPECT_EQ(rates, 201);
  char text[200];
  paste_out_of_memory_text(3u << 20, text, sizeof text);
  EXPECT_STREQ(text, "\ntried to allocate 3 MB.\n\nThe auto drift average paste operation has been halted.");
}

// The brute-force search against numpy integrating every rate with the same
// single-precision rounding rule, and its rates on the documented grid.
TEST_F(paste, brute_force_matches_numpy) {
  if (run_python("import numpy").find("Error") != std::string::npos) GTEST_SKIP() << "python3-numpy missing";
  const int S = 100, B = 64;
  const std::vector<float> x = drifting_tone(S, B, 20.0, 0.3, 40.0f);
  testkit::temp_dir dir("drift-paste");
  const std::string path = dir.file("slices.f32");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(x.data(), 4, x.size(), f);
  std::fclose(f);
  search_target t(B);
  ASSERT_EQ(paste_search(x.data(), B, S, t.acc, params(paste_brute_force)), 1);
  EXPECT_EQ(t.acc.count, static_cast<uint32_t>(S));
  EXPECT_EQ(t.acc.equalized, 1);
  const std::string out = run_python(
      "import numpy as np\n"
      "S, B = 100, 64\n"
      "x = np.fromfile(\"" + path + "\", dtype=np.float32).reshape(S, B)\n"
      "f = np.float32\n"
      "step = f(f(2.0) / f(200.0) - f(0.0000001))\n"
      "best = np.zeros(B, np.float32); rate = np.zeros(B, np.float32)\n"
      "m = f(-1.0)\n"
      "while m <= f(1.0):\n"
      "  acc = np.zeros(B, np.float32); rot = 0; frac = f(0)\n"
      "  for s in range(S):\n"
      "    h = f(m + frac)\n"
      "    if m > 0 and h > f(0.5):\n"
      "      h = f(h - f(1)); rot = (rot - 1) % B; acc[rot] = 0\n"
      "    elif m <= 0 and h < f(-0.5):\n"
      "      acc[rot] = 0; rot = (rot + 1) % B; h = f(h + f(1))\n"
      "    frac = h\n"
      "    acc = acc + np.roll(x[s], rot)\n"
      "  nat = np.roll(acc, -rot)\n"
      "  take = best <= nat\n"
      "  best[take] = nat[take]; rate[take] = m\n"
      "  m = f(m + step)\n"
      "for i in range(B): print(repr(float(best[i])), repr(float(rate[i])))\n");
  std::vector<double> want_sum, want_rate;
  for (const char* p = out.c_str(); *p;) {
    char* e = nullptr;
    const double a = std::strtod(p, &e);
    if (e == p) break;
    const double b = std::strtod(e, &e);
    want_sum.push_back(a);
    want_rate.push_back(b);
    p = e;
  }
  ASSERT_EQ(want_sum.size(), static_cast<std::size_t>(B)) << out;
  for (int i = 0; i < B; ++i) {
    EXPECT_NEAR(t.sum[i], want_sum[i], 1e-5 * std::fabs(want_sum[i])) << i;
    EXPECT_FLOAT_EQ(t.best[i], static_cast<float>(want_rate[i])) << i;
  }
  // The tone: the strongest bin's rate is its drift to within one step.
  EXPECT_NEAR(t.best[strongest(t.sum)], 0.3, 0.0100001);
}

// Every search finds a drifting tone's rate, both signs, within one step of
// its own grid, and leaves the count and the equalized mark.
TEST_F(paste, every_search_finds_the_drift) {
  const int S = 128, B = 96;
  const struct {
    int algorithm;
    double rate;
    double step;  // grid spacing of that search, bins per slice
  } cases[] = {
      {paste_brute_force, 0.25, 2.0 / 256}, {paste_brute_force, -0.4, 2.0 / 256},
      {paste_running_sum, 0.25, 1.0 / 128}, {paste_running_sum, -0.4, 1.0 / 128},
      {paste_folding, 0.25, 1.0 / 127},     {paste_folding, -0.4, 1.0 / 127},
      {paste_double_stuff, 0.25, 0.5 / 127}, {paste_double_stuff, -0.4, 0.5 / 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(paste_algorithm_names[c.algorithm]) + " " + std::to_string(c.rate));
    const std::vector<float> x = drifting_tone(S, B, c.rate > 0 ? 10.0 : 80.0, c.rate, 30.0f);
    search_target t(B);
    ASSERT_EQ(paste_search(x.data(), B, S, t.acc, params(c.algorithm)), 1);
    EXPECT_EQ(t.acc.count, static_cast<uint32_t>(S));
    EXPECT_EQ(t.acc.equalized, 1);
    const int k = strongest(t.sum);
    EXPECT_GT(t.sum[k], 0.6f * S * 30.0f);  // noise alone sums to about S / 2
    EXPECT_NEAR(t.best[k], c.rate, c.step + 1e-6);
  }
}

// Every search leaves each path's sum at the bin where the path ends, as a
// search over every straight path does: on a chirp rising or falling, the
// strongest bin is the chirp's last bin and its rate the chirp's, for all four.
TEST_F(paste, every_search_reads_paths_at_their_end) {
  const int S = 128, B = 96;
  const struct {
    double start, rate;
  } chirps[] = {{10.0, 0.25}, {80.0, -0.4}};
  for (const auto& c : chirps) {
    const std::vector<float> x = drifting_tone(S, B, c.start, c.rate, 30.0f);
    testkit::temp_dir dir("drift-paste");
    const std::string path = dir.file("slices.f32");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(x.data(), 4, x.size(), f);
    std::fclose(f);
    // Every straight path through the slices, by the bin it ends at.
    const std::string out = run_python(
        "import numpy as np\n"
        "S, B = 128, 96\n"
        "x = np.fromfile(\"" + path + "\", dtype=np.float32).reshape(S, B).astype(float)\n"
        "best, end, rate = -1.0, 0, 0.0\n"
        "s = np.arange(S)\n"
        "rows = np.broadcast_to(s, (B, S))\n"
        "for m in np.linspace(-1, 1, 2001):\n"
        "  b = np.arange(B)[:, None] - np.rint(m * (S - 1 - s)).astype(int)[None, :]\n"
        "  v = np.where((b >= 0) & (b < B), x[rows, np.clip(b, 0, B - 1)], 0.0).sum(axis=1)\n"
        "  j = int(np.argmax(v))\n"
        "  if v[j] > best: best, end, rate = v[j], j, m\n"
        "print(end, rate, best)\n");
    int want_end = -1;
    double want_rate = 0, want_sum = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %lf %lf", &want_end, &want_rate, &want_sum), 3) << out;
    ASSERT_EQ(want_end, static_cast<int>(std::lrint(c.start + c.rate * (S - 1)))) << out;
    for (int algorithm = 0; algorithm < paste_algorithm_count; ++algorithm) {
      SCOPED_TRACE(std::string(paste_algorithm_names[algorithm]) + " " + std::to_string(c.rate));
      search_target t(B);
      ASSERT_EQ(paste_search(x.data(), B, S, t.acc, params(algorithm)), 1);
      const int k = strongest(t.sum);
      EXPECT_NEAR(k, want_end, 1);
      EXPECT_NEAR(t.best[k], want_rate, 2.0 / 127 + 1e-6);
      // Each search rounds its paths its own way, stepping off the tone's
      // rounded bins for a few slices at most; no path sums more than the best.
      EXPECT_GT(t.sum[k], 0.7 * want_sum);
      EXPECT_LT(t.sum[k], 1.01 * want_sum);
    }
  }
}

// A tone moving one (oversampled) bin per slice lies on the tree's last path:
// its sum is exactly S x its power, whether S fills the tree or not.
TEST_F(paste, folding_path_sums_exactly) {
  const struct {
    int algorithm, S;
    double rate, want_rate;
  } cases[] = {{paste_folding, 64, 1.0, 1.0},      {paste_folding, 50, 1.0, 1.0},
               {paste_folding, 64, -1.0, -1.0},    {paste_folding, 33, 0.0, 0.0},
               {paste_double_stuff, 64, 0.5, 0.5}, {paste_double_stuff, 40, -0.5, -0.5}};
  const int B = 128;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(paste_algorithm_names[c.algorithm]) + " S=" + std::to_string(c.S) + " " +
                 std::to_string(c.rate));
    // Whole-bin steps (half-bin steps keep the bin for two slices).
    std::vector<float> x(static_cast<std::size_t>(c.S) * B, 0.0f);
    for (int s = 0; s < c.S; ++s) x[static_cast<std::size_t>(s) * B + 64 + static_cast<int>(std::floor(c.rate * s))] = 4.0f;
    search_target t(B);
    ASSERT_EQ(paste_search(x.data(), B, c.S, t.acc, params(c.algorithm)), 1);
    const int k = strongest(t.sum);
    EXPECT_EQ(t.sum[k], 4.0f * c.S);
    EXPECT_NEAR(t.best[k], c.want_rate, 1e-6);
  }
}

// The tree stage by stage, in two whole buffers, as plainly as it can be
// written: the search's depth-first order must give the same sums and rates
// bit for bit, with and without padding, oversampled, both directions.
void folding_stage_by_stage(const std::vector<float>& x, int B, int S, int k, std::vector<float>& sum,
                            std::vector<float>& rate) {
  const int n = 1 << ceil_log2(S), c = B * k;
  std::vector<float> buf[2] = {std::vector<float>(static_cast<std::size_t>(n) * c),
                               std::vector<float>(static_cast<std::size_t>(n) * c)};
  sum.assign(B, -1.0f);
  rate.assign(B, 0.0f);
  const float d = 1.0f / (static_cast<float>(k) * static_cast<float>(n - 1));
  for (int up = 1; up >= 0; --up) {
    std::fill(buf[0].begin(), buf[0].end(), 0.0f);
    std::fill(buf[1].begin(), buf[1].end(), 0.0f);
    for (int s = 0; s < S; ++s)
      replicate_bins(x.data() + static_cast<std::size_t>(s) * B, B, k, buf[0].data() + static_cast<std::size_t>(n - S + s) * c);
    int in = 0;
    for (int o = n; o >= 2; o /= 2, in ^= 1) {
      for (int g0 = 0; g0 < n; g0 += o)
        for (int j = 0; j < o / 2; ++j) {
          const float* e = buf[in].data() + static_cast<std::size_t>(g0 + 2 * j) * c;
          const float* l = e + c;
          float* plain = buf[in ^ 1].data() + static_cast<std::size_t>(g0 + j) * c;
          float* moved = buf[in ^ 1].data() + static_cast<std::size_t>(g0 + o / 2 + j) * c;
          const int a = o / 2 - 1 - j;
          for (int i = 0; i < c; ++i) {
            plain[i] = e[i] + l[i];
            // up: earlier moved up a + 1, later a; down: later down a, earlier a + 1.
            const int ie = up ? i - a - 1 : i + a + 1, il = up ? i - a : i + a;
            const float ev = ie >= 0 && ie < c ? e[ie] : 0.0f, lv = il >= 0 && il < c ? l[il] : 0.0f;
            moved[i] = up ? ev + lv : lv + ev;
          }
        }
    }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < B; ++i) {
        float v = buf[in][static_cast<std::size_t>(j) * c + i * k];
        for (int q = 1; q < k; ++q) v = std::max(v, buf[in][static_cast<std::size_t>(j) * c + i * k + q]);
        if (v > sum[i]) {
          sum[i] = v;
          rate[i] = (up ? 1.0f : -1.0f) * static_cast<float>(j) * d;
        }
      }
  }
}

TEST_F(paste, folding_matches_the_tree_stage_by_stage) {
  const int B = 40;
  const struct {
    int algorithm, S;
  } cases[] = {{paste_folding, 2},      {paste_folding, 3},       {paste_folding, 64},
               {paste_folding, 45},     {paste_folding, 37},      {paste_double_stuff, 33},
               {paste_double_stuff, 8}, {paste_double_stuff, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(paste_algorithm_names[c.algorithm]) + " S=" + std::to_string(c.S));
    const std::vector<float> x = drifting_tone(c.S, B, 12.0, 0.37, 9.0f);
    search_target t(B);
    ASSERT_EQ(paste_search(x.data(), B, c.S, t.acc, params(c.algorithm)), 1);
    std::vector<float> sum, rate;
    folding_stage_by_stage(x, B, c.S, c.algorithm == paste_folding ? 1 : 2, sum, rate);
    for (int i = 0; i < B; ++i) {
      EXPECT_EQ(t.sum[i], sum[i]) << i;
      EXPECT_EQ(t.best[i], rate[i]) << i;
    }
  }
}

// Stop keeps what was found: the brute force after its first update, the
// tree after its first direction (the rising tone is already found).
TEST_F(paste, stop_keeps_the_best_so_far) {
  const int S = 64, B = 96;
  const std::vector<float> x = drifting_tone(S, B, 10.0, 0.5, 30.0f);
  static int updates_left;
  // The tree looks at Stop after each eighth of a direction and at its end.
  constexpr int tree_direction_updates = 9;
  engine_hooks.progress_set_total = [](long long t, int share) {
    return std::max(1LL, share > 0 && share < 100 ? t / share : t / 100);
  };
  engine_hooks.progress_update = [](long long) { return --updates_left > 0 ? 1 : 0; };
  const struct {
    int algorithm, updates;
  } cases[] = {{paste_brute_force, 1}, {paste_running_sum, 1}, {paste_folding, tree_direction_updates + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(paste_algorithm_names[c.algorithm]);
    updates_left = c.updates;
    paste_search_params p = params(c.algorithm);
    p.progress = 1;
    search_target t(B);
    EXPECT_EQ(paste_search(x.data(), B, S, t.acc, p), 0);
    EXPECT_EQ(t.acc.count, static_cast<uint32_t>(S));
    for (float v : t.sum) EXPECT_GE(v, 0.0f);
    EXPECT_GT(t.sum[strongest(t.sum)], 0.0f);
  }
  // The tree stopped after its first direction found the rising tone.
  updates_left = tree_direction_updates + 1;
  paste_search_params p = params(paste_folding);
  p.progress = 1;
  search_target t(B);
  paste_search(x.data(), B, S, t.acc, p);
  EXPECT_NEAR(t.best[strongest(t.sum)], 0.5, 1.0 / 63 + 1e-6);
}

// Fewer than two slices: no search; one slice is kept with drift 0. Out of
// memory: the dialog with the bytes asked for, the target left reset.
TEST_F(paste, no_slices_and_no_memory) {
  const int B = 16;
  const std::vector<float> one = drifting_tone(1, B, 3.0, 0.0, 5.0f);
  for (int algorithm = 0; algorithm < paste_algorithm_count; ++algorithm) {
    search_target t(B);
    EXPECT_EQ(paste_search(one.data(), B, 1, t.acc, params(algorithm)), 2);
    EXPECT_EQ(t.sum, std::vector<float>(one.begin(), one.end()));
    EXPECT_EQ(t.best, std::vector<float>(B, 0.0f));
    EXPECT_EQ(t.acc.count, 1u);
    search_target empty(B);
    EXPECT_EQ(paste_search(one.data(), B, 0, empty.acc, params(algorithm)), 2);
    EXPECT_EQ(empty.acc.count, 0u);
  }
  error_log log;
  set_error_hook(error_log::hook, &log);
  drift_allocator = [](std::size_t) -> void* { return nullptr; };
  const int S = 1000, big = 1024;
  const std::vector<float> x(static_cast<std::size_t>(S) * big, 1.0f);
  const struct {
    int algorithm;
    const char* megabytes;
  } cases[] = {
      {paste_folding, "8"},         // 8 x 1024 x 1024 floats' bytes
      {paste_double_stuff, "16"},   // k = 2
      {paste_running_sum, "0"},     // 2 S + 3 B x 4 bytes
      {paste_brute_force, "0"},
  };
  for (const auto& c : cases) {
    log.texts.clear();
    search_target t(big);
    EXPECT_EQ(paste_search(x.data(), big, S, t.acc, params(c.algorithm)), -1);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find(std::string("out of memory ERROR \ntried to allocate ") + c.megabytes +
                                " MB.\n\nThe auto drift average paste operation has been halted."),
              std::string::npos)
        << log.texts[0];
    EXPECT_EQ(t.sum, std::vector<float>(big, 0.0f));
    EXPECT_EQ(t.acc.count, 0u);
  }
}

// Running-sum shifts reach the bin count: counters and the up sum hold them.
TEST_F(paste, running_sum_shifts_reach_the_bins) {
  const int S = 200, B = 32;
  const std::vector<float> x = drifting_tone(S, B, 0.0, 0.1, 30.0f);
  search_target t(B);
  ASSERT_EQ(paste_search(x.data(), B, S, t.acc, params(paste_running_sum, 1, 4.0f)), 1);
  EXPECT_NEAR(t.best[strongest(t.sum)], 0.1, 4.0 / 200 + 1e-6);
}

}  // namespace
