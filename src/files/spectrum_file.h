// Spectrum text files: one "%f %f" line (Hz, value) per point.
#pragma once

// Writes average bank 0..11, or for bank -1 the equalization curve, to path.
// 1 on success; -1 after reporting the system's error text and the path.
int save_spectrum_file(const char* path, int bank, int flag);
