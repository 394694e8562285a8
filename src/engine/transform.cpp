/*
 * Turns each pipeline job's windowed samples into a transform and optionally publishes it to the
 * mapping's analysis area. It then builds one display line by choosing a magnitude, ratio, phase,
 * log or linear builder from the job's space. Each builder feeds averaging, beam and measurements
 * on the full or visible bin range, then reduces k bins per column and quantizes the columns to
 * colours 0..127. Ticket locks (publish, averaging, phase) order the jobs' access to the shared
 * transform, averaging state and group-delay area. calc_redundancy lets mappings with identical
 * inputs share one master.
 */
#include "engine/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/display_settings.h"
#include "dsp/atan2_vector.h"
#include "dsp/fast_log.h"
#include "dsp/fft.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_consumers.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "dsp/quantize_vector.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

namespace {

// Null when the mapping has no analysis buffer; publish_transform and the group-delay code both
// check for that before touching the area.
inline float* mapping_area(int mapping, int offset) {
  float* buffer = input_mappings[mapping].analysis_buffer;
  return buffer ? buffer + offset : nullptr;
}

inline int equalization_on() { return line_consumers.equalization_gains() != nullptr ? 1 : 0; }

// The release helpers clear the lock pointer, so later waits on that job are skipped and the
// ticket is never released twice.
inline void wait_publish(pipeline_job& job) {
  if (job.publish_lock) wait_ticket(*job.publish_lock, job.publish_ticket);
}
inline void release_publish(pipeline_job& job) {
  if (job.publish_lock) {
    release_ticket(*job.publish_lock);
    job.publish_lock = nullptr;
  }
}
inline void wait_averaging(pipeline_job& job) {
  if (job.averaging_lock) wait_ticket(*job.averaging_lock, job.averaging_ticket);
}
// The averaging turn ends through line_consumers.end_turn, not release_ticket.
inline void release_averaging(pipeline_job& job) {
  if (job.averaging_lock) {
    line_consumers.end_turn(*job.averaging_lock, job.averaging_ticket);
    job.averaging_lock = nullptr;
  }
}

// The bins a builder computes: the whole spectrum when the spectrum feeds
// averaging or measurements, else the visible span.
struct bin_range {
  int begin, end;
};
// Example: with 1024 bins, columns 10..50 and k 4, the range is bins 40..200; with accumulate or
// full_spectrum it is 0..1024 regardless of the columns.
bin_range value_range(const pipeline_job& job, int accumulate, int first, int end, int k) {
  const int bins = geometry.transform_bins;
  if (accumulate || job.full_spectrum) return {0, bins};
  int b = std::clamp(first * k, 0, bins);
  int e = std::clamp(end * k, b, bins);
  return {b, e};
}

// Columns kept inside the float line (B floats).
void clamp_columns(int& first, int& end, int k) {
  const int bins = geometry.transform_bins;
  const int columns = k > 0 ? bins / k : bins;
  first = std::clamp(first, 0, columns);
  end = std::clamp(end, first, columns);
}

// The sequence is marked spent (-1) after one measurement.
void measure_job_line(pipeline_job& job, const float* line, int bins, int equalize) {
  line_consumers.measure_line(line, bins, job.mapping, equalize, job.measure_sequence, job.measure_in_order);
  job.measure_sequence = -1;
}

// Averaging, beam and measurements of the plain builders (steps 4 to 8).
void feed_plain(pipeline_job& job, int accumulate, float* line, bin_range r, int k, int first, int end) {
  wait_averaging(job);
  if (accumulate) line_consumers.collect_values(job, line, r.end);
  if (job.beam) line_consumers.beam_values(job, line, first * k, end * k);
  if (job.measure) measure_job_line(job, line, r.end, 0);
  release_averaging(job);
}

// Colours are written from color_line[0] on, one per column from first to end.
void quantize_columns(const pipeline_job& job, const float* line, int first, int end, int family) {
  if (!job.color_line) return;
  quantize_line(line + first, end - first, geometry.color_scale[family], job.color_line);
}

// Power, log2, derivative and equalization of bins b..e-1 of a complex
// spectrum into dest (no feeding): the ratio builder's two halves.
void log_magnitude(const float* spectrum, float* dest, int b, int e, int space, int equalize) {
  if (e <= b) return;
  vector_ops.vec_power(spectrum + 2 * b, dest + b, e - b);
  fast_log2_vector(dest + b, e - b);
  if (space == space_magnitude_d1) diff1_bins(dest + b, e - b);
  if (space == space_magnitude_d2) diff2_bins(dest + b, e - b);
  if (space == space_magnitude_d3) diff3_bins(dest + b, e - b);
  if (equalize) line_consumers.equalize_db(dest, b, e, db_calibration.full_scale_level);
}

}  // namespace

