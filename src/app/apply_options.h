// Applying the settings record: the settings file in its place of
// precedence, the checking of every value and its copy into the subsystem
// that owns it; and the opening of the windows the settings ask for.
#pragma once

#include <cstdio>

#include "core/options.h"

// The start-up step: reads the settings file (unless "-reset" or
// "-xtsessionID"), checks every value of settings_resources and hands it to
// its owner. Messages go to standard error. The outputs are "-memory",
// "-pause", "-play", "-record" and "-tonegenerator" after the settings file.
void apply_options(int& memory_megabytes, char& pause, char& play, char& record,
                   char& tone_generator);

// What apply_options returns through its outputs.
struct start_requests {
  int memory_megabytes = -1;
  char pause = 0, play = 0, record = 0, tone_generator = 0;
};

// Facts of the machine that the checks depend on; apply_options fills them
// from the running program, tests give their own.
struct apply_environment {
  int processor_count = 1;
  int screen_width = 1024;
  int screen_height = 768;
  int record_device_count = 0;
  int play_device_count = 0;
  bool jack_available = false;
  bool have_display = false;  // false: nothing that needs the X server is done
  // The record source of "-devaudioN" for an existing device: the source
  // index or -1. Null: the source names alone are checked.
  int (*parse_record_source)(int device, const char* word) = nullptr;
};

// The checking and copying alone (everything after the settings file and the
// put-back of command-line values): writes its messages to `messages`.
start_requests apply_settings(settings_record& record, const apply_environment& env,
                              FILE* messages);

// "-threads" and "-pipeline" against the processor count (negative: not
// given); messages for refused values go to `messages`.
void decide_thread_counts(int threads, int pipeline, int processors, int& thread_count,
                          int& pipeline_size, FILE* messages);

// The settings whose command-line value goes before the settings file: puts
// the values of `before_file` back into `after_file` as the precedence rules
// say (pause/play/record as a group, fftsize/overlap/slidesize together, ...).
void restore_command_line_settings(settings_record& after_file, const settings_record& before_file);

// Opens every window whose show setting is on; the last opener's result.
int open_requested_windows();

// "WxH+X+Y" or "+X+Y"; fields the text does not give keep their values.
// width/height may be null (then read and dropped).
void parse_geometry(const char* text, int* x, int* y, int* width, int* height, int min_width,
                    int min_height);

void print_scheduling();

// Steps of apply_settings, used by read_resources for "-sysinfo" as well.
void apply_mixer_options(const settings_record& record);

// The show settings that are on, in the order open_requested_windows opens
// them (option words without "-"); returns how many.
int requested_window_words(const settings_record& record, const char** words, int max_words);
