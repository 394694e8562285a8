// The routing of the current input kind's sources (record devices, the tone
// generator, a file, standard input, JACK ports) to the input channels, the
// source labels and the mappings, and of the mappings to the outputs'
// virtual positions. Main thread only.
#pragma once

// Sources of the current input kind: devices: per enabled record device 1
// (mono, left, right) or 2 (stereo), plus 1 for the tone generator; file and
// standard input: the stream's channels; JACK: the input ports.
int count_input_channels();
// Input channels of a record device's channel mask: 0 mono, 1 left,
// 2 right give 1; 3 stereo gives 2; anything else 0.
int channels_of_mask(int mask);
// Stores the input kind and routes its sources to the input channels.
void set_input_kind(int kind);
void route_input_channels();
// Every mapping back to the defaults of "-operation", "-transform", "-space".
void reset_input_mappings();
// Text of a label entry: one static buffer, valid until the next call.
const char* source_label_text(int label);
void route_outputs_from_mapping();
// The input mapping window's channel menu: a mapping reads another source.
void change_mapping_channel(int mapping, int label);
