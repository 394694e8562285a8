/*
 * Turns the stream counters into measured sample rates, checks record devices for stalls and feeds
 * the stats window, all driven by a one-shot Xt timeout that timer_cb re-arms every
 * stats_interval_ms. restart_rate_measurement snapshots every counter into monitor's bases and
 * stamps rate_start. Each later measure_rates divides what moved since those bases by the seconds
 * since rate_start, so a rate is an average since the restart, not since the previous tick.
 * measure_rates does nothing until a restart has stamped rate_start. stats_update works out
 * transforms/sec and video FPS over monitor.interval and hands them to the stats window.
 */
#include "views/spectrogram/stats.h"
#include "views/spectrogram/history.h"

#include <X11/Intrinsic.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "views/common/window_links.h"
#include "audio/oss_devices.h"
#include "audio/oss_io.h"
#include "audio/record_reader.h"
#include "audio/tone_generator.h"
#include "core/applied_options.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/shortcuts.h"
#include "views/spectrogram/stats_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/stream_settings.h"
#include "audio/audio_config.h"

stats_counts stats_rows;
stats_shown_values stats_shown;

namespace {

// State shared by restart_rate_measurement, measure_rates and rate_settle_wait; only the main
// thread touches it.
struct rate_monitor_state {
  XtIntervalId timer = 0;
  // Start of the stats_update interval; while zero, the next update stamps it and divides by a
  // very large interval instead.
  timeval interval{};      // zero after a restart
  timeval rate_start{};
  // The counts when the measurement restarted: a rate is what moved since.
  int64_t input_base[stream_counter_rows] = {};
  int64_t output_base[stream_counter_rows] = {};
  int64_t stdout_base = 0;
  // The fragments each record device had delivered at the restart.
  double arrived_base[stream_counter_rows] = {};
  // The last reading of each side: over how long and how many fragments or
  // periods per row it was measured (zero after a restart).
  double input_seconds = 0.0, output_seconds = 0.0;
  int64_t input_units[stream_counter_rows] = {};
  int64_t output_units[stream_counter_rows] = {};
} monitor;

// A count cleared after the restart (a new session) counts from 0.
int64_t since_restart(int64_t count, int64_t base) { return count >= base ? count - base : count; }

bool interval_zero() { return monitor.interval.tv_sec == 0 && monitor.interval.tv_usec == 0; }

// Assumes two bytes per sample: a 4096-byte fragment is 1024 frames with more than one channel and
// 2048 frames mono.
int frames_per_fragment(int fragment_bytes, int channels) {
  return channels > 1 ? fragment_bytes / 4 : fragment_bytes / 2;
}

// Log stream of "-debugrate": standard error, like every debug log.
FILE* rate_log() { return stderr; }

// Xt timeouts fire once, so the id is cleared and a new timeout is armed after each run; with no
// app context the chain stops.
void timer_cb(XtPointer, XtIntervalId*) {
  monitor.timer = 0;
  stats_timer_run();
  if (app_context != nullptr) monitor.timer = XtAppAddTimeOut(app_context, stats_interval_ms, timer_cb, nullptr);
}

// Stores a measured rate; writes it into its device row when shown.
template <class Setter>
bool store_rate(double rate, double& stored, int highlight, int first_reading, bool shown, Setter set) {
  // A negative rate (stream_rate had no reading) or an unchanged one is not stored and returns
  // false, so it neither counts as a change nor triggers a log line.
  if (rate < 0 || rate == stored) return false;
  stored = rate;
  if (shown) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", rate);
    Widget w = set(text);
    // The colour from highlight is set only on the first reading after a restart; show_rate sets
    // it on every redisplay.
    if (w != nullptr && first_reading) set_foreground_ok(w, highlight);
  }
  return true;
}

