// The container readers that identification hands a header to, and the
// helpers they share. Each reader fills the audio_file record and leaves the
// stream at the first sample; -1 means the header was rejected (with an
// encoding_text when the codec was recognised but cannot be read).
#pragma once

#include "files/audio_file.h"

// Reads from the record's source; a short count marks it as read to its end.
long long audio_file_read(audio_file& file, void* buffer, long long count);
// Moves to an absolute position of a file or bytes in memory; 0 for a pipe
// or a position that cannot be reached.
int seek_audio_file(audio_file& file, long long position);
// The source is bytes in memory; the record holds an open source.
bool is_memory(const audio_file& file);
bool has_source(const audio_file& file);

// A container reader: fills the record from the header (the magic has been
// read) and leaves the source at the first sample; -1 rejects the header
// (with an encoding_text when the codec was recognised but cannot be read).
using container_reader = int (*)(audio_file& file);

// A container whose reader is not part of this program yet: -1 with a codec
// text, so the user sees it named as unsupported.
int container_not_built(audio_file& file);

// RIFF: the magic has been read. "WAVE" forms are read here, "AVI " forms
// are not readable yet.
int read_riff_header(audio_file& file);
int read_wave_header(audio_file& file);
// LIST INFO items of a chunk into the comment lines; returns the bytes of
// the chunk still to skip.
long long read_info_list(audio_file& file, const unsigned char (&id)[4], long long length);
// 1 when a chunk header (four letters) lies at position of the file.
int wave_chunk_follows(audio_file& file, long long position);
// ADPCM and GSM inside WAVE (or G.721/G.723 inside .snd) through "sox".
int start_sox_decoder(audio_file& file, long long byte_rate, int decoder = decoder_sox_wav);

// Sun/NeXT .snd: the magic has been read.
int read_snd_header(audio_file& file);
// AIFF and AIFC: "FORM" has been read.
int read_aiff_header(audio_file& file);
// Creative Voice: "Crea" has been read.
int read_voc_header(audio_file& file);
// The rate of an 80-bit extended float: the top 32 mantissa bits scaled by
// the exponent's low byte.
double extended_to_rate(const unsigned char (&x)[10]);
// A text chunk ("APPL", "NAME", "AUTH", "ANNO", "(c) ") goes to the comment
// lines: 0; any other chunk: the length still to skip.
long long aiff_text_chunk(audio_file& file, const unsigned char (&id)[4], long long length);
// After an extended data length: 1 when the declared length is to be kept
// (no chunk header, a text chunk or an empty chunk follows at position).
int aiff_chunk_follows(audio_file& file, long long position);

// Upper bound on sample rates taken from headers (Hz).
inline constexpr double header_rate_max = 1e9;
