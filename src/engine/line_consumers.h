// The models that take the engine's lines (average, drift beam, measurements,
// equalization, histogram, waveform): the engine announces each line and each
// change of the lines' geometry here and never names a model. Start-up
// installs the models' functions (install_line_consumers in
// analysis/line_feeds.h); until then nobody listens: no beam, no collecting,
// no measuring, no equalization, and an averaging turn just ends.
#pragma once

#include "dsp/ticket_lock.h"

struct pipeline_job;

// The drift beam's slices as line placement needs them.
struct line_beam {
  int width = 0;  // slices in the beam; 0 or 1: no beam
  int slide = 0;  // samples per slice (0: the slide size)
  int auto_paths = 0;  // paths of each mapping's auto-drift beam (0: no auto drift)
};

// The first sample of the beam slice that holds position.
inline int beam_slice_start(line_beam beam, int position) {
  return beam.slide > 1 ? beam.slide * (position / beam.slide) : position;
}

struct line_consumers_record {
  // ---- main thread, placing lines ----
  line_beam (*beam)() = [] { return line_beam{}; };
  // The beam emptied (empty_ring: its slices too; reinit_auto: the auto-drift
  // paths made again) before a walk starts afresh, and the slice the walk's
  // drift counts from.
  void (*reset_beam)(int empty_ring, int reinit_auto) = [](int, int) {};
  void (*set_drift_origin)(float slice) = [](float) {};
  // 1 while the average collects lines (its window shows, or Auto Collect).
  int (*collecting)() = [] { return 0; };
  // The mapping whose lines the average collects (-1: none).
  int (*collect_channel)() = [] { return -1; };
  // The weight of a line blended into a decaying average.
  float (*blend_weight)() = [] { return 0.0f; };
  // 1 when mapping's lines are measured (then whole, in submission order).
  int (*measured)(int mapping) = [](int) { return 0; };
  // The measurement's next sequence number for mapping; whether measured
  // lines may arrive out of order.
  long long (*take_measure_sequence)(int mapping) = [](int) { return -1ll; };
  bool (*measure_lines_unordered)() = [] { return true; };
  // The waveform's columns of samples kept for it.
  int (*waveform_columns)() = [] { return 0; };

  // ---- workers, steps 4 to 8 of a line (in the mapping's averaging turn) ----
  // The equalization's gain table, null while the curve is off.
  const float* (*equalization_gains)() = [] { return static_cast<const float*>(nullptr); };
  // The curve added to bins first..end-1 of a dB line, clamped at ceiling.
  void (*equalize_db)(float* line, int first, int end, float ceiling) = [](float*, int, int, float) {};
  // A collected power line added in the job's turn without waiting for it;
  // 0 when it must wait for its turn as usual.
  int (*add_in_turn)(pipeline_job& job, const float* line, int bins, int equalize) =
      [](pipeline_job&, const float*, int, int) { return 0; };
  // A collected line into the average's bank: power (drift-following) or
  // another space's values.
  void (*collect_power)(const pipeline_job& job, const float* line, int bins, int equalize) =
      [](const pipeline_job&, const float*, int, int) {};
  void (*collect_values)(const pipeline_job& job, const float* line, int bins) =
      [](const pipeline_job&, const float*, int) {};
  // Bins first..end-1 of the line into the mapping's beam, replaced by the
  // beam's sum when it holds slices. Power lines return the equalize flag
  // left for drawing (0 when the beam drifts); *gains 1 when the beam's sums
  // carry the equalization gains already.
  int (*beam_power)(pipeline_job& job, float* line, int first, int end, int equalize, int* gains) =
      [](pipeline_job&, float*, int, int, int equalize, int* gains) {
        *gains = 0;
        return equalize;
      };
  void (*beam_values)(pipeline_job& job, float* line, int first, int end) = [](pipeline_job&, float*, int, int) {};
  // A measured line's bins 0..bins-1 (line null: the job measured nothing,
  // its place is taken all the same).
  void (*measure_line)(const float* line, int bins, int mapping, int equalize, long long sequence, int in_order) =
      [](const float*, int, int, int, long long, int) {};
  // Ends an averaging turn (and makes every add left aside whose turn follows).
  void (*end_turn)(ticket_lock& lock, unsigned ticket) = [](ticket_lock& lock, unsigned) { release_ticket(lock); };

  // Main thread, as each job is finalized: work a worker asked for (the
  // deferred drift search) is started.
  void (*job_finalized)() = [] {};

  // ---- main thread, live input ----
  // 1 when the operated samples of each slide are wanted (histogram, clips).
  int (*wants_samples)() = [] { return 0; };
  void (*take_samples)(const float* samples, int n, int mapping) = [](const float*, int, int) {};
  // After each live line.
  void (*live_line)() = [] {};

  // ---- main thread, the lines' geometry changed ----
  // A new slide size: the average's timer period, the waveform fetched afresh.
  void (*slide_changed)() = [] {};
  // A new transform, after the history follows it: the beam's width follows
  // the zoom, and with reconfigure the drift integrator is sized again; then,
  // after the time views, the average is told of the new rate.
  void (*transform_changed)(int reconfigure) = [](int) {};
  void (*rate_changed)() = [] {};
  // New rings and history (allocate_buffers): the drift integrator is sized
  // again and its cache freed.
  void (*buffers_replaced)() = [] {};
  // The average's plot gain for its level factors (plot height times dB zoom).
  float (*average_plot_gain)() = [] { return 0.0f; };
  // A mapping changed in the input mapping window (-1: the routing or the
  // spaces): the average follows its collect channel's space and transform;
  // a changed mapping's old slices leave the drift beam and the decaying
  // histogram.
  void (*mapping_changed)(int mapping) = [](int) {};

  // ---- main thread, views ----
  // New lines drawn: the models' views marked (before the views refresh),
  // then those that follow the selection length.
  void (*lines_drawn)() = [] {};
  void (*lines_drawn_late)() = [] {};
};
extern line_consumers_record line_consumers;
