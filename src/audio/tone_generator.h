// The tone generator and the piano keys window as the core sees them: the
// generator's settings (stored and returned exactly) and its input link (the
// window entry points are in audio/tone_window_entries.h). Synthesis and the windows are not built yet: the
// generator never runs and the windows never open.
#pragma once

// The sixteen "-tone." settings in option-table order.
enum tone_setting : int {
  tone_f_type = 0,
  tone_f_main_frequency,   // mHz
  tone_f_lower_frequency,  // mHz
  tone_f_upper_frequency,  // mHz
  tone_m_type,
  tone_m_f_type,
  tone_m_f_frequency,      // mHz
  tone_m_amplitude_depth,
  tone_m_pulse_duration,
  tone_m_sweep_duration,
  tone_m_positive_phase,
  tone_m_up_direction,
  tone_m_exponential_sweep,
  tone_output_card,
  tone_dual_channel_mode,
  tone_digital_gain_db,
  tone_setting_count
};
using tone_settings = int[tone_setting_count];

void tone_generator_init();
// Applies each value that is valid (-1 keeps the current one); see the rules
// of the frequencies: rounded to 0.01 Hz, lower below upper, main between.
void tone_apply_settings(const tone_settings& values);
// Fills the record from the generator (frequencies in mHz).
void tone_get_settings(tone_settings& values);

// Frequencies in Hz, for tests and the window.
double tone_main_frequency();
double tone_lower_frequency();
double tone_upper_frequency();

void tone_generator_set_desktop(int desktop);
void tone_generator_set_position(int x, int y);
void tone_generator_get_position(int* x, int* y);
int tone_generator_desktop();
// 1 while the generator runs (exactly while its window is up).
int tone_is_on();

// The tone as an analysis input ("-devtone").
extern int tone_input_on;
extern int tone_input_channel;
extern int tone_input_idle;
// Marks the tone input idle while the generator is off or there is no output.
void tone_update_input_link();

void piano_show_frequency(int position, int show);
