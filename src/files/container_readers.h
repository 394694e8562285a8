// The container readers that identification hands a header to, and the
// helpers they share. Each reader fills the audio_file record and leaves the
// stream at the first sample; -1 means the header was rejected (with an
// encoding_text when the codec was recognised but cannot be read).
#pragma once

#include "files/audio_file.h"

// Reads from the record's source; a short count marks it as read to its end.
long long audio_file_read(audio_file& file, void* buffer, long long count);
// The same, except that a decoder's pipe bringing nothing for wait_ms ends
// the read early with *stalled set: the bytes so far are returned and the
// source is not at its end.
long long audio_file_read_or_stall(audio_file& file, void* buffer, long long count, int wait_ms, bool* stalled);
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
// the exponent, with the sign (NaN for the infinities and NaNs).
double extended_to_rate(const unsigned char (&x)[10]);
// A text chunk ("APPL", "NAME", "AUTH", "ANNO", "(c) ") goes to the comment
// lines: 0; any other chunk: the length still to skip.
long long aiff_text_chunk(audio_file& file, const unsigned char (&id)[4], long long length);
// After an extended data length: 1 when the declared length is to be kept,
// as a chunk (an identifier and a length that the file holds) follows at
// position; 0 when what follows is not a chunk, so it is read as samples.
int aiff_chunk_follows(audio_file& file, long long position);

// MPEG audio. The record's container reader starts at data_offset.
int read_mpeg_container(audio_file& file);
// From the header first (or four bytes read when null) at position: checks
// it and the next one, searching forward when they fail, then starts
// "mpg123". 1 or -1.
int read_mpeg_header(audio_file& file, const unsigned char* first, long long position);
// One frame header at position and the next: codec text, rate, channels
// and the decoded length estimate. 1 or -1.
int parse_mpeg_frame(audio_file& file, unsigned long header, long long position);
// Samples per channel that the frames from byte `from` to `to` hold, the
// first frame's header given (bytes between frames counted as frames of
// the average size); -1 when none could be counted.
long long count_mpeg_samples(audio_file& file, unsigned long first, long long from, long long to);
// The next FF Ex sync within 18000 bytes: the offset after it, or -1.
long long find_mpeg_sync(audio_file& file, unsigned char (&header)[4]);
// 128 when the file ends in an ID3v1 tag (its text goes to the comments).
long long read_id3v1(audio_file& file, long long file_size);
// An ID3v2 tag ("ID3" and the major version in bytes): its text frames to
// the comments, then find_data_after_id3.
int read_id3v2(audio_file& file, unsigned char (&bytes)[4]);
// MPEG or Ogg sync after a tag: bytes hold them, the source is after them,
// -1 (identification goes on). "fLaC": the FLAC decoder's result.
int find_data_after_id3(audio_file& file, unsigned char (&bytes)[4]);
long long read_synchsafe(audio_file& file);

// Ogg Vorbis: "OggS" has been read.
int read_ogg_header(audio_file& file);
int read_ogg_page_header(audio_file& file, int expect_capture, int* header_type, long long* granule);
// The Vorbis header packets that begin on the current page (its segment
// count next), each read to its end across the pages it runs on (at most
// 64 MiB); 1 after the setup header or the page's last packet, else -1.
int read_vorbis_packets(audio_file& file);
int start_flac_decoder(audio_file& file);

// AVI: "RIFF", the length and "AVI " have been read. Leaves the source at
// the first chunk of the "movi" (or "rec ") list.
int read_avi_header(audio_file& file);
// The next element as a "LIST" of type: its length rounded up to even (the
// type included), or -1.
long long read_list_header(audio_file& file, const char* type);
// The next chunk as id: its length rounded up to even, or -1.
long long read_chunk_header(audio_file& file, const char* id);
// Decodes the audio chunks ("..wb") until end; the frame reached.
long long read_avi_chunks(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);

// Voice-modem files. RMD1 (its magic read) names the codec, estimates the
// decoded length and starts "rmdtopvf", whose PVF1 output is read next.
int read_rmd1_header(audio_file& file);
// "RMD1" seen as a container: its reader could not start the decoder.
int refuse_rmd1(audio_file& file);
int read_pvf1_header(audio_file& file);
int read_pvf2_header(audio_file& file);
// GSM 6.10 through "untoast": 8000 Hz mono, the decoded length estimated
// from the file size.
int start_gsm_decoder(audio_file& file);

// Radio-astronomy work units ("type" seen): the key header; 1-bit
// quadrature samples follow.
int read_workunit_header(audio_file& file);
long long decode_quadrature(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);
// FASTA: kind 2 (mono), 3 (RGB) or -1 (by the mappings per group, 1000 Hz,
// "FASTA" named); the bases after skip characters counted into data_bytes,
// the stream left at the first of them.
int count_nucleotides(audio_file& file, int kind, long long skip);
long long decode_nucleotides_mono(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);
long long decode_nucleotides_rgb(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);
// Converts samples stored samples of an 8- or 16-bit encoding (A-law,
// u-law, signed or unsigned 8 bits, 16 bits of either order) at p into the
// channels: stored sample k to channel k modulo channels, channels at or past
// loaded dropped, each pointer advanced by what it received. 0 (nothing
// done) for any other encoding.
int convert_stored_block(int encoding, const unsigned char* p, long long samples, int channels, int loaded,
                         int16_t** out);
// The line-request check of progressive loading, for decoders outside
// the stream decoders.
void check_line_requests_hook(long long frame);
// A reader that goes back to write earlier frames again (the next track of
// a multi-track file) takes back what was published from frame on.
void unpublish_frames_from(long long frame);

// QuickTime: the first atom's length bytes and type ("moov" or "mdat")
// have been read. Collects the sound tracks; 1 or -1.
int read_quicktime_header(audio_file& file, const unsigned char (&first)[4], const unsigned char (&type)[4]);
long long read_atom_header(audio_file& file, unsigned char (&type)[4]);
// The atom walk over length bytes; flags by value, nesting bounded.
int walk_atoms(audio_file& file, long long length, int is_video, int is_sound, int depth);
long long quicktime_data_bytes(const audio_file& file);
void free_quicktime_tracks(audio_file& file);
// To a chunk's offset (a pipe restarts when it lies behind); -1 failed.
long long seek_chunk(audio_file& file, long long offset);
// Every chunk of every sound track, tracks side by side; the frame reached.
long long read_quicktime_chunks(audio_file& file, int16_t** channels, long long end_frame, long long start_frame);

