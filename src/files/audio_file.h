// Sample files as the rest of the program sees them: the description of a
// file being opened and read, its identification, the sample encodings, the
// companding tables, the stream routines shared by the readers and the two
// steps of loading a file into the rings.
//
// External decoders are started from an argument vector (never a shell) with
// the opened file as their standard input, so no file name can change what
// runs; `command` keeps the readable command line for messages.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr int audio_file_text_size = 50;
// Room for a decoder command line: the words, the quoted path (up to 1023
// characters), the extra words and the redirection.
inline constexpr int decoder_command_size = 2048;

// The external decoders, by what they read and write.
enum decoder_kind : int {
  decoder_none = 0,
  decoder_gunzip,    // compress, gzip, zip: the inner file
  decoder_bunzip2,   // bzip2: the inner file
  decoder_flac,      // FLAC: a RIFF WAVE file
  decoder_rmdtopvf,  // RMD1: a PVF1 file of 16-bit samples
  decoder_mpg123,    // MPEG audio: 16-bit little-endian interleaved
  decoder_ogg123,    // Ogg Vorbis: 16-bit little-endian interleaved
  decoder_untoast,   // GSM 6.10: 16-bit little-endian mono
  decoder_sox_wav,   // ADPCM/GSM inside WAVE: 16-bit little-endian interleaved
  decoder_sox_au,    // ADPCM/GSM inside .snd
};

// How identification proceeds (set by the caller before opening).
enum class file_open_mode : int {
  automatic = 0,    // magic numbers, then the extension
  raw = 1,          // the raw-parameters dialog's settings
  gsm_forced = 2,   // GSM 6.10 through its decoder
  mpeg_forced = 3,  // MPEG audio
  open_only = 4,    // opened (and decompressed) only: the bit view
};

// How the loader walks the data.
enum class container_walk : int {
  plain_stream = 1,      // one stream of samples
  avi_chunks = 2,        // AVI chunks
  quicktime_tables = 3,  // QuickTime chunk tables
};

// The file-name extensions identification knows, in table order.
enum extension_index : int {
  extension_snd = 0,
  extension_au,
  extension_al,
  extension_wav,
  extension_gsm,
  extension_gsd,
  extension_mp2,
  extension_mp3,
  extension_mpg,
  extension_mpeg,
  extension_fa,
  extension_fna,
  extension_ffn,
  extension_mfa,
  extension_none,
};

// Where the bytes of an opened file come from: its descriptor (the file or
// a decoder's pipe), or bytes in memory (tests and fuzzing), from which no
// decoder is ever started.
enum class source_kind : int { descriptor, memory };
// A decoder's output read ahead while the load is prepared (owned).
struct decoder_prefetch;
struct byte_source {
  source_kind kind = source_kind::descriptor;
  std::span<const unsigned char> bytes;  // memory only
  long long position = 0;                // memory only
};

// The plain fields of a sample file's description.
struct audio_file_fields {
  const char* path = nullptr;
  int report_errors = 1;       // 1 while an error may still be shown
  int is_pipe = 0;             // samples come from a decoder's output
  char* command = nullptr;     // caller's buffer of decoder_command_size
  int shown_command_length = 0;
  int fd = -1;                 // owned
  FILE* stream = nullptr;      // owned: a text reader's stream over the source
  byte_source source;
  long long file_size = -1;    // -1 unknown
  file_open_mode open_mode = file_open_mode::automatic;
  int decompress = 0;
  long long skip_bytes = 0;
  container_walk container_kind = container_walk::plain_stream;
  int channels = -1;
  int channels_loaded = 0;
  int encoding = -1;           // sample_encoding code, -1 unknown
  long long frames = -1;
  double rate = -1.0;
  int bits = 0;
  int bytes_per_sample = 0;
  long long data_bytes = 1;
  long long data_offset = 0;
  long long samples_promised = -1;  // per channel, by the frames counted (MPEG); -1 unknown
  int normalization = -1;      // -1 measure the peak, -2 keep the scale, 0..31 fixed
  int scale_known = 0;
  double scale = 1.0;
  char container_text[audio_file_text_size] = {};
  char encoding_text[audio_file_text_size] = {};
  int track_count = 0;
  // The running decoder: what it is (to run it again), its channel word for
  // "sox", its process (owned) and whether its output was read to the end.
  int decoder = decoder_none;
  int decoder_channels = 0;
  int decoder_mono = 0;
  pid_t child = -1;
  int pipe_at_end = 0;
  int pipe_paced = 0;          // the pipe is large enough to be read in paced steps
  decoder_prefetch* prefetch = nullptr;  // owned: read before the pipe
  int decoder_status = 0;      // exit status once reaped
};

