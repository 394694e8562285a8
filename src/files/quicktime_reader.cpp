// QuickTime movies: the atom walk collects each sound track's format, chunk
// map and chunk offsets (up to nine tracks of one rate, side by side as
// channels); the loader then decodes every chunk of every track.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/error_dialog.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

// Sound tracks past the ninth add their channels to the file's count but get no slot, so their
// chunks are never loaded.
constexpr int track_max = 9;
// Atoms nested deeper than this are skipped whole, which bounds the recursion of walk_atoms.
constexpr int atom_depth_max = 8;

// One sample-to-chunk entry: from chunk first_chunk on, each chunk holds `samples` frames, until
// the next entry's first chunk.
struct chunk_map_entry {
  long long first_chunk;  // counted from 1
  long long samples;
};
// Holds what one sound track needs for loading: its own channel count and encoding, its chunk map
// and its chunk offsets; the two flags record whether each table has been read.
struct quicktime_track {
  int channels = 0;
  int encoding = -1;
  std::vector<chunk_map_entry> map;
  std::vector<long long> offsets;
  bool has_map = false, has_offsets = false;
};
struct quicktime_module {
  quicktime_track tracks[track_max];
  int count = 0;
  long long position = 0;  // of the source, for restarting a pipe
};
// Shared by the header walk and the chunk loader: header reading fills it, and
// read_quicktime_chunks clears it once it has loaded.
quicktime_module qt;

// Every read and skip goes through these two so that qt.position stays equal to the source's byte
// position, which seek_chunk relies on when the source is a pipe.
long long read_bytes(audio_file& f, void* out, long long n) {
  const long long got = audio_file_read(f, out, n);
  if (got > 0) qt.position += got;
  return got;
}
void skip(audio_file& f, long long n) {
  if (n <= 0) return;
  skip_forward(f, n);
  qt.position += n;
}

// Bytes per sample: 2 for the 16-bit encodings, 1 for u8, s8, µ-law and A-law.
int bytes_of(int encoding) { return encoding == encoding_le16 || encoding == encoding_be16 ? 2 : 1; }

int format_encoding(const unsigned char* format, int bits) {
  if (std::memcmp(format, "raw ", 4) == 0) return encoding_u8;
  // 8-bit "twos" and "sowt" are both signed bytes.
  if (std::memcmp(format, "twos", 4) == 0) return bits == 8 ? encoding_s8 : encoding_be16;
  if (std::memcmp(format, "sowt", 4) == 0) return bits == 8 ? encoding_s8 : encoding_le16;
  if (std::memcmp(format, "ulaw", 4) == 0) return encoding_ulaw;
  if (std::memcmp(format, "alaw", 4) == 0) return encoding_alaw;
  return -1;
}

// The first sound track sets the file's format. A later track must match its rate (its integer
// part against f.rate rounded; 44100.0 gives 44100) and have a known encoding, and the earlier
// format must be known too. Otherwise the track is ignored, and its channels then count nowhere.
void read_sound_description(audio_file& f, long long body) {
  unsigned char d[44];
  if (body < 44 || read_bytes(f, d, 44) < 44) return;
  skip(f, body - 44);
  const unsigned char* format = d + 12;
  const int channels = be16s(d + 32);
  const int bits = be16s(d + 34);
  // Only the top 16 bits of the rate field at offset 40 are read, so any fractional part of the
  // rate is dropped.
  const int rate = be16(d + 40);
  const int encoding = format_encoding(format, bits);
  if (channels <= 0 || rate <= 0) return;
  if (qt.count == 0) {
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    f.encoding = encoding;
    if (encoding < 0) {
      char text[5];
      for (int i = 0; i < 4; ++i) text[i] = format[i] >= 32 && format[i] < 127 ? static_cast<char>(format[i]) : '.';
      text[4] = '\0';
      std::snprintf(f.encoding_text, sizeof f.encoding_text, "type %s bits=%d", text, bits);
    }
  } else if (rate != static_cast<int>(f.rate + 0.5) || encoding < 0 || f.channels > 8 || f.encoding < 0) {
    return;
  } else {
    f.channels += channels;
  }
  // A first track with an unknown encoding is still recorded; read_quicktime_header then refuses
  // the file.
  if (qt.count < track_max) {
    quicktime_track& t = qt.tracks[qt.count++];
    t = quicktime_track{};
    t.channels = channels;
    t.encoding = encoding;
  }
}

