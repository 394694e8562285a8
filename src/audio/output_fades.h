// The fade gate of every output: fully on, fully off, or a raised-cosine
// fade in (10 ms) or out (32 ms). Entry 0 serves standard output and JACK.
// The JACK thread steps the states while it renders; the main thread
// changes them under the JACK lock (the _locked forms) or while holding it.
#pragma once

enum : int { fade_in = 0, fade_on = 1, fade_out = 2, fade_off = 3 };

inline constexpr int fade_state_max = 8;
struct fade_state {
  int state = fade_on;
  float phase = 0.0f;  // 0 full level .. pi silence
};
extern fade_state fade_states[fade_state_max];
extern int key_fades;  // fades driven by the piano keys are in force
// Every entry to the chosen state with its start phase (pi for fade in and
// off, 0 for on and fade out). The piano keys choose key_state while they
// rule the fades.
void restart_fades(int key_state, int state, int refresh);
void set_fade_state(int state);
void set_fade_state_locked(int state);
int any_fade_off();
int any_fade_off_locked();
// Gains of the next n samples of an output's fade; `state` gets the state
// before stepping. 1 when a fade out finished in this block.
int fade_gains(int output, int* state, float* gains, int n);
// Fade in or out: buffer x gains; off: zeros; on: unchanged.
void apply_fade_gains(float* buffer, int state, const float* gains, int n);
// The same stepping applied to the samples directly (tone generator).
int fade_in_place(int output, float* samples, int n);
// Whether the piano keys window rules the fades (set by that window).
extern int piano_keys_shown;
