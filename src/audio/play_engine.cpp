#include "audio/play_engine.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <new>

#include "analysis/measurements.h"
#include "audio/audio_config.h"
#include "audio/audio_hooks.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/oss_handlers.h"
#include "audio/oss_io.h"
#include "audio/output_fades.h"
#include "core/error_dialog.h"
#include "core/progress.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/shortcuts.h"
#include "core/views.h"
#include "dsp/resampler.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"

virtual_position virtual_positions[virtual_position_max];
double play_speed = 1.0;
int play_reverse = 0;
double deck_pace = 1.0;

play_engine_record play_engine;
play_output play_outputs[play_output_max];
int play_output_count = 0;
int play_channel_mode = 0;
mapping_play_state* mapping_play_states[play_source_max];
int16_t* play_fetch_staging[2] = {nullptr, nullptr};
play_effect_settings play_effects;
play_needle_state play_needle;

void init_play_engine() {
  play_speed = 1.0;
  play_reverse = 0;
  deck_pace = 1.0;
  for (int i = 0; i < virtual_position_max; ++i) virtual_positions[i] = {0, i % 9};
  play_engine = play_engine_record{};
  play_output_count = 0;
  play_channel_mode = 0;
  // Buffers and mapping states stay allocated: only the maps are reset.
  for (play_output& o : play_outputs) {
    o.position = 0;
    o.smooth_restart = 0;
    o.source_count = 0;
    o.out_channels = 0;
    o.mix_gain = 1.0f;
    for (play_source& s : o.sources) {
      s.mapping = -1;
      s.last_sample = 0;
    }
  }
  play_write_handler = reinterpret_cast<XtInputCallbackProc>(play_write_cb);
  init_play_kernels();
}

namespace {

int enabled_mapping(int m) { return m >= 0 && m < input_mapping_max && input_mappings[m].enabled; }

// Buffers for every channel of every output, states for every enabled
// mapping. Both failures are reported; what exists is used.
void alloc_play_buffers() {
  for (int16_t*& staging : play_fetch_staging) {
    if (staging) continue;
    staging = new (std::nothrow) int16_t[staging_samples]();
    if (!staging) {
      error("play buffer out of memory ERROR", nullptr);
      return;
    }
  }
  for (int i = 0; i < play_output_count; ++i) {
    play_output& o = play_outputs[i];
    const int want = o.out_channels > o.source_count ? o.out_channels : o.source_count;
    for (int k = 0; k < want && k < play_source_max; ++k) {
      if (o.sources[k].buffer) continue;
      o.sources[k].buffer = new (std::nothrow) float[play_buffer_floats]();
      if (!o.sources[k].buffer) {
        error("play buffer out of memory ERROR", nullptr);
        if (o.source_count > k) o.source_count = k;
        if (o.out_channels > k) o.out_channels = k;
        return;
      }
    }
  }
  for (int m = 0; m < play_source_max; ++m) {
    if (!enabled_mapping(m) || mapping_play_states[m]) continue;
    mapping_play_states[m] = new (std::nothrow) mapping_play_state();
    if (!mapping_play_states[m]) {
      error("play channel buffer out of memory ERROR", nullptr);
      for (play_output& o : play_outputs) o.source_count = o.out_channels = 0;
      return;
    }
    reset_play_effects(*mapping_play_states[m]);
  }
}

}  // namespace

void update_play_channel_modes() {
  play_channel_mode = play_effects.surround_matrix && play_effects.pan_layout > 0 ? 2 : 0;
  const int mode = output_settings.output_mode;
  for (int i = 0; i < play_output_count; ++i) {
    play_output& o = play_outputs[i];
    if (mode == output_stdout || mode == output_jack) {
      o.out_channels = play_channel_mode == 2 ? 2 : play_effects.mono_mix_down ? (o.source_count > 0) : o.source_count;
      continue;
    }
    if (!play_devices[i].enabled) {
      o.out_channels = 0;
      continue;
    }
    if (play_channel_mode == 2) {
      o.out_channels = 2;
    } else if (play_effects.mono_mix_down || o.source_count == 1) {
      o.out_channels = 1;
      play_channel_mode = 1;
    } else {
      o.out_channels = o.source_count;
    }
  }
}

