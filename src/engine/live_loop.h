// The live intake loop: moves whole slides from the input FIFOs into the
// sample rings, copies them to standard output, feeds the histogram and clip
// counts and submits the lines that fall due. Also the pause flush and the
// descriptor helpers shared with the file and audio code. Main thread only.
#pragma once

#include <cstddef>

// Samples that stay in every FIFO (and are copied past the slide) while a
// "Hilbert" mapping is in use.
inline constexpr int live_lookahead_samples = 37;
// Frames of one interleaved standard-output write.
inline constexpr int stdout_interleave_samples = 589824;

struct live_loop_counters {
  long long slides = 0;        // slides moved since start
  long long lines = 0;         // lines produced since start
  int lines_filled = 0;        // lines filled since the last reset, -1 once past 32766
  int samples_gathered = 0;    // integrate mode: samples towards the next line
  int stopped_early = 0;       // calls that stopped because the state changed under a pump
  long long stdout_failures = 0;
  bool stdout_failure_said = false;  // "live: standard output write error" shown
};
extern live_loop_counters live_counters;

// The loop: n is the samples per channel the caller just added (-1: no
// limit); blocking is the callers' word for the standard-output copy, which
// always goes through standard output's queue (engine/stdout_queue.h): a
// slide whose copy does not fit stays in the FIFOs and intake pauses.
// Returns the slides moved. A call made while another runs (from inside an
// event pump) moves nothing.
int get_slip_data(int n, int blocking);
// n frames of every enabled channel from its current sample pointer,
// interleaved, into standard output's queue: bytes queued, or -1.
long write_stdout_slide(int n);
// The queue drained after a pause of the intake: the held slides move on
// (a finished stream's too) and the standard-input reader starts again.
void resume_live_intake();
// At quit: the queue's rest delivered or reported, with the samples a
// paused intake still holds.
void finish_stdout_output();
void wrap_rings(int position, int slide);
int prime_input_fifos();
// End of a stream input: the samples short of a whole slide (and those held
// back as look-ahead) are completed with zeros and run through the loop, so
// every sample read is analysed and drawn; only the real ones go on to
// standard output. Then lines still waiting for the display are shown as
// soon as pacing allows. The last `padded` samples held in each FIFO (a
// decimator's flush) are analysed but not copied either. Returns the slides
// moved.
int finish_stream_input(int padded = 0);
void clear_ring_ahead();
float* slide_float_window(int shift, int length, float* window);

long read_full(int fd, void* buffer, std::size_t n);
long write_full(int fd, const void* buffer, std::size_t n);

// Display step after lines were produced: the pipeline's
// update_display_after_lines, replaceable for tests and the benchmark.
extern void (*live_display_step)();