// The description of one sample file while it is opened and read; kept on
// the caller's stack for the whole load. Sizes are 64-bit: files of 2 GiB
// and more are read, not called empty. It owns its descriptor, stream and
// decoder process: going out of scope closes them and reaps the decoder.
struct audio_file : audio_file_fields {
  audio_file() = default;
  ~audio_file();
  audio_file(const audio_file&) = delete;
  audio_file& operator=(const audio_file&) = delete;
  audio_file(audio_file&& other) noexcept;
  audio_file& operator=(audio_file&& other) noexcept;
};

// sample_encoding codes used outside the file readers.
enum : int {
  encoding_ascii = 1,
  encoding_nucleotide_mono = 2,
  encoding_nucleotide_rgb = 3,
  encoding_alaw = 4,
  encoding_ulaw = 5,
  encoding_1bit_msb = 6,
  encoding_1bit_lsb = 7,
  encoding_s8 = 8,
  encoding_u8 = 9,
  encoding_le16 = 10,
  encoding_le24 = 11,
  encoding_le32 = 12,
  encoding_le32f = 13,
  encoding_le64f = 14,
  encoding_be16 = 15,
  encoding_be24 = 16,
  encoding_be32 = 17,
  encoding_be32f = 18,
  encoding_be64f = 19,
  encoding_le_any = 20,
  encoding_be_any = 21,
  encoding_quadrature = 22,
  encoding_gsm = 23,
  encoding_ms_adpcm = 24,
  encoding_ima_adpcm = 25,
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
// companding_table, the table of the current A-law or u-law file or
// standard-input stream, is in engine/stream_settings.h.

// 1 when the loaded file holds 1-bit quadrature pairs; 0 after every open.
extern int file_quadrature;
// Channels of the file or standard-input stream that are loaded.
extern int stream_channel_count;

// ---- identification ----

// Identifies, opens and reads the header: 1 with the descriptor (or pipe)
// positioned at the first sample, -1 with everything closed and the reason
// shown (once) through `error`.
int open_audio_file(audio_file& file);
// The same identification over bytes in memory (path only names them):
// readers run as for a file, decoders are never started.
int open_audio_bytes(audio_file& file, std::span<const unsigned char> bytes);
// Extension index and inner extension index (extension_none for none).
void find_extensions(const char* path, int* extension, int* inner_extension);
// 1 when a decompressor or decoder was started for the magic in bytes.
int sniff_compression(audio_file& file, unsigned char (&bytes)[4], int allow_parsers);
// The container magic table's reader for bytes, or the extension table;
// reports a rejected header once.
int sniff_container(audio_file& file, unsigned char (&bytes)[4], int extension);
int open_by_extension(audio_file& file, unsigned char (&bytes)[4], int extension, int report);
// Composes `command` for messages and starts the decoder on the file.
int start_decoder_command(audio_file& file, const char* container_word, int decoder);
// Bounds the declared data_bytes by what the file holds after position;
// returns 0, or where the declared data ended when it was extended.
long long fix_data_size(audio_file& file, long long position);

// ---- stream routines ----

// read() until count bytes, end of file or an error; a failing first read
// gives its negative result.
long long read_full_bytes(int fd, void* buffer, long long count);
// The same from a large decoder pipe, pausing briefly whenever a read finds
// little there, so the decoder fills it in long runs.
long long read_paced_bytes(int fd, void* buffer, long long count);
long long skip_by_reading(int fd, long long count);
void skip_forward(audio_file& file, long long count);
// count header text bytes (fewer where the file ends) into the comment
// lines, the reading position after them.
void read_comment_bytes(audio_file& file, long long count);
void report_decode_problem(audio_file& file);
// Bytes of the file (no decoder) or of the decoder's whole output; -1 when
// it cannot be started, decoder_failed when the decoder ended in failure.
// A decoder's output is counted no further than decoded_bytes_limit (the
// memory a load may use, and a little more); X events are processed while
// it counts.
inline constexpr long long decoder_failed = -2;
long long count_file_bytes(audio_file& file);
long long decoded_bytes_limit();
// Closes the stream, pipe or descriptor and reaps the decoder. Returns 0, or
// the decoder's exit status when it failed after its output was read to the
// end (a decoder stopped early by closing its pipe does not count).
int close_audio_file(audio_file& file);
// A second, independent handle on the same data (the decoder runs again).
// Fills second (its fd and child); -1 after an error message.
int open_second_handle(audio_file& file, audio_file& second);
// Runs the file's decoder with the file as standard input; 1 or -1.
int start_pipe(audio_file& file);
// Closes and starts again from the first byte; as_stream opens a stdio
// stream too. 1 or -1 after an error message.
int reopen_audio_file(audio_file& file, int as_stream);

// ---- decoding (into the rings) ----

// Decodes the opened file's samples (walking its container's chunks when it
// has them) and returns the frame reached.
long long decode_samples(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);
// One stream of samples by encoding from the current position.
long long decode_encoded_samples(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);
// Raw-mode peak prepass by encoding; 1 or -1.
int measure_peak(audio_file& file);
int measure_24bit(audio_file& file, long long position, int little_endian);
int measure_32bit(audio_file& file, long long position, int little_endian, int is_float);
int measure_64bit(audio_file& file, long long position, int little_endian);
int measure_ascii(audio_file& file, long long skip_characters);
// 32766.5 / max(-minimum, maximum), or 32766.5 when that is not above 0.
double scale_from_range(double minimum, double maximum);
// Product (rounded to single precision) plus one dither value (summed in
// double), rounded to nearest and clipped to 16 bits; NaN gives 0.
int16_t convert_to_16(double value, double scale);
// The line-request hook of progressive loading: called with the frame
// reached once the threshold passes; returns the next threshold or -1.
using line_request_fn = long long (*)(long long frame);
void set_line_request_hook(line_request_fn hook, long long first_threshold);
// Called on the loading thread while the decoding waits on a reader that
// brings nothing (a stalled decoder): at least every tenth of a second.
void set_decode_wait_hook(void (*hook)());
// Called with the frame reached once every frame before it is written: on
// the decoding thread as each block is converted (it must only publish),
// and on the loading thread after each block of the plain loops.
void set_frames_published_hook(void (*hook)(long long frame));

// ---- loading ----

// First step of loading the file named by current_file_path: 1 when the file
// is open and read_audio_samples is to be called next, -1 on failure (the
// error has been reported and the program runs on live-input buffers).
// Refused (-1, nothing changed) while a pumping loop holds the busy depth.
int prepare_audio_file_load(char* command, audio_file& file);
// Second step: decodes the opened file into the rings. Result of starting
// the browse work, -1 when nothing was read.
int read_audio_samples(audio_file& file);
// 1 from the first step of a load until its second step has ended.
int audio_file_loading();
// Test hook: called with the frame reached at every progressive-display
// step of read_audio_samples (every 65536 frames), where the event pump runs.
using load_step_fn = void (*)(long long frame);
void set_load_step_hook(load_step_fn hook);
// With levels in PSD units: the file's conversion factor (or the "-scaleby"
// value when the file has none) becomes the scale factor, and the window's
// calibration and the level displays follow it.
void apply_file_scale(const audio_file& file);
// Makes a file's rate the analysis rate; returns old rate / new rate.
float set_file_sample_rate(double rate);
// Zeroes n samples at each channel pointer and advances them; returns n.
long long zero_fill_channels(int16_t** channels, int count, long long n);

// The first character that is neither a comma nor a byte at or below the
// blank (bytes 128..255 count as below it); null at the end or for null.
const char* skip_blank_and_commas(const char* text);

// Shortcut: writes the selected samples raw to standard output (paused and
// "-stdout" only). 1 when written, 0 when nothing was done.
int paste_selection_to_stdout();