namespace {

void clear_output_sources(play_output& o) {
  o.source_count = 0;
  o.out_channels = 0;
  o.mix_gain = 1.0f;
  for (play_source& s : o.sources) s.mapping = -1;
}

// The JACK thread reads the run mode while it holds the JACK mutex.
void set_run_mode_play_locked() {
  jack_lock();
  set_run_mode_play();
  jack_unlock();
}

int selection_in_use(int* start, int* end) {
  if (get_selection(start, end) < 0) return 0;
  return *end > *start;
}

}  // namespace

void build_play_channel_maps() {
  const int mode = output_settings.output_mode;
  for (play_output& o : play_outputs) clear_output_sources(o);
  play_engine.primary_output = -1;
  if (mode == output_none || mode == output_closed) {
    play_output_count = 0;
  } else if (mode == output_jack || mode == output_stdout) {
    play_output_count = 1;
    play_output& o = play_outputs[0];
    const int limit = mode == output_jack ? jack_output.port_count : play_source_max;
    for (int m = 0; m < input_mapping_max && o.source_count < limit && o.source_count < play_source_max; ++m)
      if (enabled_mapping(m)) o.sources[o.source_count++].mapping = m;
    if (o.source_count > 0) {
      o.mix_gain = 1.0f / static_cast<float>(o.source_count);
      play_engine.primary_output = 0;
    }
  } else {
    play_output_count = play_device_count < play_output_max ? play_device_count : play_output_max;
    for (int i = 0; i < play_output_count; ++i) {
      const play_device& d = play_devices[i];
      play_output& o = play_outputs[i];
      if (!d.enabled) continue;
      const int sides[2] = {d.left_position, d.right_position};
      for (int side : sides) {
        if (side < 0 || side >= virtual_position_max || !virtual_positions[side].used) continue;
        const int m = virtual_positions[side].input_mapping;
        if (o.source_count == 1 && o.sources[0].mapping == m) continue;
        o.sources[o.source_count++].mapping = m;
      }
      if (o.source_count > 0) {
        o.mix_gain = 1.0f / static_cast<float>(o.source_count);
        play_engine.primary_output = i;
      }
    }
  }
  update_play_channel_modes();
  alloc_play_buffers();
}

int set_play_range(int prefill) {
  int start = 0, end = 0;
  if (!selection_in_use(&start, &end)) {
    const int was_set = get_selection(&start, &end) > 0;
    audio_hooks.select_all();
    if (!selection_in_use(&start, &end) && paused) {
      // Nothing drawn yet to select on: the memory takes the data range.
      int a = 0, b = 0;
      get_data_range(&a, &b);
      set_selection_slot(selection_model.slot, a, b);
    }
    if (!selection_in_use(&start, &end)) return -1;
    if (!was_set || paused) play_engine.remembered_slot = selection_model.slot;
  }
  // A loaded file's samples only, not the ring's zeros around them.
  if (!get_operation_samples(&start, &end)) return -1;
  jack_lock();
  play_engine.range_end = end;
  play_engine.range_start = start;
  flush_jack_blocks();
  play_engine.report = block_report{};
  build_play_channel_maps();
  rewind_play_position(0);
  if (prefill) prefill_play_effects();
  jack_unlock();
  return 1;
}

void reset_play_range() {
  jack_lock();
  play_engine.range_start = play_engine.range_end = 0;
  flush_jack_blocks();
  build_play_channel_maps();
  set_play_position(0, 0);
  jack_unlock();
}

void set_play_position(int position, int reset) {
  for (play_output& o : play_outputs) o.position = position;
  for (mapping_play_state* s : mapping_play_states)
    if (s) s->restart = 1;
  if (reset) {
    reset_all_play_resamplers(1);
    clear_matrix_history();
    for (mapping_play_state* s : mapping_play_states)
      if (s) reset_play_effects(*s);
  }
}

void rewind_play_position(int reset) {
  // A reverse block reads the samples older than its position, so the
  // range's newer end is where reverse play starts.
  set_play_position(play_reverse ? play_engine.range_start : play_engine.range_end, reset);
}

int seek_play_position(int position) {
  int start = 0, end = 0;
  if (!selection_in_use(&start, &end)) return 0;
  if (position < start) position = start;
  if (position > end) position = end;
  jack_lock();
  set_play_position(position, 1);
  flush_jack_blocks();
  jack_unlock();
  reset_and_prime_play();
  return 1;
}

