// Spectrum text files: one "%f %f" line (Hz, value) per point.
#pragma once

// The bank number that stands for the custom equalization curve.
inline constexpr int equalization_curve_bank = -1;

// Writes average bank 0..11, or for bank -1 the equalization curve, to path.
// The file is written beside the target under a temporary name and renamed
// (a link is followed to the file it names), so a failed write leaves an
// existing file as it was and no partial new one; an empty bank writes
// nothing and leaves the file alone. 1 on success; -1 after reporting the
// system's error text and the path.
int save_spectrum_file(const char* path, int bank, int mode);
// As save_spectrum_file, reporting a failure only when report is set; -1
// leaves the cause in errno (the save's first failing call).
int save_spectrum_file_report(const char* path, int bank, int mode, int report);
// Reads path into bank 0..11, or for bank -1 the custom equalization curve,
// with the sample-rate check when rate_check is set. 1 when pairs were read;
// -1 otherwise, reported (when report is set) with the system's error text,
// "not a regular file:" or "empty, no data in", and the bank left as it was.
int load_spectrum_file(const char* path, int bank, int report, int rate_check);
