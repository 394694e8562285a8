// Mixer record sources, channel masks and levels of the record and play
// devices, the 100 ms level poll of the device windows, and closing the
// mixers at the end.
#pragma once

struct mixer_control;

// Window codes of set_mixer_level: where the change comes from.
inline constexpr int level_from_tone_window = 1;
inline constexpr int level_from_input_window = 2;
inline constexpr int level_from_output_window = 3;
inline constexpr int level_from_play_deck = 4;

// Writes the current source's bit to the mixer's record source mask.
void apply_record_source(int record);
// Makes source `source` current, carrying the level over; its channel mask,
// or -1 when the mixer has no such source.
int select_record_source(int record, int source);
int record_source_count(int record);
int current_record_source(int record);
// Channel mask of the device's current record source: 0 mono, 1 left,
// 2 right, 3 stereo (0 for no device).
int record_channel_mask(int record);
void set_record_channel_mask(int record, int mask);
// Wanted channel count from the mask: 2 when not 0, else 1.
void update_record_channel_count(int record);
// Name of mixer channel `channel`; with blank_for_underscore "phone in".
const char* mixer_channel_label(int channel, int blank_for_underscore);
// The mixer channel name of the record source (-1: the current one), or "null".
const char* record_source_name(int record, int source, int blank_for_underscore);
// Makes the first source on that channel current: its mask, or -1.
int select_source_by_channel(int record, int channel);
// "-devaudioN" word: a mixer channel name, "null", "mic", "left" or
// "right". The channel mask, or -1 for an unknown word or missing source.
int parse_record_source_option(int record, const char* word);
// "-outmaskN": accepted and ignored; the play side has no sources.
void set_play_channel_mask(int play, int mask);

// A level 0..100 to side 0 or 3 (both), 1 (left) or 2 (right) of a record
// device's source and gain (record 1) or a play device's PCM control.
void set_mixer_level(int device, int record, int side, int value, int window);
// One level write; the driver's answer is cached. 1, or -1 when the mixer
// could not be reopened after a failure.
int write_mixer_level(int fd, mixer_control* control, int mixer, int level);
void reset_mixer_level_cache();
void start_mixer_poll();
void stop_mixer_poll(int force);
// One pass of the level poll (the timer runs it every 100 ms).
void mixer_poll_tick();
// Stops the poll and closes every open mixer descriptor.
void close_mixers();