namespace {

// reposition_play under the JACK lock, for a selection [start, end].
void reposition_play_locked(int start, int end) {
  int p = play_outputs[play_engine.primary_output].position;
  if (output_settings.output_mode == output_jack) {
    // What was rendered ahead and not played is dropped: the next block
    // starts right after the last sample played. Resampled, what was heard
    // trails the inputs read by half the filter, and the new direction's
    // output trails its own by as much again.
    drop_jack_blocks(&p);
    if (play_engine.resampling_on) p += play_reverse ? -resampler_taps() : resampler_taps();
  } else {
    const int d = play_engine.latency_frames - play_engine.block_frames;
    p = play_reverse ? p - d : p + d;
    flush_jack_blocks();
  }
  if (p < start) p = start;
  if (p > end) p = end;
  set_play_position(p, 1);
}

}  // namespace

void reposition_play() {
  int start = 0, end = 0;
  if (play_engine.primary_output < 0 || !selection_in_use(&start, &end)) return;
  jack_lock();
  reposition_play_locked(start, end);
  jack_unlock();
}

void reset_and_prime_play() {
  if (!playing) return;
  if (!jack_output.enabled) reset_play_devices();
  prime_play_outputs();
}

void prime_play_outputs() {
  const int mode = output_settings.output_mode;
  int end = 0;
  // Every prime follows a reset of the effect frames: filled ahead here, the
  // spectral effects start with the first sample instead of 512 late.
  if (!play_engine.pause_outputs && mode != output_none && mode != output_closed) {
    jack_lock();
    prefill_play_effects();
    jack_unlock();
  }
  if (mode == output_jack) {
    // One block rendered ahead, so the process thread only copies it.
    jack_lock();
    flush_jack_blocks();
    play_next_block_float(play_engine.block_frames, nullptr, 0);
    jack_unlock();
  } else if (mode == output_stdout) {
    write_play_blocks(-1, stdout_stream.fd, &end);
  } else if (mode >= 0) {
    for (int i = 0; i < play_output_count; ++i)
      if (play_devices[i].enabled && play_devices[i].fd >= 0) write_play_blocks(i, play_devices[i].fd, &end);
  }
}

void prepare_play() {
  const int mode = output_settings.output_mode;
  if (mode == output_none || mode == output_closed) return;
  jack_lock();
  if (mode == output_jack) {
    int period = jack_output.block_frames > 0 ? jack_output.block_frames : 1024;
    if (period > play_block_frames_max) period = play_block_frames_max;
    play_engine.block_bytes = play_engine.block_frames = period;
    play_engine.prime_blocks = 2;
  } else if (mode == output_stdout) {
    play_engine.block_bytes = 4096;
    play_engine.block_frames = 1024;
    play_engine.prime_blocks = 4;
  } else {
    // The primary device, else the first enabled one; without either the
    // sizes stay as they are and nothing is written.
    int device = play_engine.primary_output;
    if (device < 0)
      for (int i = 0; i < play_device_count && device < 0; ++i)
        if (play_devices[i].enabled) device = i;
    if (device >= 0 && play_devices[device].fragment_bytes >= 4) {
      int bytes = play_devices[device].fragment_bytes;
      if (bytes > play_block_frames_max * 4) bytes = play_block_frames_max * 4;
      play_engine.block_bytes = bytes;
      play_engine.prime_blocks = play_devices[device].fragment_count > 0 ? play_devices[device].fragment_count : 2;
      play_engine.block_frames = bytes / 4;
    }
  }
  play_engine.flush_blocks_left = play_engine.prime_blocks;
  for (play_output& o : play_outputs) {
    o.smooth_restart = 0;
    for (play_source& s : o.sources) s.last_sample = 0;
  }
  play_speed = set_play_speed(static_cast<float>(play_speed), 0);
  compute_matrix_coefficients(0);
  apply_digital_gain_setting();
  reset_all_play_resamplers(1);
  clear_matrix_history();
  update_spectral_flag(1);
  for (mapping_play_state* s : mapping_play_states)
    if (s) reset_play_effects(*s);
  jack_unlock();
  update_jump_step();
}

void show_play_position(int refresh_band, int clamp) {
  if (refresh_band) audio_hooks.refresh_selection_band(0, 1);
  play_engine.cursor_clamp = clamp;
  if (play_engine.primary_output >= 0) {
    // The JACK thread may be rendering into this output while it plays.
    jack_lock();
    const int p = play_outputs[play_engine.primary_output].position;
    jack_unlock();
    audio_hooks.follow_position(p);
  }
  engine_hooks.flush_display();
}