// Maps value to (offset - value) * scale. A NaN gives 127, anything at or below -1 gives 0, and
// anything above 128 gives 127. Example: offset 0, scale 1, value -2.5 gives x 2.5, which rounds
// to 2; -3.5 gives 4.
uint8_t quantize_color(float value, const color_scale_pair& pair) {
  double x = ((double)pair.offset - (double)value) * (double)pair.scale;
  if (!(x > -1.0)) {
    if (x != x) return 127;
    return 0;
  }
  if (x > 128.0) return 127;
  // Adding and taking away 1.5 x 2^52 rounds to nearest, halves to even.
  constexpr double magic = 6755399441055744.0;
  // volatile keeps the compiler from folding the add and subtract away, so the rounding really
  // happens.
  volatile double rounded = x + magic;
  const int c = (int)(rounded - magic);
  return (uint8_t)std::clamp(c, 0, 127);
}

void quantize_line(const float* line, int n, const color_scale_pair& pair, uint8_t* colors) {
  quantize_colors(line, n, pair.offset, pair.scale, colors);
}

// Clears every master, then for each active, not yet grouped, non-ratio mapping, marks every later
// mapping with the same x channel, operation and transform (and y or second channel where used) as
// sharing master i. A mapping with no match keeps -1. Ratio mappings never match, because the
// partner's transform would have to equal the master's.
void calc_redundancy(int recompute_rate) {
  for (input_mapping& m : input_mappings) m.master = -1;
  hilbert_lookahead = 0;
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mapping& a = input_mappings[i];
    if (!a.active || a.master != -1) continue;
    // Set when any mapping still ungrouped at its turn uses the Hilbert operation; a grouped one
    // shares its master's operation.
    if (a.operation == operation_hilbert) hilbert_lookahead = 1;
    if (a.transform == transform_fourier_ratio) continue;
    for (int j = i + 1; j < input_mapping_max; ++j) {
      input_mapping& b = input_mappings[j];
      if (!b.active || b.master != -1) continue;
      if (b.x_channel != a.x_channel || b.operation != a.operation || b.transform != a.transform)
        continue;
      if (a.takes_y && b.y_channel != a.y_channel) continue;
      if (a.second_input && b.second_channel != a.second_channel) continue;
      a.master = i;
      b.master = i;
      if (settings_resources.debug) std::fprintf(stderr, "calc redundancy ch %d <-- %d\n", i, j);
    }
  }
  if (recompute_rate) compute_fft_rate();
}

// Each sample expands to 16 values, bit 15 first: 32767 for a set bit, -32768 for a clear one.
// Example: sample 3 gives fourteen -32768 then two 32767. For n 20, source[1] contributes only its
// top 4 bits. NaN counts as 0.
void bit_raster(const float* source, float* dest, int n) {
  if (n <= 0) return;
  const int whole = n / 16, rest = n % 16;
  auto bits = [&](float v, int count, float* out) {
    const float r = std::rint(v);
    const int s = r != r ? 0 : (int)std::clamp(r, -32768.0f, 32767.0f);
    for (int b = 0; b < count; ++b) out[b] = ((s >> (15 - b)) & 1) ? 32767.0f : -32768.0f;
  };
  for (int i = 0; i < whole; ++i) bits(source[i], 16, dest + 16 * i);
  if (rest) bits(source[whole], rest, dest + 16 * whole);
}

