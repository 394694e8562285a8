// The OSS sound devices and mixers: the probe at start-up and the mixer,
// sound-device, record and play device tables every later piece of device
// work addresses. Device I/O is in oss_io.h, record sources and levels in
// mixers.h.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "engine/toolkit_input_id.h"

inline constexpr int audio_device_max = 8;
inline constexpr int standard_rate_slots = 16;

// Entry 0 is 0; entries 1..16 are the standard rates. Entry k of a device's
// rate list belongs to entry k + 1 of this table.
extern const int sample_rate_table[standard_rate_slots + 1];
// OSS mixer channel names by channel number 0..24.
extern const char* const mixer_channel_names[25];
// The mixer channels that may serve as record sources, in preference order.
extern const int record_source_preferences[16];

struct record_route {
  int on = 0;
  int input_channel = -1;
};

// A moment the reader found fragments, for the rate monitor: when, and the
// fragments counted since the device started, these included.
struct fragment_find {
  timeval at{};
  int64_t counted = 0;
};
inline constexpr int fragment_finds_kept = 8;

struct record_device {
  toolkit_input_id input_id = no_input_id;
  int fd = -1;
  int frag_exponent = 0;
  int fragment_bytes = 0;
  int fragment_count = 0;
  int drop_threshold = 0;    // fragments ready at which a drop is counted
  int enabled = 0;
  int duplex = 0;            // 0 unknown, 1 half, 2 full duplex
  int can_trigger = 0;
  int channels_probed = 0;   // 2 after a probe, 0 when the device was busy
  int channels = 1;          // wanted channels: 1 mono, 2 stereo
  int first_read_check = 0;  // set at record start, cleared by the first read
  int short_reads = 0;
  // For the rate monitor: the fragments the first-read rule threw away
  // since the start (they arrived all the same), and the reader's last
  // finds (the start is the first), the newest at find_next - 1.
  int surge_fragments = 0;
  fragment_find finds[fragment_finds_kept];
  int find_next = 0;
  int rates[standard_rate_slots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int rate_highlight = 1;
  double measured_rate = -1.0;
  record_route routes[2];    // first sample of a frame; second (or mono)
  int left_used = 0, right_used = 0;
  int left_input_channel = 0, right_input_channel = 1;
  int mixer = -1;            // index into mixer_devices
  int device_number = 0;     // N of /dev/audioN
};

struct play_device {
  toolkit_input_id input_id = no_input_id;
  int fd = -1;
  int frag_exponent = 0;
  int fragment_bytes = 0;
  int fragment_count = 0;
  int drop_threshold = 0;
  int enabled = 0;
  int can_trigger = 0;
  int channels_probed = 0;
  int channels = 2;
  int writer_state = 0;
  int rates[standard_rate_slots] = {};  // 0 usable, -1 not usable
  int rate_highlight = 1;
  double measured_rate = -1.0;
  int left_position = 0, right_position = 1;  // into virtual_positions
  int plays_tone = 0;
  int monitor = 0;
  int mixer = -1;
  int device_number = 0;
};

// One mixer channel as the program uses it.
struct mixer_control {
  int valid = 0;
  int channel = 0;
  int stereo_kind = 1;    // 1 mono, 2 stereo
  int channel_mask = 0;   // 0 mono, 1 left, 2 right, 3 stereo
  int cached_level = -1;  // left in the low byte, right in the next; -1 unknown
};

struct mixer_device {
  int fd = -1;
  int oss_version = 0;
  int devmask = 0, recmask = 0, recsrc = 0, stereodevs = 0, caps = 0;
  int usb = 0;
  char type_text[16] = {};
  char codec_name[32] = {};
  int can_record = 0, can_play = 0;
  int two_dsp_codec = 0;
  int usable = 0;
  int mixer_number = 0;
  int record_index = -1, play_index = -1;
  int source_count = 0;
  int current_source = 0;
  mixer_control sources[7];
  mixer_control gain_control;
  mixer_control pcm_control;
};

struct dsp_device {
  int probe_fd = -1;   // -1 when the device was busy
  int write_only = 0;
  int number = 0;
  int record_index = -1, play_index = -1;
};

extern record_device record_devices[audio_device_max];
extern play_device play_devices[audio_device_max];
extern int record_device_count;
extern int play_device_count;
extern mixer_device mixer_devices[audio_device_max];
extern int mixer_device_count;
extern dsp_device dsp_devices[audio_device_max];
extern int dsp_device_count;
// Set when the mixers were found under the /dev/sound names.
extern int devfs_naming;

// Start of the sound layer, before the display opens: probes mixers and
// sound devices 0..7 and builds the tables; never fails.
void init_audio_devices();
// The probe and pairing; rebuilds every table from scratch.
void pair_audio_devices();
// "-fullduplex": pairs mixer i with sound device i and rebuilds the tables.
void pair_audio_devices_one_to_one();
// "-mixerN": gives mixer n's record and play devices sound device `device`
// and clears their probed capabilities.
void assign_dsp_to_mixer(int mixer, int device);
// Record device of the mixer that owns the play device, or -1.
int record_device_of_play_device(int play);

// "/dev/audio" + N (nothing for 0) of a record device (kind 0 or 2), play
// device (1) or sound-device entry (-1); index -1 gives "". The path follows
// the probed naming. Each returns one static buffer of its own.
const char* audio_device_label(int index, int kind);
const char* audio_device_path(int index, int kind);
const char* mixer_device_label(int mixer);
const char* mixer_device_path(int mixer);
const char* mixer_type_text(int mixer);
const char* mixer_codec_name(int mixer);

// Fills the record device's rate list from an open sound device; with record
// index -1 prints the rates instead.
void probe_dsp_rates(int record, int fd, int notify);
// 2 without the report flag; with it, prints the channel counts accepted.
int probe_dsp_channels(int fd, int report);
// For that record device (or all with -1) whose duplex state is unknown:
// opens it, reads its capabilities and closes it again.
void refresh_record_caps(int record);
// Reads the capabilities of an open sound device into its record device and
// the play device of the same mixer (kind 0 record index, 1 play index).
void refresh_dsp_caps(int index, int fd, int kind);

// The chosen output: first enabled play device, -2 JACK, -1 standard output, -3 none.
int current_output();

// The audio device section of "-sysinfo", on standard output.
void print_audio_device_report(int flag);
// One opened sound device's block of the report (mode 0 read, 1 write, 2
// both).
void print_dsp_report(int fd, int mode);
// The names of the format bits, each followed by a blank, and a line feed.
void print_format_list(int mask);

#include "audio/mixers.h"