void read_video_description(audio_file& f, long long body) {
  unsigned char d[94];
  if (body < 94 || read_bytes(f, d, 94) < 94) return;
  skip(f, body - 94);
  char name[32];
  // The name is a length byte followed by text: lengths up to 30 are kept as they are and longer
  // ones become 31. Bytes outside printable ASCII are shown as '.'.
  const int n = d[58] <= 30 ? d[58] : 31;
  for (int i = 0; i < n; ++i) name[i] = d[59 + i] >= 32 && d[59 + i] < 127 ? static_cast<char>(d[59 + i]) : '.';
  name[n] = '\0';
  char line[80];
  std::snprintf(line, sizeof line, "%s %dx%d %dbpp", name, d[40] << 8 | d[41], d[42] << 8 | d[43],
                be16s(d + 90));
  comment_add_line(line);
}

// A table's entry count bounded by the atom's length; -1 when refused.
long long table_count(audio_file& f, long long body, int entry_bytes) {
  unsigned char h[8];
  if (body < 8 || read_bytes(f, h, 8) < 8) return -1;
  const long long n = be32(h + 4);
  // The 8 bytes read are version, flags and count. For example, with a body of 44 and 12-byte
  // entries, at most (44 - 8) / 12 = 3 entries are accepted.
  if (n > (body - 8) / entry_bytes) return -1;
  return n;
}

int read_chunk_map(audio_file& f, long long body, quicktime_track& t) {
  const long long n = table_count(f, body, 12);
  if (n < 0) return -1;
  long long previous = 0;
  for (long long i = 0; i < n; ++i) {
    unsigned char e[12];
    if (read_bytes(f, e, 12) < 12) return -1;
    const long long first = be32(e), samples = be32(e + 4);
    // Chunk numbers count from 1 and only go forward.
    if (first < 1 || first <= previous) return -1;
    previous = first;
    t.map.push_back({first, samples});
  }
  // Bytes of the atom that follow the counted entries are skipped, so the walk stays on atom
  // boundaries.
  skip(f, body - 8 - 12 * n);
  t.has_map = true;
  return 1;
}

int read_offsets(audio_file& f, long long body, quicktime_track& t) {
  const long long n = table_count(f, body, 4);
  if (n < 0) return -1;
  for (long long i = 0; i < n; ++i) {
    unsigned char e[4];
    if (read_bytes(f, e, 4) < 4) return -1;
    t.offsets.push_back(be32(e));
  }
  skip(f, body - 8 - 4 * n);
  t.has_offsets = true;
  return 1;
}

// Frames of a chunk: the map entry that covers chunk k (from 0).
long long chunk_frames(const quicktime_track& t, long long k, size_t* entry) {
  while (*entry + 1 < t.map.size() && k >= t.map[*entry + 1].first_chunk - 1) ++*entry;
  // The entry cursor only moves forward, so callers must ask for k in rising order, starting from
  // a cursor of 0. With the map {1,1024},{3,512}, k = 0 and 1 give 1024 and k = 2 gives 512.
  return t.map.empty() ? 0 : t.map[*entry].samples;
}

}  // namespace

long long read_atom_header(audio_file& f, unsigned char (&type)[4]) {
  unsigned char h[8];
  if (read_bytes(f, h, 8) < 8) return -1;
  std::memcpy(type, h + 4, 4);
  return be32(h);
}

