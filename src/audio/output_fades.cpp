#include "audio/output_fades.h"

#include <cmath>
#include <numbers>

#include "audio/audio_config.h"
#include "audio/jack_client.h"

fade_state fade_states[fade_state_max];
int key_fades = 1;
int piano_keys_shown = 0;

namespace {

constexpr float single_pi = static_cast<float>(std::numbers::pi);

int entry_of(int output) { return output >= 0 && output < fade_state_max ? output : 0; }

// One step of a fade at sample i; returns the gain.
float step(fade_state& f, int* finished_in) {
  const float gain = (std::cos(f.phase) + 1.0f) * 0.5f;
  if (f.state == fade_in) {
    f.phase -= output_settings.fade_in_step;
    if (f.phase <= 0.0f) {
      f.phase = 0.0f;
      f.state = fade_on;
      *finished_in = 1;
    }
  } else {
    f.phase += output_settings.fade_out_step;
    if (f.phase >= single_pi) f.phase = single_pi;
  }
  return gain;
}

// Fills gains (or multiplies samples when `multiply`) for n samples.
int run_fade(int output, int* state, float* data, int n, int multiply) {
  fade_state& f = fade_states[entry_of(output)];
  if (state) *state = f.state;
  if (f.state == fade_on) return 0;
  if (f.state == fade_off) {
    if (multiply)
      for (int i = 0; i < n; ++i) data[i] = 0.0f;
    return 0;
  }
  const int was_out = f.state == fade_out;
  int i = 0;
  for (; i < n; ++i) {
    int finished_in = 0;
    const float g = step(f, &finished_in);
    // The completing sample of a fade in and all after it play at 1.
    const float gain = finished_in ? 1.0f : g;
    if (multiply) data[i] *= gain;
    else data[i] = gain;
    if (finished_in) {
      for (++i; i < n; ++i)
        if (!multiply) data[i] = 1.0f;
      break;
    }
  }
  if (was_out && f.phase >= single_pi) {
    f.state = fade_off;
    f.phase = single_pi;
    return 1;
  }
  return 0;
}

}  // namespace

void restart_fades(int key_state, int state, int) {
  const int chosen = piano_keys_shown && key_fades ? key_state : state;
  const float phase = chosen == fade_in || chosen == fade_off ? single_pi : 0.0f;
  jack_lock();
  for (fade_state& f : fade_states) f = fade_state{chosen, phase};
  jack_unlock();
}

void set_fade_state(int state) {
  if (!key_fades) return;
  for (fade_state& f : fade_states) f.state = state;
}

void set_fade_state_locked(int state) {
  jack_lock();
  set_fade_state(state);
  jack_unlock();
}

int any_fade_off() {
  if (!key_fades) return 0;
  for (const fade_state& f : fade_states)
    if (f.state == fade_off) return 1;
  return 0;
}

int any_fade_off_locked() {
  jack_lock();
  const int r = any_fade_off();
  jack_unlock();
  return r;
}

int fade_gains(int output, int* state, float* gains, int n) { return run_fade(output, state, gains, n, 0); }

void apply_fade_gains(float* buffer, int state, const float* gains, int n) {
  if (state == fade_on) return;
  if (state == fade_off) {
    for (int i = 0; i < n; ++i) buffer[i] = 0.0f;
    return;
  }
  for (int i = 0; i < n; ++i) buffer[i] *= gains[i];
}

int fade_in_place(int output, float* samples, int n) { return run_fade(output, nullptr, samples, n, 1); }
