#include "audio/tone_generator.h"

#include <cmath>

#include "audio/audio_config.h"
#include "audio/tone_window_entries.h"
#include "core/state.h"

int tone_input_on = 0;
int tone_input_channel = 0;
int tone_input_idle = 0;

namespace {

struct tone_state_record {
  int on = 0;
  int desktop = -1, x = -1, y = -1;
  int wave = 0;
  double main_frequency = 72.0, lower_frequency = 20.0, upper_frequency = 90.0;
  int modulation = 0;
  int mod_wave = 1;
  double mod_frequency = 0.372;
  int depth = 90;
  int pulse_duration = 100;
  int sweep_duration = 1000;
  int positive_phase = 1, up_direction = 1, exponential = 0;
  int channel_mode = 2;
  int gain_db = -20;
};
tone_state_record tone_state;

// mHz to Hz rounded to 0.01 Hz.
double centi_hz(int millihertz) { return std::rint(millihertz / 10.0) / 100.0; }
int to_millihertz(double hz) { return static_cast<int>(std::lrint(hz * 1000.0)); }

}  // namespace

void tone_generator_init() { tone_state = tone_state_record{}; }

void tone_apply_settings(const tone_settings& v) {
  tone_state_record& t = tone_state;
  if (v[tone_f_type] >= 0 && v[tone_f_type] <= 12) t.wave = v[tone_f_type];
  if (v[tone_f_lower_frequency] >= 0) t.lower_frequency = centi_hz(v[tone_f_lower_frequency]);
  if (v[tone_f_upper_frequency] >= 0) t.upper_frequency = centi_hz(v[tone_f_upper_frequency]);
  if (t.lower_frequency >= t.upper_frequency) {
    if (t.lower_frequency >= 1.0) {
      t.upper_frequency = t.lower_frequency;
      t.lower_frequency -= 1.0;
    } else {
      t.upper_frequency = t.lower_frequency + 1.0;
    }
  }
  if (v[tone_f_main_frequency] >= 0) t.main_frequency = centi_hz(v[tone_f_main_frequency]);
  if (t.main_frequency < t.lower_frequency) t.main_frequency = t.lower_frequency;
  if (t.main_frequency > t.upper_frequency) t.main_frequency = t.upper_frequency;
  if (v[tone_m_type] >= 0 && v[tone_m_type] <= 4) t.modulation = v[tone_m_type];
  if (v[tone_m_f_type] >= 1 && v[tone_m_f_type] <= 13) t.mod_wave = v[tone_m_f_type];
  if (v[tone_m_f_frequency] >= 0) t.mod_frequency = v[tone_m_f_frequency] / 1000.0;
  if (v[tone_m_amplitude_depth] >= 0) t.depth = v[tone_m_amplitude_depth];
  t.pulse_duration = v[tone_m_pulse_duration];
  if (v[tone_m_sweep_duration] >= 0) t.sweep_duration = v[tone_m_sweep_duration];
  if (v[tone_m_positive_phase] >= 0) t.positive_phase = v[tone_m_positive_phase];
  if (v[tone_m_up_direction] >= 0) t.up_direction = v[tone_m_up_direction];
  if (v[tone_m_exponential_sweep] >= 0) t.exponential = v[tone_m_exponential_sweep];
  if (v[tone_dual_channel_mode] >= 0 && v[tone_dual_channel_mode] <= 4) t.channel_mode = v[tone_dual_channel_mode];
  if (v[tone_digital_gain_db] <= 0) t.gain_db = v[tone_digital_gain_db];
}

void tone_get_settings(tone_settings& v) {
  const tone_state_record& t = tone_state;
  v[tone_f_type] = t.wave;
  v[tone_f_main_frequency] = to_millihertz(t.main_frequency);
  v[tone_f_lower_frequency] = to_millihertz(t.lower_frequency);
  v[tone_f_upper_frequency] = to_millihertz(t.upper_frequency);
  v[tone_m_type] = t.modulation;
  v[tone_m_f_type] = t.mod_wave;
  v[tone_m_f_frequency] = to_millihertz(t.mod_frequency);
  v[tone_m_amplitude_depth] = t.depth;
  v[tone_m_pulse_duration] = t.pulse_duration;
  v[tone_m_sweep_duration] = t.sweep_duration;
  v[tone_m_positive_phase] = t.positive_phase;
  v[tone_m_up_direction] = t.up_direction;
  v[tone_m_exponential_sweep] = t.exponential;
  v[tone_output_card] = -1;  // never applied, never written
  v[tone_dual_channel_mode] = t.channel_mode;
  v[tone_digital_gain_db] = t.gain_db;
}

double tone_main_frequency() { return tone_state.main_frequency; }
double tone_lower_frequency() { return tone_state.lower_frequency; }
double tone_upper_frequency() { return tone_state.upper_frequency; }

void tone_generator_set_desktop(int desktop) { tone_state.desktop = desktop; }
void tone_generator_set_position(int x, int y) {
  tone_state.x = x;
  tone_state.y = y;
}
void tone_generator_get_position(int* x, int* y) {
  if (x) *x = tone_state.x;
  if (y) *y = tone_state.y;
}
int tone_generator_desktop() { return tone_state.desktop; }
int tone_is_on() { return tone_state.on; }

void tone_update_input_link() {
  tone_input_idle = 0;
  if (tone_input_on && (!tone_state.on || output_settings.output_mode == output_none)) {
    if (tone_input_channel >= 0 && tone_input_channel < input_channel_max)
      input_channels[tone_input_channel].enabled = 0;
    tone_input_idle = 1;
  }
}

void open_tone_generator_window(Widget, XtPointer, XtPointer) {}
void open_piano_keys_window(Widget, XtPointer, XtPointer) {}
int piano_key_char(KeySym, int) { return 1; }
void piano_show_frequency(int, int) {}