// The flags are passed by value. A vmhd or smhd atom marks the siblings that follow it and their
// children, which is how stbl inside minf learns the track's kind, and the mark ends with that
// trak.
int walk_atoms(audio_file& f, long long length, int is_video, int is_sound, int depth) {
  if (depth > atom_depth_max) {
    skip(f, length);
    return 1;
  }
  while (length >= 8) {
    unsigned char type[4];
    long long n = read_atom_header(f, type);
    if (n < 0) return -1;
    // 0: to the end of the parent; 1 (a 64-bit size) and other lengths below
    // the header, or past the parent, are refused.
    if (n == 0) n = length;
    if (n < 8 || n > length) return -1;
    length -= n;
    const long long body = n - 8;
    auto is = [&](const char* t) { return std::memcmp(type, t, 4) == 0; };
    if (is("trak") || is("mdia") || is("minf") || is("stbl")) {
      if (walk_atoms(f, body, is_video, is_sound, depth + 1) != 1) return -1;
    } else if (is("vmhd")) {
      is_video = 1;
      skip(f, body);
    } else if (is("smhd")) {
      is_sound = 1;
      skip(f, body);
    } else if (is("stsd") && is_video) {
      read_video_description(f, body);
    } else if (is("stsd") && is_sound) {
      read_sound_description(f, body);
    } else if (is("stsc") && is_sound && qt.count > 0 && !qt.tracks[qt.count - 1].has_map) {
      // The tables go to the last recorded track and only when it has none yet. If a sound
      // description was refused, its tables would otherwise land on the previous track.
      if (read_chunk_map(f, body, qt.tracks[qt.count - 1]) != 1) return -1;
    } else if (is("stco") && is_sound && qt.count > 0 && !qt.tracks[qt.count - 1].has_offsets) {
      if (read_offsets(f, body, qt.tracks[qt.count - 1]) != 1) return -1;
    } else {
      skip(f, body);
    }
  }
  skip(f, length);
  return 1;
}

// Tracks are loaded side by side, so the shortest complete track (its sum of chunk frames) bounds
// the length. Incomplete tracks are left out, and the result is 0 when none is complete.
long long quicktime_data_bytes(const audio_file& f) {
  long long smallest = -1;
  for (int i = 0; i < qt.count; ++i) {
    const quicktime_track& t = qt.tracks[i];
    if (!t.has_map || !t.has_offsets) continue;
    long long total = 0;
    size_t entry = 0;
    for (long long k = 0; k < static_cast<long long>(t.offsets.size()); ++k) total += chunk_frames(t, k, &entry);
    if (smallest < 0 || total < smallest) smallest = total;
  }
  // The total is multiplied by every channel of the file, since each frame spans all tracks.
  return smallest < 0 ? 0 : smallest * f.channels * f.bytes_per_sample;
}

void free_quicktime_tracks(audio_file& f) {
  for (quicktime_track& t : qt.tracks) t = quicktime_track{};
  qt.count = 0;
  f.track_count = 0;
}

// first and type are the already-read header of the first atom, which is why position starts at 8.
// A leading mdat is skipped once, and the atom after it must be moov.
int read_quicktime_header(audio_file& f, const unsigned char (&first)[4], const unsigned char (&type)[4]) {
  free_quicktime_tracks(f);
  f.container_kind = container_walk::quicktime_tables;
  f.encoding = -1;
  const size_t used = std::strlen(f.container_text);
  std::snprintf(f.container_text + used, sizeof f.container_text - used, "QuickTime");
  qt.position = 8;
  long long n = be32(first);
  unsigned char t[4];
  std::memcpy(t, type, 4);
  if (std::memcmp(t, "mdat", 4) == 0) {
    if (n < 8) return -1;
    skip(f, n - 8);
    n = read_atom_header(f, t);
  }
  if (std::memcmp(t, "moov", 4) != 0 || n < 8) return -1;
  if (walk_atoms(f, n - 8, 0, 0, 0) != 1) {
    free_quicktime_tracks(f);
    return -1;
  }
  f.track_count = qt.count;
  if (f.encoding >= 0) {
    set_sample_encoding(f, f.encoding, 1);
    f.bytes_per_sample = bytes_of(f.encoding);
  }
  f.data_bytes = f.encoding >= 0 ? quicktime_data_bytes(f) : 0;
  if (f.encoding < 0) {
    free_quicktime_tracks(f);
    return -1;
  }
  if (f.data_bytes <= 0) {
    if (f.report_errors) error("video only, there is no audio stream in", f.path);
    f.report_errors = 0;
    free_quicktime_tracks(f);
    return -1;
  }
  // A pipe has now been read past the sample data; reopening it lets seek_chunk reach each chunk
  // by skipping forward from 0.
  if (f.is_pipe) {
    if (reopen_audio_file(f, 0) != 1) return -1;
    qt.position = 0;
  }
  return 1;
}

