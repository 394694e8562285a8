// The OSS sound devices and mixers: the record and play device tables, the
// probe, record sources, fragments and starting and stopping device I/O.
// This build finds no sound devices: the tables stay empty, every start of
// device I/O that needs a device fails and the report says none was found.
#pragma once

#include <X11/Intrinsic.h>

#include "audio/audio_config.h"

inline constexpr int audio_device_max = 8;

struct record_route {
  int on = 0;
  int input_channel = -1;
};

struct record_device {
  XtInputId input_id = no_input_id;
  int fd = -1;
  int device_number = 0;     // /dev/audioN, /dev/dspN
  int fragment_bytes = 0;
  int fragment_count = 0;
  int drop_threshold = 0;    // fragments ready at which a drop is counted
  int first_read_check = 0;
  int short_reads = 0;
  int enabled = 0;
  int channels = 1;          // 1 mono, 2 stereo
  record_route routes[2];    // first sample of a frame; second (or mono)
  int left_used = 0, right_used = 0;
  int left_input_channel = 0, right_input_channel = 1;
  int channel_mask = 0;      // of the current record source: 0 mono, 1 left, 2 right, 3 stereo
  int rate_highlight = 1;
  double measured_rate = -1.0;
};

struct play_device {
  XtInputId input_id = no_input_id;
  int fd = -1;
  int device_number = 0;
  int fragment_bytes = 0;
  int fragment_count = 0;
  int enabled = 0;
  int plays_tone = 0;
  int monitor = 0;
  int channels = 2;
  int left_position = 0, right_position = 1;  // into virtual_positions
  int rate_highlight = 1;
  double measured_rate = -1.0;
};

extern record_device record_devices[audio_device_max];
extern play_device play_devices[audio_device_max];
extern int record_device_count;
extern int play_device_count;

// Start of the sound layer, before the display opens: probes mixers and
// sound devices 0..7 and builds the tables.
void init_audio_devices();
// Stops the mixer-level poll and closes every open mixer descriptor.
void close_mixers();
// "-mixerN": gives mixer n's record and play devices sound device `device`.
void assign_dsp_to_mixer(int mixer, int device);
// "-fullduplex": pairs mixer i with sound device i and rebuilds the tables.
void pair_audio_devices_one_to_one();

// "-devaudioN" word: one of the mixer channel names, "null", "mic", "left"
// or "right". The channel mask, or -1 for an unknown word or a source the
// device lacks (always -1 for a device that does not exist).
int parse_record_source_option(int record_device, const char* word);
// Channel mask of the device's current record source (0 for no device).
int record_channel_mask(int record_device);
void set_record_channel_mask(int record_device, int mask);
// Wanted channel count from the mask: 2 when not 0, else 1.
void update_record_channel_count(int record_device);
// The mixer channel name of the record source (-1: the current one), or "null".
const char* record_source_name(int record_device, int source, int blank_for_underscore);
// "-outmaskN": accepted and ignored.
void set_play_channel_mask(int play_device, int mask);

// "/dev/audio" + device number ("" for device 0) for kind 0 or 2 (record),
// 1 (play) or -1 (DSP table); index -1 gives "". Shared static text.
const char* audio_device_label(int index, int kind);

// Fragments ready for reading (SNDCTL_DSP_GETISPACE), at most the device's count.
int record_fragments_ready(int fd, int record_device);
// Runs the read handler of every record device that has one.
void poll_record_inputs();

// The chosen output: first enabled play device, -2 JACK, -1 standard output, -3 none.
int current_output();

// Starts live input: 1, or -1 when no input could be started.
int start_record_io();
// Starts play output: 1, or -1 when an output failed (all I/O then stopped).
int start_play_io(int prepare);
// Removes every device and stream input handler and closes the devices.
void stop_audio_io(int reset, int rearm, int fifo_reset);

// The audio device section of "-sysinfo", on standard output.
void print_audio_device_report(int flag);