// Class = rint(classes * (32767 - s) / 65536), so high samples land in low classes. Example with
// 256 classes: 32767 gives 0, and -32768 gives 256, which is clamped to 255.
void sample_histogram(const float* source, float* dest, int classes, int samples) {
  if (classes <= 0) return;
  // 32-bit counters in the caller's float area, converted in place: one
  // slide may put 65536 samples into one class.
  static_assert(sizeof(uint32_t) == sizeof(float));
  uint32_t* counts = reinterpret_cast<uint32_t*>(dest);
  std::memset(counts, 0, sizeof(uint32_t) * (size_t)classes);
  const float m = (float)classes;
  for (int i = 0; i < samples; ++i) {
    const float c = std::rint(m * (32767.0f - source[i]) / 65536.0f);
    int index = c != c ? 0 : c < 0.0f ? 0 : c >= m ? classes - 1 : (int)c;
    ++counts[index];
  }
  // Each slot's count is read before the same slot is overwritten with its float.
  for (int i = 0; i < classes; ++i) {
    const uint32_t v = counts[i];
    dest[i] = (float)v;
  }
}

// For a histogram, gain times the largest count is 65534, and the floor of 2 caps the gain at
// 32767. Otherwise the gain brings the peak magnitude (at least 1) to 32767.
float agc_gain(int transform, const float* values, int bins) {
  if (transform == transform_histogram) {
    float m = 2.0f;
    for (int i = 0; i < bins; ++i) m = std::max(m, values[i]);
    return 32767.0f / (0.5f * m);
  }
  int n = bins;
  // Only the filled part counts; the -32768 padding after it would otherwise set the peak.
  if (transform == transform_bit_raster) n = std::min(16 * geometry.slide_size, bins);
  if (transform == transform_sample_raster) n = std::min(geometry.slide_size, bins);
  float p = 1.0f;
  for (int i = 0; i < n; ++i) p = std::max(p, std::fabs(values[i]));
  return 32767.0f / p;
}

// Writes the transform of job.window into transform_output, using third_buffer for the second
// input of ratio and crosscorrelation. It returns with the output untouched when the plans do not
// fit the current size or the transform is unknown.
void run_transform(pipeline_job& job) {
  const int n = geometry.transform_size, bins = geometry.transform_bins;
  const fft_plan* main_plan = &transform_fft_plan;
  const fft_plan* half_plan = &half_fft_plan;
  // Plans not (yet) built for this size leave the output as it is.
  if (main_plan->n != bins) return;
  if (job.transform == transform_crosscorrelation && half_plan->n != bins / 2) return;
  float* out = job.transform_output;
  float* third = job.third_buffer;
  const auto& v = vector_ops;
  switch (job.transform) {
    case transform_fourier:
      v.vec_window(out, job.window, normalized_window, n);
      fft_real_forward(out, *main_plan);
      // With bin i at 2i, out[1] is bin 0's imaginary part; zeroing it makes bin 0 purely real.
      out[1] = 0.0f;
      break;
    case transform_complex_fourier:
      v.vec_window_iq(out, job.window, job.second_window, half_window, bins);
      fft_complex_forward(out, *main_plan);
      // Exchanges the halves of the interleaved result, putting the upper half's complex values
      // (the negative frequencies) first.
      for (int i = 0; i < bins; ++i) std::swap(out[i], out[i + bins]);
      break;
    case transform_fourier_ratio:
      v.vec_window(out, job.window, normalized_window, n);
      v.vec_window(third, job.second_window, normalized_window, n);
      fft_real_forward(out, *main_plan);
      fft_real_forward(third, *main_plan);
      out[1] = 0.0f;
      third[1] = 0.0f;
      break;
    case transform_autocorrelation:
      v.vec_window(out, job.window, normalized_window, n);
      fft_real_forward(out, *main_plan);
      // Power spectrum then inverse transform: the autocorrelation, computed through the frequency
      // domain.
      v.vec_power_inplace(out, bins);
      fft_real_inverse(out, *main_plan);
      break;
    case transform_crosscorrelation:
      v.vec_window(out, job.window, half_window, bins);
      v.vec_window(third, job.second_window, half_window, bins);
      fft_real_forward(out, *half_plan);
      fft_real_forward(third, *half_plan);
      v.vec_cmul_conj(third, out, bins / 2);
      fft_real_inverse(out, *half_plan);
      // Swapping the halves of the circular result puts lag zero in the middle.
      for (int i = 0; i < bins / 2; ++i) std::swap(out[i], out[i + bins / 2]);
      break;
    case transform_bit_raster: {
      // Example: a 64-sample slide gives 1024 bit values; the bins after them are filled with
      // -32768.
      const int m = std::min(16 * geometry.slide_size, bins);
      bit_raster(job.window, out, m);
      v.vec_fill_floats(-32768.0f, out + m, bins - m);
      break;
    }
    case transform_sample_raster: {
      const int m = std::min(geometry.slide_size, bins);
      v.vec_copy_floats(job.window, out, m);
      v.vec_fill_floats(-32768.0f, out + m, bins - m);
      break;
    }
    case transform_histogram:
      // Counts at most one slide of samples, and never more than the transform size.
      sample_histogram(job.window, out, bins, std::min(geometry.slide_size, n));
      break;
    default:
      return;
  }
  // Transforms of B real values leave the upper half defined, so the spaces
  // that pair values as complex bins read zeros there, never stale data.
  if (job.transform >= transform_crosscorrelation) v.vec_zero_floats(out + bins, bins);
}

