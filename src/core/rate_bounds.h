// The sample rates the program's rate and time arithmetic holds (Hz), for
// every rate it is given: file headers, the raw parameters, "-samplerate"
// and the settings file.
#pragma once

// Above: the rate rounded to an int (output rate, device windows, sound
// devices) and doubled for complex spectra stays below 2^31; 1e9 is exact in
// a float. Below 1 Hz a device rate rounds to an output rate of 0, and the
// hours of a long file's times no longer fit the clock's int fields.
inline constexpr int lowest_sound_rate = 1;
inline constexpr int highest_sound_rate = 1000000000;

// NaN fails both comparisons.
constexpr bool sound_rate(double hz) { return hz >= lowest_sound_rate && hz <= highest_sound_rate; }
