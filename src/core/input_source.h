// Where the analysed samples come from and where standard output goes:
// the input kind (changed through switch_input_kind, audio/input_kind.h)
// and the channel counts of standard input, JACK input and the output.
#pragma once

enum : int { input_kind_devices = 0, input_kind_file = 1, input_kind_stdin = 2, input_kind_jack = 3 };

extern int input_kind;       // source of the analysed samples (input_kind_*)
extern int live_slide_size;  // slide size of live input, kept while a file is shown

extern int stdin_on;      // "-stdin"
extern int stdout_on;     // "-stdout"
extern int in_channels;   // channels of standard input or JACK input (default 1)
extern int out_channels;  // default 2
