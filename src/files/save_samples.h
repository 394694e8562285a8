// Writing a range of the analysed samples out: a 16-bit PCM WAVE file, or
// raw interleaved samples to standard output. Main thread only.
#pragma once

// The 44-byte header of a 16-bit PCM WAVE file of frames frames; 1, or -1
// with errno set when it could not be written whole.
int write_wave_header(int fd, int channels, double rate, int bytes_per_sample, long long frames);
// Writes the frames between the two ends (distances back from the newest
// sample; the older end is included, the newer one not), one channel per
// enabled input mapping after its operation, dithered to 16 bits. With a
// path: a WAVE file; without: raw to standard output ("-stdout" only).
// 1 when written whole; -1 when refused or failed (a message was shown for
// failures). A file cut short keeps a header that matches what it holds.
int save_sample_range(const char* path, int one_end, int other_end);
// Test hook: called after every block written with the frames so far;
// returning nonzero stops the save as the progress bar's Stop would.
using save_step_fn = int (*)(long long frames_written);
void set_save_step_hook(save_step_fn hook);
