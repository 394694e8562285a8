// Starting and stopping live audio I/O on the OSS sound devices, standard
// input and output and the JACK pipe: opening and configuring a device, its
// fragment layout, triggers and the space counts the handlers use.
#pragma once

// 1 when recording started, -1 when a device could not be opened (all I/O
// is stopped again).
int start_record_io();
// 1, or -1 when an output failed (all I/O then stopped).
int start_play_io(int needle);
// What stopping the devices resets besides closing them.
struct audio_stop {
  bool reset_play = false;             // open play devices drop their queued output first
  bool reset_input = false;            // the input FIFOs and mappings start over, standard output re-armed
  bool clear_device_counters = false;  // ... and the devices' frame counters with them
};
// Removes every device and stream handler and closes the devices.
void stop_audio_io(audio_stop s);
// Standard input's reader stopped (1) while standard output's queue is full;
// started again (0) only when it was stopped that way and no stop came since.
void hold_stdin_input(int hold);
// Runs the read handler of every record device that has one.
void poll_record_inputs();

// Opens record device `index` (mode 0) or play device `index` (mode 1) at
// `rate`: descriptor, or -1 after an error dialog.
int configure_dsp(int index, int mode, int rate);
// One request whose answer must equal the value: the value, or -1 after an
// error dialog.
int checked_dsp_ioctl(int fd, const char* name, unsigned long request, int value);
// Whole fragments ready for reading, 0..the device's fragment count.
int record_fragments_ready(int fd, int record);
// The same, asked on the side (the rate monitor): no trace line.
int record_fragments_waiting(int record);
// Whole fragments free for writing, 0..the device's fragment count.
int play_fragments_free(int fd, int play);
void note_unwritten_fragments(int fd, int count);
// Resets every open play device.
void reset_play_devices();
// Adds the play engine's or the tone generator's write handler for a play
// device, or for standard output with index -1.
void watch_play_output(int play, int fd);
void watch_tone_output(int play, int fd);
// The tone generator at the device rate with its outputs fading in.
void prepare_tone_output();