// Copies all N floats into the mapping's published area inside the publish turn.
void publish_transform(pipeline_job& job) {
  float* area = mapping_area(job.mapping, mapping_published_offset);
  if (!area || !job.transform_output) return;
  // Every transform leaves N floats defined (run_transform zeroes the
  // upper half of the B-value ones), and the complex spaces read them all.
  const int count = geometry.transform_size;
  wait_publish(job);
  vector_ops.vec_copy_floats(job.transform_output, area, count);
  release_publish(job);
}

// Power of the bin range, then averaging, beam and measurement in the averaging turn; when
// drawing, it reduces, takes log2, differentiates and equalizes the visible columns before
// quantizing.
void build_magnitude_line(pipeline_job& job, int accumulate, int first, int end, int k) {
  const bin_range r = value_range(job, accumulate, first, end, k);
  float* line = job.float_line;
  wait_publish(job);
  vector_ops.vec_power(job.transform_output + 2 * r.begin, line + r.begin, r.end - r.begin);
  release_publish(job);
  int equalize = equalization_on();
  // A bank add alone need not hold the worker until its turn.
  if (accumulate && job.averaging_lock && !job.beam && !job.measure &&
      line_consumers.add_in_turn(job, line, r.end, equalize)) {
    job.averaging_lock = nullptr;
    accumulate = 0;
  }
  wait_averaging(job);
  if (accumulate) line_consumers.collect_power(job, line, r.end, equalize);
  int beam_has_gains = 0;
  // The beam may change whether equalization still applies and reports whether it supplied gains.
  if (job.beam) equalize = line_consumers.beam_power(job, line, first * k, end * k, equalize, &beam_has_gains);
  if (job.measure) measure_job_line(job, line, r.end, equalize);
  release_averaging(job);
  if (!job.draw) return;
  if (k > 1) {
    // Reduction applies the gains and the ceiling itself, so equalization is switched off to avoid
    // applying it twice.
    reduce_bins(line, job.mapping, first, end, k, 1.0f, equalize, line);
    equalize = 0;
  }
  const int columns = end - first;
  // From here the line is indexed by column (equal to bin when k is 1).
  fast_log2_vector(line + first, columns);
  if (job.space == space_magnitude_d1) diff1_bins(line + first, columns);
  if (job.space == space_magnitude_d2) diff2_bins(line + first, columns);
  if (job.space == space_magnitude_d3) diff3_bins(line + first, columns);
  if (equalize && !beam_has_gains) line_consumers.equalize_db(line, first, end, db_calibration.full_scale_level);
  quantize_columns(job, line, first, end, color_scale_magnitude);
}

// The line ends as the second window's log level minus the first's plus the calibration offset.
void build_ratio_line(pipeline_job& job, int accumulate, int first, int end) {
  const int k = std::max(1, spectro.hz_scale);
  const bin_range r = value_range(job, accumulate, first, end, k);
  float* line = job.float_line;
  const int equalize = equalization_on();
  wait_publish(job);
  // y into the line first: the x half then overwrites the y spectrum.
  log_magnitude(job.third_buffer, line, r.begin, r.end, job.space, equalize);
  log_magnitude(job.transform_output, job.third_buffer, r.begin, r.end, job.space, equalize);
  release_publish(job);
  const float offset = db_calibration.calibration_offset;
  for (int i = r.begin; i < r.end; ++i) line[i] = line[i] - job.third_buffer[i] + offset;
  feed_plain(job, accumulate, line, r, k, first, end);
  if (!job.draw) return;
  if (k > 1) reduce_bins(line, job.mapping, first, end, k, 1.0f, 0, line);
  quantize_columns(job, line, first, end, color_scale_magnitude);
}