int start_play() {
  if (busy_depth() > 0 || recording || progress_active()) return -1;
  if (set_play_range(0) < 0) {
    error("empty, no sample data to play", nullptr);
    return -1;
  }
  if (play_engine.primary_output == -1) {
    error("all output devices are disabled", nullptr);
    return -1;
  }
  if (playing) {
    show_play_position(0, 0);
    prepare_play();
    reset_and_prime_play();
    return 1;
  }
  stop_audio_io({});
  stop_line_work(0);
  show_play_position(1, 0);
  if (jack_output.enabled) {
    if (start_play_io(0) < 0) {
      stop_play(play_engine.range_start);
      return 1;
    }
    set_run_mode_play_locked();
    audio_hooks.update_mode_labels();
  } else {
    set_run_mode_play_locked();
    audio_hooks.update_mode_labels();
    if (start_play_io(0) < 0) {
      stop_play(play_engine.range_start);
      return 1;
    }
  }
  // Rates are measured from the start of the play.
  audio_hooks.restart_rate_measurement(1, 1);
  return 1;
}

void stop_play(int position) {
  // The last rates of the run that ends.
  audio_hooks.measure_rates(1);
  jack_lock();
  set_run_mode_pause();
  flush_jack_blocks();
  jack_unlock();
  if (play_engine.remembered_slot >= 0) {
    clear_selection_slot(play_engine.remembered_slot);
    play_engine.remembered_slot = -1;
  }
  audio_hooks.resync_selection_state();
  audio_hooks.shift_selection_band(1, -1);
  audio_hooks.follow_position(position);
  audio_hooks.update_mode_labels();
  audio_hooks.play_stopped();
  // The outputs keep running in pause for the phono needle.
  if (output_settings.phono_needle_on) start_play_io(1);
}

void stop_play_if_playing() {
  if (!playing) return;
  jack_lock();
  const int p = play_engine.primary_output >= 0 ? play_outputs[play_engine.primary_output].position
                                                 : play_engine.range_start;
  jack_unlock();
  stop_audio_io({});
  stop_play(p);
}

namespace {

constexpr double slowest_speed = 1.0 / 128.0, fastest_speed = 16.0;

// The speed (input samples per output sample) that plays the signal at
// `pace` of its own; the pace itself while a rate is unknown.
double speed_at_pace(double pace) {
  const double out = output_settings.output_sample_rate;
  return sample_rate > 0.0 && out > 0.0 ? pace * sample_rate / out : pace;
}

double pace_at_speed(double speed) {
  const double out = output_settings.output_sample_rate;
  return sample_rate > 0.0 && out > 0.0 ? speed * out / sample_rate : speed;
}

}  // namespace

int step_play_speed(int faster) {
  if (recording) return 0;
  const double pace = faster ? deck_pace * 2.0 : deck_pace * 0.5;
  const double was = std::clamp(speed_at_pace(deck_pace), slowest_speed, fastest_speed);
  const double next = std::clamp(speed_at_pace(pace), slowest_speed, fastest_speed);
  if (next == was) return 0;
  // A speed held at its limit gives the pace it plays at.
  deck_pace = next == speed_at_pace(pace) ? pace : pace_at_speed(next);
  play_speed = next;
  if (playing) play_speed = set_play_speed(static_cast<float>(play_speed), 1);
  lock_pitch_to_speed();
  mark_changed(view_state::play_speed);
  return 1;
}

void ask_play_speed(double speed) {
  deck_pace = pace_at_speed(speed);
  play_speed = set_play_speed(static_cast<float>(speed), 1);
}

void set_deck_pace(double pace) {
  const double speed = std::clamp(speed_at_pace(pace), slowest_speed, fastest_speed);
  deck_pace = speed == speed_at_pace(pace) ? pace : pace_at_speed(speed);
  play_speed = set_play_speed(static_cast<float>(speed), 1);
}

int toggle_play_direction() {
  if (recording) return 0;
  int start = 0, end = 0;
  const bool moves = playing && play_engine.primary_output >= 0 && selection_in_use(&start, &end);
  // One hold of the lock: no period may play from the new position in the
  // old direction.
  jack_lock();
  if (moves) reposition_play_locked(start, end);
  play_reverse = !play_reverse;
  jack_unlock();
  mark_changed(view_state::play_speed);
  return 1;
}

