// The calls loading and saving make upwards: into the audio output, the
// analysis models and the views. The program installs them once at start-up
// (install_file_hooks in app/startup.h); tests install the program's or
// their own. Every hook starts as a no-op, never as a call upwards.
#pragma once

#include <cstdint>

struct file_hooks_record {
  // ---- loading ----
  // The file's rate became the analysis rate: the play rate and the fades
  // follow it.
  void (*rate_changed)(double rate) = [](double) {};
  // The channels loaded: the count the input switch takes for the file's
  // sources (the standard-input stream record's).
  void (*channels_loaded)(int count) = [](int) {};
  // The analysis input becomes the loaded file: the input kind and
  // everything that follows from it (channels, slide size, rates, offset).
  void (*switch_to_file_input)() = [] {};
  // After the switch to file input: the measured frequency range keeps its
  // frequencies at the new rate (ratio: old rate / new rate).
  void (*frequency_range_moved)(float ratio) = [](float) {};
  // No file could be opened and the buffers are those of live input: the
  // raw parameters dialog, when up, goes, and the views drop the old file.
  void (*open_failed)() = [] {};
  // The levels were calibrated again for a file's scale factor: the level
  // layout and displays follow.
  void (*levels_changed)() = [] {};
  // A file's rate moved every bin: the average banks and the equalization
  // curve follow it.
  void (*bins_moved)() = [] {};
  // Before the rows are requested: the view goes to the file's end, so
  // that the rows computed first are those it shows.
  void (*view_file_end)() = [] {};
  // Before the first line of the new picture: the rest of it is cleared.
  void (*decoding_starts)() = [] {};
  // The samples decoded into a loaded channel's ring, n from its start
  // (the pre-roll's zeros first): the clip counts follow.
  void (*samples_loaded)(const int16_t* samples, int n, int channel) = [](const int16_t*, int, int) {};
  // Every line handed: the cursor centred and the view at the file's end
  // (which a decoder giving less than it promised has moved).
  void (*loaded)() = [] {};

  // ---- saving ----
  // A block of interleaved samples was written: the clip counts follow.
  void (*samples_saved)(const int16_t* samples, int frames, int channels) = [](const int16_t*, int, int) {};
  // A save ended: the measurements follow.
  void (*save_ended)() = [] {};
};
extern file_hooks_record file_hooks;
