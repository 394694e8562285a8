// Sample files as the rest of the program sees them: the description of a
// file being opened and read, the sample encodings, the companding tables and
// the two steps of loading a file. Decoding itself is not built yet: a load
// reports through `error` that the file cannot be read and leaves the
// program as it was.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int audio_file_text_size = 50;
// Room for a decoder command line: the words, the quoted path (up to 1023
// characters), the extra words and the redirection.
inline constexpr int decoder_command_size = 2048;

// The description of one sample file while it is opened and read; kept on
// the caller's stack for the whole load.
struct audio_file {
  const char* path = nullptr;
  int report_errors = 1;       // 1 while an error may still be shown
  int is_pipe = 0;             // samples come from a decoder's output
  char* command = nullptr;     // caller's buffer of decoder_command_size
  int shown_command_length = 0;
  int fd = -1;
  FILE* stream = nullptr;
  int file_size = -1;          // -1 unknown
  int open_mode = 0;           // 0 automatic, 1 raw, 2 GSM forced, 3 MPEG forced, 4 open only
  int decompress = 0;
  int skip_bytes = 0;
  int container_kind = 1;      // 1 plain stream, 2 AVI chunks, 3 QuickTime chunk tables
  int channels = -1;
  int channels_loaded = 0;
  int encoding = -1;           // sample_encoding code, -1 unknown
  int frames = -1;
  double rate = -1.0;
  int bits = 0;
  int bytes_per_sample = 0;
  int data_bytes = 1;
  int data_offset = 0;
  int normalization = -1;      // -1 measure the peak, -2 keep the scale, 0..31 fixed
  int scale_known = 0;
  double scale = 1.0;
  char container_text[audio_file_text_size] = {};
  char encoding_text[audio_file_text_size] = {};
  int track_count = 0;
};

// sample_encoding codes used outside the file readers.
enum : int {
  encoding_ascii = 1,
  encoding_alaw = 4,
  encoding_ulaw = 5,
  encoding_s8 = 8,
  encoding_u8 = 9,
  encoding_le16 = 10,
  encoding_le32f = 13,
  encoding_be16 = 15,
  encoding_be32f = 18,
  encoding_le_any = 20,
  encoding_be_any = 21,
  sample_encoding_count = 29,
};

// Fills bits, bytes_per_sample and encoding_text for code 1..29 (another code
// gives "unknown"); codes 20 and 21 also choose the concrete encoding from
// bits. With add_endianness the byte-order suffix is appended. Does nothing
// when encoding_text is already set: the first caller wins.
void set_sample_encoding(audio_file& file, int code, int add_endianness);

// ITU-T G.711 expansion of every byte to signed 16 bits.
void build_alaw_table(int16_t (&table)[256]);
void build_ulaw_table(int16_t (&table)[256]);
// The table of the current A-law or u-law file or standard-input stream.
extern int16_t companding_table[256];

// 1 when the loaded file holds 1-bit quadrature pairs; 0 after every open.
extern int file_quadrature;

// First step of loading the file named by current_file_path: 1 when the file
// is open and read_audio_samples is to be called next, -1 on failure (the
// error has been reported and the program state is unchanged).
int prepare_audio_file_load(char* command, audio_file& file);
// Second step: decodes the opened file into the rings. Result of starting
// the browse work, -1 when nothing was read.
int read_audio_samples(audio_file& file);

// The first character that is neither a comma nor a byte at or below the
// blank (bytes 128..255 count as below it); null at the end or for null.
const char* skip_blank_and_commas(const char* text);

// Shortcut: writes the selected samples raw to standard output (paused and
// "-stdout" only). 1 when written, 0 when nothing was done.
int paste_selection_to_stdout();