// A file seeks directly. A pipe can only move forward, so it reopens for an offset behind
// qt.position and then skips up to the offset.
long long seek_chunk(audio_file& f, long long offset) {
  if (!f.is_pipe) {
    if (seek_audio_file(f, offset) != 1) return -1;
  } else {
    // Behind the read position: the decoder runs again from the start.
    if (offset < qt.position) {
      if (reopen_audio_file(f, 0) != 1) return -1;
      qt.position = 0;
    }
    skip(f, offset - qt.position);
  }
  qt.position = offset;
  return offset;
}

// Each track is decoded into its own slice of out, beginning at channel `base`. The file's channel
// count, encoding and sample size are swapped for the track's own values while it decodes, and
// restored afterwards.
long long read_quicktime_chunks(audio_file& f, int16_t** out, long long end, long long start) {
  const int total_channels = f.channels, total_loaded = f.channels_loaded, total_encoding = f.encoding,
            total_bytes = f.bytes_per_sample;
  long long reached = start;
  int base = 0;
  for (int i = 0; i < qt.count; ++i) {
    const quicktime_track& t = qt.tracks[i];
    int16_t* track_out[track_max] = {};
    // Channels beyond those loaded, or beyond the ninth, are skipped.
    int loaded = (total_loaded < track_max ? total_loaded : track_max) - base;
    // With 6 channels loaded and tracks of 2, 2 and 4 channels, the tracks load 2, 2 and then 2 of
    // their 4.
    if (loaded > t.channels) loaded = t.channels;
    if (loaded < 0) loaded = 0;
    for (int c = 0; c < loaded; ++c) track_out[c] = out[base + c];
    if (i > 0) {
      // Rows drawn while the earlier tracks loaded read this track's
      // channels before it was decoded: none of them may be kept.
      reload_line_requests();
      clear_transform_cache_of_channels(base, t.channels);
      unpublish_frames_from(start);
    }
    base += t.channels;
    if (!t.has_map || !t.has_offsets || loaded == 0) continue;
    f.channels = t.channels;
    f.channels_loaded = loaded;
    f.encoding = t.encoding;
    f.bytes_per_sample = bytes_of(t.encoding);
    long long frame = start;
    size_t entry = 0;
    for (long long k = 0; k < static_cast<long long>(t.offsets.size()) && frame < end; ++k) {
      long long frames = chunk_frames(t, k, &entry);
      if (seek_chunk(f, t.offsets[k]) < 0) break;
      // No more than the room left.
      if (frames > end - frame) frames = end - frame;
      const long long target = frame + frames;
      const long long got = decode_encoded_samples(f, track_out, target, frame);
      // Keeps the pipe position in step with the bytes that the decoder consumed.
      qt.position += (got - frame) * f.channels * f.bytes_per_sample;
      frame = got;
      if (got < target) break;
    }
    // The frame reached by the last track that loaded is what gets returned.
    reached = frame;
  }
  f.channels = total_channels;
  f.channels_loaded = total_loaded;
  f.encoding = total_encoding;
  f.bytes_per_sample = total_bytes;
  // The tables are freed here, so calling this again finds no tracks and returns start.
  free_quicktime_tracks(f);
  return reached;
}