void restart_play_output(int restart) {
  if (recording) return;
  if (!playing) {
    // In pause the outputs run exactly while the needle option is on.
    if (output_settings.phono_needle_on) {
      if (start_play_io(1) >= 0) audio_hooks.restart_rate_measurement(1, 1);
    } else if (restart) {
      stop_audio_io({.reset_play = true, .reset_input = true});
    }
    return;
  }
  jack_lock();
  const int p = play_engine.primary_output >= 0 ? play_outputs[play_engine.primary_output].position
                                                 : play_engine.range_end;
  flush_jack_blocks();
  build_play_channel_maps();
  const int none = play_engine.primary_output < 0;
  if (none) rewind_play_position(1);
  else set_play_position(p, 1);
  jack_unlock();
  if (none) {
    stop_audio_io({});
    stop_play(play_engine.range_start);
    error("all output devices are disabled", nullptr);
  } else if (restart && start_play_io(0) < 0) {
    stop_play(play_engine.range_start);
  } else if (restart) {
    // Another set of outputs: their rates count from their start.
    audio_hooks.restart_rate_measurement(1, 1);
  }
}

void handle_block_report() {
  block_report r = play_engine.report;
  play_engine.report = block_report{};
  handle_block_report(r);
}

void handle_block_report(block_report r) {
  if (r.clip_count > 0) play_stats.clips += r.clip_count;
  int clipped = 0;
  for (int m = 0; m < play_source_max; ++m)
    if (r.mapping_clips[m] > 0) {
      add_clip_count(static_cast<unsigned>(r.mapping_clips[m]), m, 1);
      clipped = 1;
    }
  if (clipped) show_clip_counts();
  audio_hooks.show_clip(r.clip_count);
  // The phono needle's outputs in pause neither end nor move the views.
  if (!playing) return;
  if (r.refresh) redraw_after_fade();
  if (r.end) {
    stop_audio_io({});
    stop_play(play_engine.range_start);
    return;
  }
  if (r.update) follow_play_cursor(play_engine.primary_output);
}

void redraw_after_fade() {
  if (!playing) return;
  audio_hooks.refresh_selection_band(0, 0);
  reset_mapping_buffers(-1, 1);
  audio_hooks.redraw_after_fade();
}

int shown_play_position(int p) {
  const int start = play_engine.range_start, end = play_engine.range_end;
  // What is heard lags what is rendered by the blocks queued ahead.
  const int lag = play_engine.latency_frames;
  if (!play_reverse) {
    p += lag;
    if (p > end) p = play_engine.cursor_clamp ? end : p - end + start;
  } else {
    p -= lag;
    if (p < start) p = play_engine.cursor_clamp ? start + play_engine.block_frames : end - (start - p);
  }
  return p;
}

void follow_play_cursor(int output) {
  if (play_needle.on || output < 0 || output >= play_output_max) return;
  // The JACK thread moves the position and steps the fades.
  jack_lock();
  const int fade = fade_states[output < fade_state_max ? output : 0].state;
  const int shown = shown_play_position(play_outputs[output].position);
  jack_unlock();
  if (fade == fade_off) {
    audio_hooks.refresh_selection_band(0, 0);
  } else if (display_update_due()) {
    audio_hooks.follow_position(shown);
    engine_hooks.flush_display();
  }
  // Played blocks pace the display as new lines do while recording.
  display_pacing.lines_pending += 1;
}

void update_output_rate(double rate, int set_speed) {
  audio_hooks.output_rate_changed();
  if (set_speed && rate > 0.0 && output_settings.output_sample_rate > 0.0) {
    play_speed = rate / output_settings.output_sample_rate;
    deck_pace = sample_rate > 0.0 ? rate / sample_rate : 1.0;
    mark_changed(view_state::play_speed);
  }
}

void change_output_rate(int rate, int rate_index) {
  const double before = output_settings.output_sample_rate;
  output_settings.output_rate_index = rate_index;
  output_settings.output_sample_rate = rate;
  set_fade_rate(static_cast<float>(rate));
  audio_hooks.output_rate_changed();
  // The speed is input samples per output sample: at the new rate the
  // deck's pace gives another one. It comes from the exact pace, never from
  // the last rounded speed, so a rate changed back plays as before.
  if (before > 0.0 && sample_rate > 0.0) {
    play_speed = speed_at_pace(deck_pace);
    mark_changed(view_state::play_speed);
  }
  restart_play_output(1);
}