// Phase builders run in steps. phase_step_values only computes the phases into the carry.
// Intermediate lines of a batch take differences through the carry. phase_step_finish diffs
// against the shared area under the phase lock. Group delay is half the phase difference from the
// previous line.
void build_phase_line(pipeline_job& job, int accumulate, int first, int end) {
  const int k = std::max(1, spectro.hz_scale);
  const bin_range r = value_range(job, accumulate, first, end, k);
  float* line = job.float_line;
  if (job.phase_step != phase_step_finish) {
    wait_publish(job);
    const float* src = job.transform_output;
    atan2_complex_vector(src + 2 * r.begin, line + r.begin, r.end - r.begin);
    release_publish(job);
    if (job.space == space_phase_delay)
      vector_ops.vec_mul_floats(line + r.begin, phase_delay_weights + r.begin, r.end - r.begin);
  }
  // The batch's first line: phases now, the rest in its turn after the batch.
  if (job.phase_step == phase_step_values) {
    // The carry now holds this line's phases, which the batch's next line reads as the previous
    // ones.
    if (job.phase_carry) vector_ops.vec_copy_floats(line + r.begin, job.phase_carry + r.begin, r.end - r.begin);
    return;
  }
  float* const area = mapping_area(job.mapping, mapping_group_delay_offset);
  if (job.space == space_group_delay && job.phase_carry && area) {
    // In a line batch the phases go from line to line through the carry; the
    // mapping's area is read and written once, by the batch's first line in
    // its turn.
    float* carry = job.phase_carry;
    if (job.phase_step == phase_step_finish) {
      float* previous = area;
      if (job.phase_lock) wait_ticket(*job.phase_lock, job.phase_ticket);
      if (previous) {
        for (int i = r.begin; i < r.end; ++i) {
          // After the batch, the carry holds the last line's phases, which become the area's
          // previous phases for the next batch.
          line[i] = (line[i] - previous[i]) * 0.5f;
          previous[i] = carry[i];
        }
      }
      if (job.phase_lock) {
        release_ticket(*job.phase_lock);
        job.phase_lock = nullptr;
      }
    } else {
      for (int i = r.begin; i < r.end; ++i) {
        const float phase = line[i];
        // Example: phase 1.0 after a carried 0.4 gives a group delay of 0.3.
        line[i] = (phase - carry[i]) * 0.5f;
        carry[i] = phase;
      }
    }
  } else if (job.space == space_group_delay) {
    float* previous = area;
    if (job.phase_lock) wait_ticket(*job.phase_lock, job.phase_ticket);
    if (previous) {
      for (int i = r.begin; i < r.end; ++i) {
        const float phase = line[i];
        line[i] = (phase - previous[i]) * 0.5f;
        previous[i] = phase;
      }
    }
    if (job.phase_lock) {
      release_ticket(*job.phase_lock);
      job.phase_lock = nullptr;
    }
  }
  feed_plain(job, accumulate, line, r, k, first, end);
  if (!job.draw) return;
  if (k > 1) reduce_bins(line, job.mapping, first, end, k, 1.0f, 0, line);
  quantize_columns(job, line, first, end, color_scale_phase);
}

// Chooses the source scaling by space and transform, copies the range into the line, feeds it,
// then takes a signed log of the drawn columns.
void build_log_line(pipeline_job& job, int accumulate, int first, int end) {
  const int k = std::max(1, spectro.hz_scale);
  const int bins = geometry.transform_bins;
  const bin_range r = value_range(job, accumulate, first, end, k);
  float* line = job.float_line;
  const int n = r.end - r.begin;
  wait_publish(job);
  const float* src = job.transform_output;
  const auto& v = vector_ops;
  if (job.space == space_re || job.space == space_im) {
    const int part = job.space == space_im ? 1 : 0;
    // Re and Im take the interleaved part of bin i.
    for (int i = r.begin; i < r.end; ++i) line[i] = src[2 * i + part];
  } else if (job.space == space_agc_log) {
    v.vec_scale_floats3(line + r.begin, src + r.begin, agc_gain(job.transform, src, bins), n);
  } else if (job.transform == transform_autocorrelation) {
    v.vec_scale_floats3(line + r.begin, src + r.begin, geometry.power_norm, n);
  } else if (job.transform == transform_crosscorrelation) {
    v.vec_scale_floats3(line + r.begin, src + r.begin, 4.0f * geometry.power_norm, n);
  } else if (job.transform == transform_histogram) {
    // Example: with 512 bins, a count of 10 becomes 1280.
    v.vec_scale_floats3(line + r.begin, src + r.begin, 65536.0f / (float)bins, n);
  } else if (line != src) {
    v.vec_copy_floats(src + r.begin, line + r.begin, n);
  }
  release_publish(job);
  feed_plain(job, accumulate, line, r, k, first, end);
  if (!job.draw) return;
  if (k > 1) reduce_bins(line, job.mapping, first, end, k, 1.0f, 0, line);
  fast_signed_log_vector(line + first, end - first);
  int family = color_scale_log;
  if (job.space == space_re || job.space == space_im) family = color_scale_re_im;
  else if (job.transform == transform_histogram) family = color_scale_histogram_log;
  quantize_columns(job, line, first, end, family);
}

