// The input readers: standard input's toolkit input handler, and
// push_channel_samples for the record devices (audio/record_reader.h), the
// JACK thread and the tone generator. They turn what arrives into 16-bit samples per input channel,
// decimate on the way when "Decimate By" is 2 or more, append to the input
// FIFOs and run the live loop.
#pragma once

#include <cstddef>
#include <cstdint>


// Largest float block the decimator takes at once.
inline constexpr int decimator_block_floats = 65536;

struct input_reader_counters {
  long long fragments = 0;        // device fragments read
  long long potential_drops = 0;  // full FIFO or full device buffer
  long long dropped_samples = 0;  // samples a full FIFO refused
  long long stream_frames = 0;    // frames decoded from standard input
  long long surges_dropped = 0;
  int stalls = 0;                 // recordings paused after repeated short reads
};
extern input_reader_counters reader_counters;

// Filter tables selected, states and mixers back to their start (record
// start, decimation change).
void reset_channel_decimators();
// The down mixer's setting m (-8192..8192): channel 0's oscillator turns by
// m / n + 1 / (4 x decimate_by) of the input rate per sample (A = n / (4 x
// decimate_by), B = m), or with quadrature input by m / n + 1/4 (A = m,
// B = n / 4); every other channel takes channel 0's steps and phases.
void set_down_mixer_steps(int m, int decimate_by, int quadrature);

// The end of a stream into channels 0..channels-1: what their decimators
// hold is completed to whole blocks and pushed out of the filters with zeros
// into the 16-bit FIFOs. Returns the samples at the end of each FIFO that
// stand for no input (the filters' lag); 0 without decimation or when
// nothing was taken since the last flush.
int flush_channel_decimators(int channels);
// Standard input has data (its toolkit input handler).
void read_input_stream();
// 1 when some samples were refused (counted as dropped).
int push_channel_samples(const int16_t* samples, int n, int channel);
void decimate_channel(int channel, int partner);
void decimate_block(float* block, int length, int channel, int log2_factor);
void decimate_block_downmixed(float* block, int length, int channel, int log2_factor);

// One stream channel q of `frames` interleaved frames of `channels`
// channels in a "-format" encoding code, to 16 bits. Returns frames decoded
// (0 for an unknown code).
int decode_stream_channel(const unsigned char* bytes, int frames, int channels, int q, int encoding,
                          int16_t* out);
// Bytes per sample of an encoding code (0 unknown).
int stream_bytes_per_sample(int encoding);
