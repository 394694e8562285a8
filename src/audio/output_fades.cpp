/*
 * Keeps one fade state per output and steps its phase once per sample while blocks are rendered,
 * turning that phase into a raised-cosine gain. Renderers call fade_gains and then
 * apply_fade_gains, or fade_in_place for the tone generator. The main thread switches every entry
 * at once through restart_fades and the set_fade_state forms, taking the JACK lock where the name
 * says so.
 */
#include "audio/output_fades.h"

#include <cmath>
#include <numbers>

#include "audio/jack_client.h"
#include "audio/play_engine.h"

fade_state fade_states[fade_state_max];
int key_fades = 1;
int piano_keys_shown = 0;

namespace {

constexpr float single_pi = std::numbers::pi_v<float>;

fade_state& entry(int output) { return fade_states[output >= 0 && output < fade_state_max ? output : 0]; }

float start_phase(int state) { return state == fade_in || state == fade_off ? single_pi : 0.0f; }

// Steps one output's fade over n samples: gains into `gains`, or, when
// `samples` is given, multiplied into them. 1 when a fade out finished.
int step_fade(int output, int* state_before, float* gains, float* samples, int n) {
  fade_state& f = entry(output);
  if (state_before) *state_before = f.state;
  if (f.state == fade_on) return 0;
  if (f.state == fade_off) {
    if (samples)
      for (int i = 0; i < n; ++i) samples[i] = 0.0f;
    return 0;
  }
  if (f.state == fade_in) {
    for (int i = 0; i < n; ++i) {
      // Gain runs from 0 at phase pi to 1 at phase 0; at pi/2 it is 0.5.
      float g = (std::cos(f.phase) + 1.0f) * 0.5f;
      f.phase -= output_settings.fade_in_step;
      // Once the phase reaches 0 the output is on: the remaining samples keep full level, and the
      // gains from this one on are 1.
      if (f.phase <= 0.0f) {
        f.phase = 0.0f;
        f.state = fade_on;
        for (int j = i; j < n; ++j) {
          if (gains) gains[j] = 1.0f;
        }
        return 0;
      }
      if (gains) gains[i] = g;
      if (samples) samples[i] *= g;
    }
    return 0;
  }
  // Fade out: the phase climbs toward pi and is clamped there; 1 is returned only for the block in
  // which it arrives, and later blocks see fade_off and are zeroed.
  for (int i = 0; i < n; ++i) {
    const float g = (std::cos(f.phase) + 1.0f) * 0.5f;
    f.phase += output_settings.fade_out_step;
    if (f.phase >= single_pi) f.phase = single_pi;
    if (gains) gains[i] = g;
    if (samples) samples[i] *= g;
  }
  if (f.phase >= single_pi) {
    f.phase = single_pi;
    f.state = fade_off;
    return 1;
  }
  return 0;
}

void set_all(int state, bool keep_phase) {
  for (fade_state& f : fade_states) {
    f.state = state;
    // Keeping the phase lets a fade that is turned around mid-way go on from its current level.
    if (!keep_phase) f.phase = start_phase(state);
  }
}

int some_off() {
  if (!key_fades) return 0;
  for (const fade_state& f : fade_states)
    if (f.state == fade_off) return 1;
  return 0;
}

}  // namespace

void restart_fades(int key_state, int state, int refresh) {
  const bool keys_rule = piano_keys_shown && key_fades;
  // The keys take over from what was playing: its views are drawn again.
  if (keys_rule && refresh) redraw_after_fade();
  const int chosen = keys_rule ? key_state : state;
  jack_lock();
  set_all(chosen, false);
  jack_unlock();
}

void set_fade_state(int state) {
  if (key_fades) set_all(state, true);
}

void set_fade_state_locked(int state) {
  if (!key_fades) return;
  jack_lock();
  set_all(state, true);
  jack_unlock();
}

int any_fade_off() { return some_off(); }

int any_fade_off_locked() {
  jack_lock();
  const int r = some_off();
  jack_unlock();
  return r;
}

int fade_gains(int output, int* state, float* gains, int n) {
  return step_fade(output, state, gains, nullptr, n);
}

void apply_fade_gains(float* buffer, int state, const float* gains, int n) {
  if (state == fade_on) return;
  for (int i = 0; i < n; ++i) buffer[i] = state == fade_off ? 0.0f : buffer[i] * gains[i];
}

int fade_in_place(int output, float* samples, int n) { return step_fade(output, nullptr, nullptr, samples, n); }