void build_linear_line(pipeline_job& job, int accumulate, int first, int end) {
  const int k = std::max(1, spectro.hz_scale);
  const int bins = geometry.transform_bins;
  const bin_range r = value_range(job, accumulate, first, end, k);
  float* line = job.float_line;
  const int n = r.end - r.begin;
  wait_publish(job);
  const float* src = job.transform_output;
  const auto& v = vector_ops;
  const bool histogram = job.transform == transform_histogram;
  if (job.space == space_agc_linear) {
    const float gain = agc_gain(job.transform, src, bins);
    if (histogram)
      v.vec_scale_offset_floats(line + r.begin, src + r.begin, gain, -32768.0f, n);
    else
      v.vec_scale_floats3(line + r.begin, src + r.begin, gain, n);
  } else if (job.transform == transform_autocorrelation) {
    v.vec_scale_floats3(line + r.begin, src + r.begin, geometry.power_norm, n);
  } else if (job.transform == transform_crosscorrelation) {
    v.vec_scale_floats3(line + r.begin, src + r.begin, 4.0f * geometry.power_norm, n);
  } else if (histogram) {
    v.vec_scale_offset_floats(line + r.begin, src + r.begin, 65536.0f / (float)bins, -32768.0f, n);
  } else if (line != src) {
    v.vec_copy_floats(src + r.begin, line + r.begin, n);
  }
  release_publish(job);
  feed_plain(job, accumulate, line, r, k, first, end);
  if (!job.draw) return;
  if (k > 1) reduce_bins(line, job.mapping, first, end, k, 1.0f, 0, line);
  quantize_columns(job, line, first, end, color_scale_linear);
}

void build_line(pipeline_job& job) {
  // k is held to 1..64, so the division is always defined and the first column is first_bin / k.
  const int k = std::max(1, std::min(64, spectro.hz_scale));
  int first = k > 0 ? spectro.first_bin / k : 0;
  int end = first + job.line_length;
  clamp_columns(first, end, k);
  // Averaging happens only for the mapping the consumers collect.
  const int accumulate = job.accumulate && line_consumers.collect_channel() == job.mapping;
  if (job.phase_step == phase_step_finish) {
    // The phases are in the line already.
    build_phase_line(job, accumulate, first, end);
    return;
  }
  const bool ratio = job.transform == transform_fourier_ratio;
  const int space = job.space;
  float* own = job.workspace ? reinterpret_cast<float*>(job.workspace + workspace_output_offset) : nullptr;
  if (job.publish_lock && own && job.transform_output != own) {
    // A follower takes its copy of the master's transform in its turn and
    // builds from the copy, so the next master's publish waits only for
    // the copy, not for the whole line.
    const bin_range r = value_range(job, accumulate, first, end, k);
    // Copies at least B floats and more when the range's interleaved bins reach further. Example:
    // N 2048, B 1024, range end 700 gives 1400.
    const int count = std::min(geometry.transform_size, std::max(2 * r.end, geometry.transform_bins));
    wait_publish(job);
    vector_ops.vec_copy_floats(job.transform_output, own, count);
    release_publish(job);
    job.transform_output = own;
  }
  if (space <= space_magnitude_d3) {
    if (ratio)
      build_ratio_line(job, accumulate, first, end);
    else
      build_magnitude_line(job, accumulate, first, end, k);
    return;
  }
  // Ratio with magnitude spaces was handled above; these complex-value spaces read the difference
  // instead.
  if (ratio && space <= space_im) {
    // x minus y, complex value by complex value, into the third buffer: the
    // builders then read the difference.
    const bin_range r = value_range(job, accumulate, first, end, k);
    float* x = job.transform_output;
    float* y = job.third_buffer;
    for (int i = 2 * r.begin; i < 2 * r.end; ++i) y[i] = x[i] - y[i];
    job.transform_output = y;
  }
  // Dispatch relies on the space enum order: phases up to group delay, then the log spaces, then
  // linear.
  if (space <= space_group_delay)
    build_phase_line(job, accumulate, first, end);
  else if (space <= space_im || space == space_logarithmic || space == space_agc_log)
    build_log_line(job, accumulate, first, end);
  else
    build_linear_line(job, accumulate, first, end);
}