// One "-debugrate" line: the seconds since the restart, then each open input stream's rate, then
// each output's, in the same order on every line.
void log_rates(double t, bool inputs, bool outputs) {
  FILE* f = rate_log();
  std::fprintf(f, "%.6f", t);
  if (inputs) {
    for (const record_device& d : record_devices)
      if (d.fd >= 0) std::fprintf(f, " %.6f", d.measured_rate);
    if (jack_input.enabled) std::fprintf(f, " %.6f", jack_input.measured_rate);
    if (stdin_stream.enabled) std::fprintf(f, " %.6f", stdin_stream.measured_rate);
  }
  if (outputs) {
    for (const play_device& d : play_devices)
      if (d.fd >= 0) std::fprintf(f, " %.6f", d.measured_rate);
    if (jack_output.enabled) std::fprintf(f, " %.6f", jack_output.measured_rate);
    if (stdout_stream.enabled) std::fprintf(f, " %.6f", stdout_stream.measured_rate);
  }
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

// Example: count 150 with 50 not counted, 1024 frames per fragment, over 2.0 s gives 100 x 1024 /
// 2 = 51200 frames per second. The !(seconds > 0) test also turns a NaN time into -1.
double stream_rate(double count, double not_counted, double frames_per_unit, double seconds) {
  if (!(seconds > 0.0) || count < not_counted || frames_per_unit <= 0.0) return -1.0;
  return (count - not_counted) * frames_per_unit / seconds;
}

// Each stream's rate is set to -1, so its field stays blank until a new reading. The restarted
// flags make the next reading the one that applies rate_highlight. Record streams are reset only
// while recording.
void restart_rate_measurement(int log_header, int highlight) {
  input_rates_restarted = 1;
  output_rates_restarted = 1;
  if (recording) {
    for (record_device& d : record_devices)
      if (d.fd >= 0) d.rate_highlight = highlight, d.measured_rate = -1.0;
    if (stdin_stream.enabled) stdin_stream.rate_highlight = highlight, stdin_stream.measured_rate = -1.0;
    if (jack_input.enabled) jack_input.rate_highlight = highlight, jack_input.measured_rate = -1.0;
  }
  for (play_device& d : play_devices)
    if (d.fd >= 0) d.rate_highlight = highlight, d.measured_rate = -1.0;
  if (stdout_stream.enabled) stdout_stream.rate_highlight = highlight, stdout_stream.measured_rate = -1.0;
  if (jack_output.enabled) jack_output.rate_highlight = highlight, jack_output.measured_rate = -1.0;
  const bool debug_rate = options_applied.debug_rate != 0;
  // The header goes out only when running, not paused, and when some debug log is on, so it begins
  // a new block of log lines.
  if (log_header && !paused && (debug_rate || options_applied.debug_measure)) {
    // The UTC time of the newest sample: on the fixed time axis, or now
    // (a scratch epoch at the newest sample, anchored at the present).
    char date[48];
    // "-utc" fixes the axis the first time anything starts the epoch: the
    // first session's rate log may come first.
    if (!record_epoch.fixed && options_applied.utc_fixed) epoch_start(record_epoch, 0, record_epoch.epoch_position);
    if (record_epoch.fixed) {
      // The newest sample's distance from the epoch, in samples, counting each ring wrap as a full
      // ring_wrap_end.
      const double since = static_cast<double>(sample_rings.ring_write_pos) - record_epoch.epoch_position +
                           static_cast<double>(record_epoch.ring_wraps) * sample_rings.ring_wrap_end;
      format_epoch_time(since > 0 ? since : 0.0, record_epoch, date);
    } else {
      // Without a fixed axis, a throwaway epoch starting at the ring's write position and stamped
      // now gives the present time for the header.
      record_epoch_state scratch;
      epoch_start(scratch, 1, sample_rings.ring_write_pos);
      stamp_time(scratch.last_stop);
      re_epoch_record_stop(scratch, 0, geometry.slide_size);
      format_epoch_time(0.0, scratch, date);
    }
    std::fprintf(rate_log(), "# %s\n", date);
    if (debug_rate) std::fputs("# seconds sample_rate\n", rate_log());
    if (options_applied.debug_measure) window_links.measure_log_header();
    std::fflush(rate_log());
  }
  for (int i = 0; i < stream_counter_rows; ++i) {
    monitor.input_base[i] = stream_counters.input[i].count.load(std::memory_order_relaxed);
    monitor.output_base[i] = stream_counters.output[i].count.load(std::memory_order_relaxed);
    // Only open record devices that fit in audio_device_max have a fragment base; other rows start
    // from 0.
    monitor.arrived_base[i] = i < audio_device_max && record_devices[i].fd >= 0 ? record_fragments_arrived(i) : 0.0;
  }
  monitor.stdout_base = stdout_stream.frames_written;
  monitor.input_seconds = monitor.output_seconds = 0.0;
  std::fill(std::begin(monitor.input_units), std::end(monitor.input_units), 0);
  std::fill(std::begin(monitor.output_units), std::end(monitor.output_units), 0);
  // Stamped last, after every base is taken; measure_rates stays idle while rate_start is zero.
  stamp_time(monitor.rate_start);
  reset_debug_interval();
}

const timeval& rate_measurement_start() { return monitor.rate_start; }

// A potential drop spoils the averages: pending events are handled first, then the measurement
// restarts with no log header and highlight 0.
void note_potential_drop() {
  ++stats_rows.potential_drops;
  process_pending_events(0);
  restart_rate_measurement(0, 0);
}

// transforms_per_second = 1 makes the next stats_update recompute even if nothing moved; video_fps
// = -1 makes it redisplay the FPS.
void reset_stats_interval() {
  monitor.interval = {};
  stats_shown.transforms_per_second = 1;
  stats_shown.video_fps = -1;
}

void stats_count_stall() {
  ++stats_rows.stall_count;
  stats_rows.stall_countdown = 0;
  reset_stats_interval();
}

// The sides measured follow the run mode. Paused measures outputs only with the phono needle on.
// Recording measures inputs, plus outputs when a tone plays or stdout is written. Otherwise only
// outputs are measured. force measures even when no device window shows them.
void measure_rates(int force) {
  bool inputs = false, outputs = false;
  bool show_in = false, show_out = false;
  if (paused) {
    if (!output_settings.phono_needle_on) return;
    outputs = true;
    show_out = window_links.output_devices_shown() != 0;
  } else if (recording) {
    inputs = true;
    show_in = window_links.input_devices_shown() != 0;
    if (tone_is_on() || stdout_stream.enabled) {
      outputs = true;
      show_out = window_links.output_devices_shown() != 0;
    }
  } else {
    outputs = true;
    show_out = window_links.output_devices_shown() != 0;
  }
  if (!show_in && !show_out && !force) return;
  if (monitor.rate_start.tv_sec == 0 && monitor.rate_start.tv_usec == 0) return;  // not started
  // A record device found full has lost frames that no count sees: its
  // reader counts the potential drop, and the rates are measured after it.
  if (inputs)
    for (int i = 0; i < audio_device_max; ++i)
      if (record_device_full(i)) return;
  // Seconds since the restart; a zero or NaN time yields no reading.
  const double t = seconds_since(monitor.rate_start);
  if (!(t > 0.0)) return;
  bool changed = false;
  if (inputs) {
    const int first = input_rates_restarted;
    for (int i = 0; i < audio_device_max; ++i) {
      record_device& d = record_devices[i];
      if (d.fd < 0) continue;
      // Every frame that arrived since the restart counts, also those the
      // reader has not taken yet, and none from before it.
      const int64_t count = stream_counters.input[i].count.load(std::memory_order_relaxed);
      const double arrived = record_fragments_arrived(i);
      // If the counter has fallen below its base (cleared by a new session), every fragment
      // arrived so far counts.
      const double units = count >= monitor.input_base[i] ? arrived - monitor.arrived_base[i] : arrived;
      monitor.input_units[i] = static_cast<int64_t>(units);
      const double rate = stream_rate(units, 0, frames_per_fragment(d.fragment_bytes, d.channels), t);
      changed |= store_rate(rate, d.measured_rate, d.rate_highlight, first, show_in,
                            [i](const char* s) { return window_links.set_input_device_info(i, s); });
    }
    // stdin and JACK input both read counter row 0: stdin counts frames (1 per unit) and JACK
    // counts blocks of block_frames. Their unit count is kept under jack_stream_row for
    // rate_settle_wait.
    const int64_t row0 =
        since_restart(stream_counters.input[0].count.load(std::memory_order_relaxed), monitor.input_base[0]);
    if (jack_input.enabled) monitor.input_units[jack_stream_row] = row0;
    if (stdin_stream.enabled)
      changed |= store_rate(stream_rate(row0, 0, 1.0, t), stdin_stream.measured_rate, stdin_stream.rate_highlight,
                            first, show_in, window_links.set_stdin_info);
    if (jack_input.enabled)
      changed |= store_rate(stream_rate(row0, 0, jack_input.block_frames, t), jack_input.measured_rate,
                            jack_input.rate_highlight, first, show_in, window_links.set_jack_in_info);
    monitor.input_seconds = t;
    // Cleared after the first reading, so only that one may apply the highlight colour.
    input_rates_restarted = 0;
  }
  if (outputs) {
    const int first = output_rates_restarted;
    for (int i = 0; i < audio_device_max; ++i) {
      play_device& d = play_devices[i];
      if (d.fd < 0) continue;
      // The first buffer-full does not count: it went before the start, or,
      // counted already, lies under the counts at the restart.
      const int64_t count = stream_counters.output[i].count.load(std::memory_order_relaxed);
      // A counter cleared since the restart counts from zero, like since_restart.
      const int64_t base = count >= monitor.output_base[i] ? monitor.output_base[i] : 0;
      // Example: base 0, fragment_count 4 and count 104 give 100 units; a count below not_counted
      // leaves no reading, because stream_rate returns -1.
      const int64_t not_counted = std::max<int64_t>(base, d.fragment_count);
      monitor.output_units[i] = count - not_counted;
      const double rate =
          stream_rate(count, not_counted, frames_per_fragment(d.fragment_bytes, d.channels), t);
      changed |= store_rate(rate, d.measured_rate, d.rate_highlight, first, show_out,
                            [i](const char* s) { return window_links.set_output_device_info(i, s); });
    }
    if (stdout_stream.enabled)
      changed |= store_rate(stream_rate(since_restart(stdout_stream.frames_written, monitor.stdout_base), 0, 1.0, t),
                            stdout_stream.measured_rate, stdout_stream.rate_highlight, first, show_out,
                            window_links.set_stdout_info);
    if (jack_output.enabled) {
      monitor.output_units[jack_stream_row] =
          since_restart(stream_counters.output[jack_stream_row].count.load(std::memory_order_relaxed),
                        monitor.output_base[jack_stream_row]);
      changed |= store_rate(stream_rate(monitor.output_units[jack_stream_row], 0, jack_output.block_frames, t),
                            jack_output.measured_rate, jack_output.rate_highlight, first, show_out,
                            window_links.set_jack_out_info);
    }
    monitor.output_seconds = t;
    output_rates_restarted = 0;
  }
  // The log line is written only when a rate changed and debug_interval_elapsed allows it.
  if (options_applied.debug_rate && changed && debug_interval_elapsed(t)) log_rates(t, inputs, outputs);
}

// Example: after 0.5 s and 20 fragments, the time rule waits 2.0 - 0.5 = 1.5 s and the unit rule
// (100 - 20) x 0.5 / 20 = 2.0 s, so 2.0 is returned. With no units yet the full
// rate_settle_seconds is assumed. A row out of range skips the unit rule.
double rate_settle_wait(int input, int row, int in_units) {
  const double seconds = input ? monitor.input_seconds : monitor.output_seconds;
  double wait = rate_settle_seconds - seconds;
  if (in_units && row >= 0 && row < stream_counter_rows) {
    const int64_t units = input ? monitor.input_units[row] : monitor.output_units[row];
    if (units < rate_settle_units)
      wait = std::max(wait, units > 0 && seconds > 0.0
                                ? static_cast<double>(rate_settle_units - units) * seconds / static_cast<double>(units)
                                : rate_settle_seconds);
  }
  return wait > 0.0 ? wait : 0.0;
}

namespace {

// One stream's measured rate into its device-window field, in red when the
// monitor flagged it; nothing before a rate is known.
template <class Set>
void show_rate(double rate, int highlight, Set&& set_field) {
  if (rate < 0) return;
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", rate);
  if (Widget w = set_field(text)) set_foreground_ok(w, highlight);
}

}  // namespace

// Rewrites every stored input rate, for instance into a freshly shown window; streams with no
// reading (-1) stay blank.
void show_input_rates() {
  for (int i = 0; i < audio_device_max; ++i)
    show_rate(record_devices[i].measured_rate, record_devices[i].rate_highlight,
              [i](const char* text) { return window_links.set_input_device_info(i, text); });
  show_rate(stdin_stream.measured_rate, stdin_stream.rate_highlight, window_links.set_stdin_info);
  show_rate(jack_input.measured_rate, jack_input.rate_highlight, window_links.set_jack_in_info);
}

void show_output_rates() {
  for (int i = 0; i < audio_device_max; ++i)
    show_rate(play_devices[i].measured_rate, play_devices[i].rate_highlight,
              [i](const char* text) { return window_links.set_output_device_info(i, text); });
  show_rate(stdout_stream.measured_rate, stdout_stream.rate_highlight, window_links.set_stdout_info);
  show_rate(jack_output.measured_rate, jack_output.rate_highlight, window_links.set_jack_out_info);
}

// Checks only while recording or idle, never paused or playing. The first tick on which some
// enabled, open record device's count has not moved arms the countdown. A second such tick in a
// row polls the record inputs and counts a stall, so a stall needs about two timer periods. Any
// tick where every device moved disarms it.
int stats_check_stalls() {
  if (paused || playing) return 0;
  bool any = false, stood_still = false;
  for (int i = 0; i < audio_device_max; ++i) {
    const record_device& d = record_devices[i];
    if (d.fd < 0 || !d.enabled) continue;
    any = true;
    const long long count = stream_counters.input[i].count.load(std::memory_order_relaxed);
    if (count == stats_rows.stall_check_frames[i]) stood_still = true;
    // Always updated, so each check compares with the previous tick only.
    stats_rows.stall_check_frames[i] = count;
  }
  if (!any) return 0;
  if (!stood_still) {
    stats_rows.stall_countdown = 0;
    return 0;
  }
  if (stats_rows.stall_countdown == 0) {
    ++stats_rows.stall_countdown;
    return 0;
  }
  poll_record_inputs();
  stats_count_stall();
  return 1;
}

void stats_update() {
  const unsigned long long transforms = transform_counter.load(std::memory_order_relaxed);
  const long long frames = display_pacing.frames;
  const bool shown = stats_window_shown() != 0;
  // Recomputed when transforms or frames moved, or when forced by the marker value 1.
  if (transforms != stats_shown.transforms || frames != stats_shown.frames ||
      stats_shown.transforms_per_second == 1) {
    // After a reset no interval start exists yet: the huge divisor makes this first reading about
    // 0, and the start is stamped now.
    long interval_ms = 2147000;
    if (!interval_zero()) interval_ms = elapsed_us(monitor.interval, 0) / 1000;
    else stamp_time(monitor.interval);
    if (interval_ms < 1) interval_ms = 1;
    // Example: 350 transforms in 350 ms give 1000 per second.
    const int tps = static_cast<int>((transforms - stats_shown.transforms) * 1000 / static_cast<unsigned long long>(interval_ms));
    const int floor = geometry.transform_rate_floor;
    // A nonzero rate below the floor adds to lag_count and any other rate clears it; lagging needs
    // two low readings in a row while recording.
    if (tps != 0 && tps < floor)
      ++stats_shown.lag_count;
    else
      stats_shown.lag_count = 0;
    const int lagging = stats_shown.lag_count > 1 && recording;
    const int fps = static_cast<int>((frames - stats_shown.frames) * 1000 / interval_ms);
    stats_shown.transforms = transforms;
    stats_shown.frames = frames;
    window_links.scroll_control_show_lag(lagging);
    if (shown) {
      // The changed flags let the window rewrite only the values that moved.
      stats_window_show_counters(transforms, tps, tps != stats_shown.transforms_per_second, lagging, fps,
                                 fps != stats_shown.video_fps);
      stats_window_show_devices();
    }
    stats_shown.transforms_per_second = tps;
    stats_shown.video_fps = fps;
    stats_shown.lagging = lagging;
  } else if (!paused && shown) {
    stats_window_show_devices();
  }
  if (the_display != nullptr) XFlush(the_display);
}

// The rate measurement comes first, then the stall check; the update runs only when the stats or
// scroll-control window wants it.
void stats_timer_run() {
  measure_rates(options_applied.debug_rate);
  stats_check_stalls();
  if (stats_window_shown() || window_links.scroll_control_window_shown()) stats_update();
}

// The interval reset forces the next update; the timer is armed only once.
void stats_start() {
  reset_stats_interval();
  if (monitor.timer != 0 || app_context == nullptr) return;
  monitor.timer = XtAppAddTimeOut(app_context, stats_interval_ms, timer_cb, nullptr);
}

void stats_stop() {
  if (monitor.timer != 0) XtRemoveTimeOut(monitor.timer);
  monitor.timer = 0;
}


// stats_window_opened sets the shown step to -1, which forces the next call to write it.
void stats_show_jump_step() {
  if (!stats_window_shown() || geometry.jump_step == stats_shown.jump_step) return;
  stats_shown.jump_step = geometry.jump_step;
  stats_window_show_jump_step(geometry.jump_step);
}

int change_jump_step(int delta) {
  // Example: step 254 moved by 5 is clamped to 256; moved by -300 it becomes 1.
  geometry.jump_step = std::clamp(geometry.jump_step + delta, 1, jump_step_limit);
  sync_peak_decay(geometry.fft_rate, geometry.jump_step);
  stats_show_jump_step();
  return geometry.jump_step;
}
