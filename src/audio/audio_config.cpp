#include "audio/audio_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/oss_devices.h"
#include "core/applied_options.h"
#include "core/input_channels.h"
#include "dsp/filters.h"
#include "engine/input_readers.h"
#include "engine/channel_decimators.h"
#include "engine/stream_settings.h"

int input_rates_restarted = 0;
int output_rates_restarted = 0;

void set_decimate_gain_db(float db) {
  input_config.decimate_gain_db = db;
  input_config.decimate_gain_on = db > 0.0f;
  input_config.decimate_gain = db > 0.0f ? std::pow(10.0f, db / 20.0f) : 1.0f;
}

// Channel 0's tables are chosen and every other channel takes the same ones;
// the filter histories stay, so a channel change does not restart the
// decimators.
void rebuild_decimation_filters() {
  if (input_config.decimate_by > 1) set_downmix(input_config.downmix);
  decimation_stages& first = channel_decimators[0];
  for (int l = 0; l < decimation_level_count; ++l) {
    select_decimation_fir(first.first[l], 1 << (l + 1));
    copy_fir_table(first.first[l], first.second[l]);
  }
  for (int c = 1; c < input_channel_max; ++c)
    for (int l = 0; l < decimation_level_count; ++l) {
      copy_fir_table(first.first[l], channel_decimators[c].first[l]);
      copy_fir_table(first.first[l], channel_decimators[c].second[l]);
    }
}

downmix_range downmix_limits(int decimate_by, int quadrature) {
  const int dec = std::clamp(decimate_by, 1, 8192);
  const int a = 8192 / dec;
  const int most = std::max(8192 - a, 1);
  return {quadrature ? -most : 0, most, std::max(128 / dec, 1), std::max(std::min(quadrature ? a : a / 2, most), 1)};
}

void set_downmix(int value) {
  value = std::clamp(value, -8192, 8192);
  // The mixers have no table before the decimators were first prepared.
  if (channel_down_mixers[0].n == 0) reset_channel_decimators();
  input_config.down_mixer_on = value != 0 ? 1 : 0;
  input_config.downmix = value;
  set_down_mixer_steps(value, input_config.decimate_by, options_applied.quadrature_on != 0 ? 1 : 0);
}

int set_fade_rate(float rate) {
  // A rate of 0 (a file rate set to 0) would give NaN gains: keep the steps.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
  const float pi = std::numbers::pi_v<float>;
  output_settings.fade_in_step =
      output_settings.fade_in_ms > 0 ? 1000.0f * pi / rate / static_cast<float>(output_settings.fade_in_ms) : pi;
  output_settings.fade_out_step =
      output_settings.fade_out_ms > 0 ? 1000.0f * pi / rate / static_cast<float>(output_settings.fade_out_ms) : pi;
  return 1;
}

void reset_audio_config() {
  input_config = input_settings{};
  output_settings = output_settings_record{};
  stdin_stream = stdin_stream_record{};
  stdout_stream = stdout_stream_record{};
  input_rates_restarted = 0;
  output_rates_restarted = 0;
}

namespace {

// The standard output rates (Hz), lowest first.
constexpr int standard_rates[16] = {4000,  5510,  8000,  11025, 12000, 16000,  22050,  24000,
                                    32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};

// The slot (0..15) of the rate to play a file of `rate` Hz from 16 offered
// rates (-1: not offered): the nearest, the midpoint between two offered
// neighbours deciding; the lowest offered when all are above.
int choose_rate_slot(const int* rates, int rate) {
  int kept = -1;
  for (int k = 0; k < 16; ++k) {
    if (rates[k] < 0) continue;
    if (rates[k] <= rate) {
      kept = k;
      continue;
    }
    if (kept < 0) return k;
    const int midpoint = (rates[k] + rates[kept]) / 2;
    return rate > midpoint ? k : kept;
  }
  return kept;
}

}  // namespace

// The card of the first enabled play device (device 0 when none is) offers
// the rates its record side probed; only a card that probed none falls
// back on the common rates from 8000 to 44100 Hz.
void choose_play_rate(double rate) {
  const int wanted = static_cast<int>(std::lrint(rate));
  int play = 0;
  for (int i = 0; i < play_device_count; ++i)
    if (play_devices[i].enabled) {
      play = i;
      break;
    }
  const int record = std::max(record_device_of_play_device(play), 0);
  int offered[16];
  bool any = false;
  if (record < record_device_count) {
    refresh_record_caps(record);
    for (int k = 0; k < 16; ++k) {
      offered[k] = record_devices[record].rates[k] > 0 ? standard_rates[k] : -1;
      any = any || offered[k] > 0;
    }
  }
  if (!any)
    for (int k = 0; k < 16; ++k) offered[k] = standard_rates[k] >= 8000 && standard_rates[k] <= 44100 ? standard_rates[k] : -1;
  const int slot = choose_rate_slot(offered, wanted);
  if (slot >= 0) {
    output_settings.output_sample_rate = standard_rates[slot];
    output_settings.output_rate_index = slot + 1;
  }
}