// Combines each column's k bins: mode 0 takes the minimum, mode 1 the maximum, mode 2 the minimum
// for mappings 1, 4 and 7 and the maximum otherwise, mode 3 the mean and mode 4 the sum. Example:
// mode 3 with bins 1, 2, 3, 6 gives 3. With gains, each bin is weighted first and the result is
// capped at 2^full_scale_level - 1. An out-of-range mode leaves dest as it was.
void reduce_bins(const float* source, int mapping, int first, int end, int k, float scale,
                 int equalize, float* dest) {
  const int mode = geometry.reduction_mode;
  if (mode < 0 || mode > 4 || k < 1) return;
  const float* gains = equalize ? line_consumers.equalization_gains() : nullptr;
  const float ceiling = std::exp2(db_calibration.full_scale_level) - 1.0f;
  const bool pick_min = mode == 0 || (mode == 2 && (mapping == 1 || mapping == 4 || mapping == 7));
  // Callers pass the same array as source and dest; column c is written after its bins c*k.. are
  // read, and c never exceeds c*k.
  for (int c = first; c < end; ++c) {
    const int b = c * k;
    float acc = gains ? source[b] * gains[b] : source[b];
    for (int i = 1; i < k; ++i) {
      const float value = gains ? source[b + i] * gains[b + i] : source[b + i];
      if (mode <= 2)
        acc = pick_min ? std::min(acc, value) : std::max(acc, value);
      else
        acc += value;
    }
    if (mode == 3)
      acc = acc * scale / (float)k;
    else if (scale != 1.0f)
      acc *= scale;
    if (gains && acc > ceiling) acc = ceiling;
    dest[c] = acc;
  }
}

void diff1_bins(float* v, int n) {
  if (n <= 0) return;
  const float o = db_calibration.calibration_offset;
  // Runs backward so that v[i-1] is still unchanged when read. Example: 5, 7, 4 gives o, o-2, o+3.
  for (int i = n - 1; i >= 1; --i) v[i] = o + v[i - 1] - v[i];
  v[0] = o;
}

void diff2_bins(float* v, int n) {
  if (n <= 0) return;
  const float o = db_calibration.calibration_offset;
  if (n < 3) {
    for (int i = 0; i < n; ++i) v[i] = o;
    return;
  }
  // before holds the original v[i-1], because v[i-1] has already been overwritten. Example: 1, 4,
  // 9 gives the middle value o+2; with n below 3, every value is o.
  float before = v[0];
  for (int i = 1; i <= n - 2; ++i) {
    const float here = v[i];
    v[i] = o + before - 2.0f * here + v[i + 1];
    before = here;
  }
  v[0] = o;
  v[n - 1] = o;
}

void diff3_bins(float* v, int n) {
  if (n <= 0) return;
  const float o = db_calibration.calibration_offset;
  if (n < 4) {
    for (int i = 0; i < n; ++i) v[i] = o;
    return;
  }
  // Same carrying of the original previous value. Example: 0, 1, 8, 27 gives v[1] = o-6, with the
  // last two values set to o.
  float before = v[0];
  for (int i = 1; i <= n - 3; ++i) {
    const float here = v[i];
    v[i] = o + before - 3.0f * here + 3.0f * v[i + 1] - v[i + 2];
    before = here;
  }
  v[0] = o;
  v[n - 2] = o;
  v[n - 1] = o;
}
