#include "files/audio_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "core/debug.h"
#include "core/error_dialog.h"
#include "core/file_access.h"
#include "core/machine.h"
#include "core/rate_bounds.h"
#include "core/shortcuts.h"
#include "core/spawn.h"
#include "core/views.h"
#include "engine/current_file.h"
#include "engine/stdout_queue.h"
#include "files/container_readers.h"
#include "files/decoder_prefetch.h"
#include "files/file_comments.h"

int file_quadrature = 0;
int stream_channel_count = 1;

namespace {

struct encoding_row {
  int bits;
  int bytes;
  const char* text;
  const char* suffix;  // appended on request; null: none
};

// Codes 1..19 (index = code - 1); 20.. are computed.
constexpr encoding_row fixed_encodings[19] = {
    {8, 1, "ASCII decimal", nullptr},
    {2, 1, "nucleotide mono", nullptr},
    {2, 1, "nucleotide RGB", nullptr},
    {8, 1, "A-law companding", nullptr},
    {8, 1, "u-law companding", nullptr},
    {1, 1, "1 bit binary (msb)", nullptr},
    {1, 1, "1 bit binary (lsb)", nullptr},
    {8, 1, "8 bit linear (signed)", nullptr},
    {8, 1, "8 bit linear (unsigned)", nullptr},
    {16, 2, "16 bit linear", " (little endian)"},
    {24, 3, "24 bit linear", " (little endian)"},
    {32, 4, "32 bit linear", " (little endian)"},
    {32, 4, "32 bit float", " (little endian)"},
    {64, 8, "64 bit double", " (little endian)"},
    {16, 2, "16 bit linear", " (big endian)"},
    {24, 3, "24 bit linear", " (big endian)"},
    {32, 4, "32 bit linear", " (big endian)"},
    {32, 4, "32 bit float", " (big endian)"},
    {64, 8, "64 bit double", " (big endian)"},
};

void put_text(audio_file& f, const char* text, const char* suffix) {
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "%s%s", text, suffix ? suffix : "");
}

// Codes 20 and 21: an integer of any width, stored in the next whole byte count.
void set_any_width(audio_file& f, bool little, int add_endianness) {
  const int b = f.bits;
  int code;
  if (b <= 8) code = little ? encoding_u8 : encoding_s8;
  else if (b <= 16) code = little ? encoding_le16 : encoding_be16;
  else if (b <= 24) code = little ? encoding_le24 : encoding_be24;
  else code = little ? encoding_le32 : encoding_be32;
  f.encoding = code;
  f.bytes_per_sample = b <= 8 ? 1 : b <= 16 ? 2 : b <= 24 ? 3 : 4;
  const char* tail = "";
  if (b <= 8) tail = little ? " (unsigned)" : " (signed)";
  else if (add_endianness) tail = little ? " (little endian)" : " (big endian)";
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "%d bit linear%s", b, tail);
}

int16_t alaw_to_linear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0f) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t ulaw_to_linear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Appends to a 50-character text, cutting what does not fit.
void append_text(char (&text)[audio_file_text_size], const char* more) {
  size_t n = std::strlen(text);
  if (n >= sizeof text - 1) return;
  std::snprintf(text + n, sizeof text - n, "%s", more);
}

// The decoders' words: as shown in messages, and as run with the file on
// standard input.
struct decoder_words {
  const char* shown;
  const char* argv[8];
};
constexpr decoder_words decoder_table[] = {
    {"", {nullptr}},
    {"gunzip -c", {"gunzip", "-c", nullptr}},
    {"bunzip2 -c", {"bunzip2", "-c", nullptr}},
    {"flac -d -s -c", {"flac", "-d", "-s", "-c", "-", nullptr}},
    {"rmdtopvf -b -16", {"rmdtopvf", "-b", "-16", nullptr}},
    {"mpg123 -s -q -y", {"mpg123", "-s", "-q", "-y", nullptr}},
    {"ogg123 -q -d raw -f -", {"ogg123", "-q", "-d", "raw", "-f", "-", "-", nullptr}},
    {"untoast -c -d -l", {"untoast", "-c", "-d", "-l", nullptr}},
    {"sox", {"sox", "-t", "wav", "-", nullptr}},
    {"sox", {"sox", "-t", "au", "-", nullptr}},
};

bool is_sox(int decoder) { return decoder == decoder_sox_wav || decoder == decoder_sox_au; }

// ---- the reader tables ----

// Four leading bytes compared under a mask.
struct magic_bytes {
  unsigned char magic[4];
  unsigned char mask[4];
  const char* name;  // appended to container_text
};
constexpr unsigned char whole[4] = {0xff, 0xff, 0xff, 0xff};

constexpr magic_bytes magic_of(const char (&text)[5], const char* name) {
  return {{static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
           static_cast<unsigned char>(text[2]), static_cast<unsigned char>(text[3])},
          {whole[0], whole[1], whole[2], whole[3]},
          name};
}

bool magic_matches(const magic_bytes& m, const unsigned char (&b)[4]) {
  for (int i = 0; i < 4; ++i)
    if ((b[i] & m.mask[i]) != m.magic[i]) return false;
  return true;
}

// Compression and wrapper formats: a decoder delivers the inner file.
struct compression_row {
  magic_bytes magic;
  int decoder;
};
constexpr compression_row compression_magics[] = {
    {{{0x1f, 0x9d, 0, 0}, {0xff, 0xff, 0, 0}, "compress"}, decoder_gunzip},
    {{{0x1f, 0x8b, 0, 0}, {0xff, 0xff, 0, 0}, "gzip"}, decoder_gunzip},
    {magic_of("PK\x03\x04", "zip"), decoder_gunzip},
    {{{'B', 'Z', 'h', 0}, {0xff, 0xff, 0xff, 0}, "bzip2"}, decoder_bunzip2},
    {magic_of("fLaC", "fLaC"), decoder_flac},
};

// Containers: the reader of the header, or none where it is not built yet
// (the codec is then named as unsupported).
struct container_row {
  magic_bytes magic;
  container_reader reader;
};
constexpr container_row container_magics[] = {
    {magic_of("RIFF", "RIFF"), read_riff_header},
    {magic_of(".snd", "SND"), read_snd_header},
    {magic_of("FORM", ""), read_aiff_header},
    {magic_of("Crea", "VOC "), read_voc_header},
    {magic_of("type", "seti@home"), read_workunit_header},
    {magic_of("PVF1", "PVF1"), read_pvf1_header},
    {magic_of("PVF2", "PVF2"), read_pvf2_header},
    {magic_of("RMD1", "RMD"), refuse_rmd1},
    {{{0xff, 0xe0, 0, 0}, {0xff, 0xe0, 0, 0}, "MPEG"}, read_mpeg_container},
    {magic_of("OggS", "Ogg"), read_ogg_header},
};

// Files without a known magic, by extension.
enum class extension_reading { headerless, decoder, mpeg, fasta, not_built };
struct extension_row {
  const char* name;
  extension_reading reading;
  int encoding;           // of the samples, or the codec a decoder reads
  double rate;
  int channels;
  int decoder;
  const char* container;  // not built: the container's name
};
constexpr extension_row extension_table[extension_none] = {
    {"snd", extension_reading::headerless, encoding_ulaw, 8000.0, 1, decoder_none, nullptr},
    {"au", extension_reading::headerless, encoding_ulaw, 8000.0, 1, decoder_none, nullptr},
    {"al", extension_reading::headerless, encoding_alaw, 8000.0, 1, decoder_none, nullptr},
    {"wav", extension_reading::headerless, encoding_le16, 8000.0, 1, decoder_none, nullptr},
    {"gsm", extension_reading::decoder, encoding_gsm, 8000.0, 1, decoder_untoast, nullptr},
    {"gsd", extension_reading::decoder, encoding_gsm, 8000.0, 1, decoder_untoast, nullptr},
    {"mp2", extension_reading::mpeg, -1, 0.0, 0, decoder_mpg123, nullptr},
    {"mp3", extension_reading::mpeg, -1, 0.0, 0, decoder_mpg123, nullptr},
    {"mpg", extension_reading::mpeg, -1, 0.0, 0, decoder_mpg123, nullptr},
    {"mpeg", extension_reading::mpeg, -1, 0.0, 0, decoder_mpg123, nullptr},
    {"fa", extension_reading::fasta, -1, 0.0, 0, decoder_none, nullptr},
    {"fna", extension_reading::fasta, -1, 0.0, 0, decoder_none, nullptr},
    {"ffn", extension_reading::fasta, -1, 0.0, 0, decoder_none, nullptr},
    {"mfa", extension_reading::fasta, -1, 0.0, 0, decoder_none, nullptr},
};

// Sample files have no size limit: the decoders read them in bounded
// blocks.
int open_regular(const char* path) { return open_regular_file(path, LLONG_MAX); }

void report_open_failure(audio_file& f, int err) {
  // A directory is no sample file either.
  error(named_file_error_text(err == EISDIR ? not_regular_file_errno : err), f.path);
  f.report_errors = 0;
}

bool bytes_are(const unsigned char (&b)[4], const char* text) { return std::memcmp(b, text, 4) == 0; }

}  // namespace

bool is_memory(const audio_file& f) { return f.source.kind == source_kind::memory; }

bool has_source(const audio_file& f) { return f.fd >= 0 || f.stream != nullptr || is_memory(f); }

long long audio_file_read(audio_file& f, void* buffer, long long count) {
  long long n;
  if (is_memory(f)) {
    const long long size = static_cast<long long>(f.source.bytes.size());
    n = count < size - f.source.position ? count : size - f.source.position;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, f.source.bytes.data() + f.source.position, static_cast<size_t>(n));
    f.source.position += n;
  } else if (f.prefetch != nullptr) {
    n = read_prefetched(f, buffer, count);
  } else if (f.is_pipe && f.pipe_paced) {
    n = read_paced_bytes(f.fd, buffer, count);
  } else {
    n = read_full_bytes(f.fd, buffer, count);
  }
  if (n < count) f.pipe_at_end = 1;
  return n;
}

int seek_audio_file(audio_file& f, long long position) {
  if (position < 0) return 0;
  if (is_memory(f)) {
    if (position > static_cast<long long>(f.source.bytes.size())) return 0;
    f.source.position = position;
    return 1;
  }
  if (f.is_pipe || f.fd < 0) return 0;
  return ::lseek(f.fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position) ? 1 : 0;
}

audio_file::~audio_file() { close_audio_file(*this); }

audio_file::audio_file(audio_file&& other) noexcept : audio_file_fields(other) {
  other.fd = -1;
  other.stream = nullptr;
  other.child = -1;
  other.prefetch = nullptr;
}

audio_file& audio_file::operator=(audio_file&& other) noexcept {
  if (this != &other) {
    close_audio_file(*this);
    audio_file_fields::operator=(other);
    other.fd = -1;
    other.stream = nullptr;
    other.child = -1;
    other.prefetch = nullptr;
  }
  return *this;
}

int container_not_built(audio_file& f) {
  if (f.encoding_text[0] == '\0') std::snprintf(f.encoding_text, sizeof f.encoding_text, "not readable yet");
  return -1;
}

void set_sample_encoding(audio_file& f, int code, int add_endianness) {
  if (f.encoding_text[0] != '\0') return;
  if (code >= 1 && code <= 19) {
    const encoding_row& r = fixed_encodings[code - 1];
    f.bits = r.bits;
    f.bytes_per_sample = r.bytes;
    put_text(f, r.text, add_endianness ? r.suffix : nullptr);
    return;
  }
  char text[audio_file_text_size];
  switch (code) {
    case encoding_le_any: set_any_width(f, true, add_endianness); return;
    case encoding_be_any: set_any_width(f, false, add_endianness); return;
    case 23: put_text(f, "GSM 6.10", nullptr); return;
    case 24: put_text(f, "MS ADPCM 4 bit", nullptr); return;
    case 25: put_text(f, "IMA ADPCM 4 bit", nullptr); return;
    case 26:
      if (f.bits == 3) put_text(f, "G.723 ADPCM 3 bit", nullptr);
      else if (f.bits == 4) put_text(f, "G.721 ADPCM 4 bit", nullptr);
      else if (f.bits == 5) put_text(f, "G.723 ADPCM 5 bit", nullptr);
      return;
    case 27:
    case 28:
    case 29: {
      static constexpr const char* names[] = {"Rockwell", "ZyXEL", "Digispeech"};
      std::snprintf(text, sizeof text, "%s ADPCM %d bit", names[code - 27], f.bits);
      put_text(f, text, nullptr);
      return;
    }
    default: put_text(f, "unknown", nullptr); return;
  }
}

void build_alaw_table(int16_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) table[i] = alaw_to_linear(static_cast<uint8_t>(i));
}

void build_ulaw_table(int16_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) table[i] = ulaw_to_linear(static_cast<uint8_t>(i));
}

// ---- stream routines ----

namespace {

// A decoder writing into its pipe wakes a waiting reader at every write, a
// few kilobytes each: a reader that finds the pipe nearly empty lets it
// fill for a moment instead, so both run in long stretches. The pause is
// short enough that a 1 MB pipe does not fill within it below 2 GB/s.
constexpr long long paced_read_least = 256 << 10;
constexpr long paced_pause_ns = 500000;

}  // namespace

namespace {
// Reads until count bytes, the end or an error; a read shorter than least
// (and short of the end) pauses before the next. With wait_ms of 0 or more,
// a pipe that brings nothing for that long ends the read early, with
// *stalled set.
long long read_bytes(int fd, void* buffer, long long count, long long least, int wait_ms = -1,
                     bool* stalled = nullptr) {
  char* p = static_cast<char*>(buffer);
  long long done = 0;
  while (done < count) {
    if (wait_ms >= 0) {
      pollfd one = {fd, POLLIN, 0};
      const int ready = ::poll(&one, 1, wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        *stalled = true;
        return done;
      }
    }
    ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : n;
    }
    if (n == 0) break;
    done += n;
    if (done < count && n < least) {
      timespec pause{0, paced_pause_ns};
      while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
  }
  return done;
}
}  // namespace

long long read_paced_bytes(int fd, void* buffer, long long count) {
  return read_bytes(fd, buffer, count, count / 4 < paced_read_least ? count / 4 : paced_read_least);
}

long long read_full_bytes(int fd, void* buffer, long long count) { return read_bytes(fd, buffer, count, 0); }

long long audio_file_read_or_stall(audio_file& f, void* buffer, long long count, int wait_ms, bool* stalled) {
  *stalled = false;
  if (!f.is_pipe || is_memory(f) || f.stream != nullptr || f.fd < 0) return audio_file_read(f, buffer, count);
  long long done = 0;
  if (f.prefetch != nullptr) {
    // What was read ahead first, then the pipe itself; at its end, the end.
    bool ended = false;
    const long long left = prefetched_bytes_left(f, &ended);
    if (ended) return audio_file_read(f, buffer, count);
    if (left > 0) done = audio_file_read(f, buffer, count < left ? count : left);
    if (done == count) return done;
  }
  const long long rest = count - done;
  const long long least = f.pipe_paced ? std::min(rest / 4, paced_read_least) : 0;
  const long long n = read_bytes(f.fd, static_cast<char*>(buffer) + done, rest, least, wait_ms, stalled);
  if (n < 0) return done > 0 ? done : n;
  if (n < rest && !*stalled) f.pipe_at_end = 1;
  return done + n;
}

long long skip_by_reading(int fd, long long count) {
  static char scratch[65536];
  long long last = 0;
  while (count > 0) {
    long long piece = count < 65536 ? count : 65536;
    last = read_full_bytes(fd, scratch, piece);
    if (last < piece) break;
    count -= piece;
  }
  return last;
}

void skip_forward(audio_file& f, long long count) {
  if (count <= 0) return;
  if (is_memory(f)) {
    const long long left = static_cast<long long>(f.source.bytes.size()) - f.source.position;
    if (count >= left) f.pipe_at_end = 1;
    f.source.position += count < left ? count : left;
  } else if (f.prefetch != nullptr) {
    // Through the bytes read ahead; a short read marks the end.
    unsigned char scratch[16384];
    while (count > 0) {
      const long long want = count < static_cast<long long>(sizeof scratch) ? count : sizeof scratch;
      if (audio_file_read(f, scratch, want) < want) break;
      count -= want;
    }
  } else if (f.is_pipe) {
    if (skip_by_reading(f.fd, count) < (count < 65536 ? count : 65536)) f.pipe_at_end = 1;
  } else {
    ::lseek(f.fd, static_cast<off_t>(count), SEEK_CUR);
  }
}

namespace {

// Bytes from the read position to the end of a file or of bytes in memory;
// -1 for a decoder's output, which only reading tells.
long long bytes_left(const audio_file& f) {
  if (is_memory(f)) return static_cast<long long>(f.source.bytes.size()) - f.source.position;
  if (f.is_pipe || f.prefetch != nullptr || f.fd < 0 || f.file_size < 0) return -1;
  const off_t position = ::lseek(f.fd, 0, SEEK_CUR);
  return position < 0 ? -1 : f.file_size - static_cast<long long>(position);
}

}  // namespace

void read_comment_bytes(audio_file& f, long long count) {
  if (count <= 0) return;
  // All of the text, up to the end of the file: the last line keeps its
  // newest characters. Only a text the file holds whole is skipped through.
  const auto read = [&f](unsigned char* text, long long n) { return audio_file_read(f, text, n); };
  std::function<bool(long long)> skip;
  if (bytes_left(f) >= count) skip = [&f](long long n) {
    skip_forward(f, n);
    return true;
  };
  pass_comment_text(count, read, skip);
}

void report_decode_problem(audio_file& f) {
  if (f.command == nullptr) {
    error("decode problems with", f.path);
  } else {
    if (f.shown_command_length >= 0 && f.shown_command_length < decoder_command_size)
      f.command[f.shown_command_length] = '\0';
    error("decode problems with", f.command);
  }
  f.report_errors = 0;
}

namespace {
constexpr int decoder_pipe_bytes = 1 << 20;
}  // namespace

int start_pipe(audio_file& f) {
  // No decoder runs on bytes in memory.
  if (is_memory(f)) return -1;
  const decoder_words& w = decoder_table[f.decoder];
  const char* argv[16];
  int n = 0;
  for (const char* const* a = w.argv; *a != nullptr; ++a) argv[n++] = *a;
  char channel_word[16];
  if (is_sox(f.decoder)) {
    for (const char* word : {"-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c"}) argv[n++] = word;
    std::snprintf(channel_word, sizeof channel_word, "%d", f.decoder_channels);
    argv[n++] = channel_word;
    argv[n++] = "-";
  } else if (f.decoder == decoder_mpg123) {
    if (f.decoder_mono) argv[n++] = "-m";
    argv[n++] = "-";
  }
  argv[n] = nullptr;

  int input = open_regular(f.path);
  if (input < 0) {
    report_open_failure(f, errno);
    return -1;
  }
  int fds[2];
  bool paced = false;
  int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = -1;
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    // A decoder writes far faster than a default pipe drains in few wakeups:
    // a larger pipe lets it run ahead while the reader converts. Where the
    // size cannot be had the default pipe serves.
    paced = ::fcntl(fds[0], F_SETPIPE_SZ, decoder_pipe_bytes) >= decoder_pipe_bytes;
    pid = spawn_command(argv, input, fds[1], quiet);
    ::close(fds[1]);
    if (pid < 0) ::close(fds[0]);
  }
  ::close(input);
  if (quiet >= 0) ::close(quiet);
  if (pid < 0) {
    error("popen error doing", f.command ? f.command : argv[0]);
    f.report_errors = 0;
    return -1;
  }
  f.fd = fds[0];
  f.child = pid;
  f.is_pipe = 1;
  f.pipe_at_end = 0;
  f.pipe_paced = paced ? 1 : 0;
  f.decoder_status = 0;
  return 1;
}

// How long a decoder asked to stop may take before it is killed.
constexpr int decoder_stop_grace_ms = 1000;

int close_audio_file(audio_file& f) {
  // The reading thread stops before its pipe closes.
  end_decoder_prefetch(f);
  if (f.stream != nullptr) {
    std::fclose(f.stream);
    f.stream = nullptr;
  } else if (f.fd >= 0) {
    ::close(f.fd);
  }
  f.fd = -1;
  int failed = 0;
  if (f.child > 0) {
    // A decoder whose output was not read to its end is stopped: its status
    // then says nothing about the data.
    int status;
    if (!f.pipe_at_end) {
      ::kill(f.child, SIGTERM);
      status = reap_child_within(f.child, decoder_stop_grace_ms);
    } else {
      status = wait_child(f.child);
    }
    f.child = -1;
    f.decoder_status = status;
    // -1: reaped elsewhere, nothing known about it.
    if (f.pipe_at_end && status > 0) failed = status;
  }
  return failed;
}

int open_second_handle(audio_file& f, audio_file& second) {
  second.path = f.path;
  second.command = f.command;
  second.decoder = f.decoder;
  second.decoder_channels = f.decoder_channels;
  second.decoder_mono = f.decoder_mono;
  second.report_errors = f.report_errors;
  if (is_memory(f)) {
    second.source = f.source;
    second.source.position = 0;
    second.file_size = f.file_size;
    return 1;
  }
  if (f.is_pipe) {
    if (start_pipe(second) != 1) {
      f.report_errors = 0;
      return -1;
    }
    return 1;
  }
  second.fd = open_regular(f.path);
  if (second.fd < 0) {
    report_open_failure(f, errno);
    return -1;
  }
  second.is_pipe = 0;
  return 1;
}

int reopen_audio_file(audio_file& f, int as_stream) {
  close_audio_file(f);
  if (is_memory(f)) {
    f.source.position = 0;
    f.pipe_at_end = 0;
    if (as_stream) {
      // A read-only stream over the bytes; fmemopen does not write to them.
      f.stream = ::fmemopen(const_cast<unsigned char*>(f.source.bytes.data()), f.source.bytes.size(), "r");
      if (f.stream == nullptr) {
        error(std::strerror(errno), f.path);
        f.report_errors = 0;
        return -1;
      }
    }
    return 1;
  }
  if (f.is_pipe) {
    if (start_pipe(f) != 1) return -1;
  } else {
    f.fd = open_regular(f.path);
    if (f.fd < 0) {
      report_open_failure(f, errno);
      return -1;
    }
  }
  if (as_stream) {
    f.stream = ::fdopen(f.fd, "r");
    if (f.stream == nullptr) {
      error(std::strerror(errno), f.path);
      f.report_errors = 0;
      close_audio_file(f);
      return -1;
    }
  }
  return 1;
}

long long decoded_bytes_limit() {
  // The loader clamps the data to the physical memory; one megabyte more
  // still shows that the file was larger.
  const long long megabytes = physical_memory > 0 ? physical_memory : 1;
  return (megabytes + 1) * 1048576LL;
}

namespace {
// A counted decoder that brings nothing for this long has stalled.
constexpr int count_stall_wait_ms = 100;
}  // namespace

long long count_file_bytes(audio_file& f) {
  if (is_memory(f)) return static_cast<long long>(f.source.bytes.size());
  if (f.decoder == decoder_none) {
    struct stat st;
    int fd = f.fd >= 0 ? f.fd : -1;
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
  }
  audio_file counter;
  counter.path = f.path;
  counter.command = f.command;
  counter.decoder = f.decoder;
  counter.decoder_channels = f.decoder_channels;
  counter.decoder_mono = f.decoder_mono;
  if (start_pipe(counter) != 1) {
    f.report_errors = 0;
    return -1;
  }
  // A small file may decompress to far more than the load can hold: count
  // no further than that, and keep the program answering (Quit included)
  // meanwhile. Commands that would load or reallocate wait for the count.
  busy_scope busy;
  const long long limit = decoded_bytes_limit();
  constexpr long long pump_every = 4 << 20;
  // Large paced reads: the decoder runs in long stretches, as when loading.
  constexpr long long large_bytes = 1 << 20;
  static char small[65536];
  std::unique_ptr<char[]> large(new (std::nothrow) char[large_bytes]);
  char* scratch = large ? large.get() : small;
  const long long scratch_bytes = large ? large_bytes : static_cast<long long>(sizeof small);
  long long total = 0, since_pump = 0;
  bool at_end = false;
  while (total <= limit) {
    bool stalled = false;
    long long n = audio_file_read_or_stall(counter, scratch, scratch_bytes, count_stall_wait_ms, &stalled);
    if (n > 0) total += n;
    if (stalled) {
      // A decoder holding its output back: the window answers meanwhile,
      // and Quit does not wait for it.
      process_pending_events(0);
      refresh_views();
      if (quit_requested) break;
      continue;
    }
    if (n < scratch_bytes) {
      at_end = true;
      break;
    }
    since_pump += n;
    if (since_pump >= pump_every) {
      since_pump = 0;
      process_pending_events(0);
    }
  }
  // A decoder stopped at the limit is ended, its status not counted; what a
  // failing decoder delivered to its end is not data.
  counter.pipe_at_end = at_end ? 1 : 0;
  if (close_audio_file(counter) != 0) return decoder_failed;
  return total;
}

// ---- identification ----

void find_extensions(const char* path, int* extension, int* inner_extension) {
  *extension = extension_none;
  *inner_extension = extension_none;
  if (path == nullptr) return;
  const int length = static_cast<int>(std::strlen(path));
  int dot = -1;
  for (int i = length - 1; i >= 0; --i) {
    if (path[i] == '/') return;
    if (path[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot < 0) return;
  const char* name = path + dot + 1;
  for (int k = 0; k < extension_none; ++k)
    if (strcasecmp(name, extension_table[k].name) == 0) *extension = k;
  *inner_extension = *extension;
  for (int i = dot - 1; i >= 0; --i) {
    if (path[i] == '/') return;
    if (path[i] == '.') {
      const char* inner = path + i + 1;
      const int inner_length = dot - i - 1;
      *inner_extension = extension_none;
      for (int k = 0; k < extension_none; ++k) {
        if (inner_length > 0 &&
            strncasecmp(inner, extension_table[k].name, static_cast<size_t>(inner_length)) == 0) {
          *inner_extension = k;
          break;
        }
      }
      return;
    }
  }
}

int start_decoder_command(audio_file& f, const char* container_word, int decoder) {
  // Bytes in memory never start a decoder.
  if (is_memory(f)) return -1;
  // A decoder is never chained behind a decompressor.
  if (f.is_pipe || f.stream != nullptr) {
    close_audio_file(f);
    return -1;
  }
  if (container_word != nullptr && container_word[0] != '\0') {
    append_text(f.container_text, container_word);
    append_text(f.container_text, " ");
  }
  f.decoder = decoder;
  const decoder_words& w = decoder_table[decoder];
  char extra[64] = "";
  if (is_sox(decoder))
    std::snprintf(extra, sizeof extra, "-t raw -e signed-integer -b 16 -L -c %d -", f.decoder_channels);
  char words[64];
  std::snprintf(words, sizeof words, "%s%s", w.shown,
                decoder == decoder_mpg123 && f.decoder_mono ? " -m" : "");
  if (f.command != nullptr) {
    int n = std::snprintf(f.command, decoder_command_size, "%s \"%s\" %s", words, f.path, extra);
    if (n < 0) n = 0;
    if (n >= decoder_command_size) n = decoder_command_size - 1;
    f.shown_command_length = extra[0] != '\0' ? n : static_cast<int>(std::strlen(words));
    std::snprintf(f.command + n, static_cast<size_t>(decoder_command_size - n), " 2>/dev/null");
    if (f.shown_command_length > n) f.shown_command_length = n;
  }
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  return start_pipe(f) == 1 ? 1 : -1;
}

long long fix_data_size(audio_file& f, long long position) {
  const long long declared = f.data_bytes;
  // A decoder's output is counted once, so that what its header declares is
  // bounded like a file's.
  if (f.file_size < 0) {
    const long long counted = count_file_bytes(f);
    if (counted == decoder_failed) {
      if (f.report_errors) report_decode_problem(f);
      f.data_bytes = 0;
      return 0;
    }
    f.file_size = counted;
  }
  if (f.file_size < 0) return 0;
  const long long available = f.file_size - position;
  long long result = 0;
  if (declared <= 0) {
    f.data_bytes = available;
  } else if (declared > available) {
    f.data_bytes = available;
  } else if (declared < available - 8) {
    f.data_bytes = available;
    result = position + declared;
  }
  if (f.data_bytes != declared && spectro_debug())
    std::fprintf(stderr, "fix, file_size=%lld offset=%lld lseek=%lld  nbytes %lld ---> %lld\n", f.file_size,
                 position, result, declared, f.data_bytes);
  return result;
}

int sniff_compression(audio_file& f, unsigned char (&b)[4], int allow_parsers) {
  if (allow_parsers && bytes_are(b, "RMD1")) {
    // The modem-voice reader reads the header, then starts its decoder; the
    // file size stays the RMD1 file's.
    return read_rmd1_header(f) == 1 ? 1 : 0;
  }
  if (allow_parsers && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    // The tag reader starts the FLAC decoder, or leaves the MPEG or Ogg
    // sync it found in b.
    if (read_id3v2(f, b) != 1) return 0;
    f.file_size = -1;
    return 1;
  }
  for (const compression_row& r : compression_magics) {
    if (!magic_matches(r.magic, b)) continue;
    if (start_decoder_command(f, r.magic.name, r.decoder) != 1) return 0;
    f.file_size = -1;
    return 1;
  }
  return 0;
}

int sniff_container(audio_file& f, unsigned char (&b)[4], int extension) {
  int rc = 0;
  bool matched = false;
  for (const container_row& r : container_magics) {
    if (!magic_matches(r.magic, b)) continue;
    append_text(f.container_text, r.magic.name);
    rc = r.reader != nullptr ? r.reader(f) : container_not_built(f);
    matched = true;
    break;
  }
  if (!matched) rc = open_by_extension(f, b, extension, 1);
  if (rc == 1) return 1;
  if (f.report_errors) {
    if (f.encoding_text[0] != '\0') {
      char detail[2 * audio_file_text_size + 2];
      std::snprintf(detail, sizeof detail, "%s %s", f.container_text, f.encoding_text);
      error("unsupported audio codec,", detail);
      append_text(f.encoding_text, " unsupported");
    } else {
      error("bad header data in", f.path);
      std::snprintf(f.encoding_text, sizeof f.encoding_text, "unsupported");
    }
    f.report_errors = 0;
  }
  return -1;
}

int open_by_extension(audio_file& f, unsigned char (&b)[4], int extension, int report) {
  int rc = -1;
  bool named = false;  // the reader names the container itself
  if (extension >= 0 && extension < extension_none) {
    const extension_row& r = extension_table[extension];
    switch (r.reading) {
      case extension_reading::headerless:
        // The whole file (a pipe's whole output), from byte 0.
        f.rate = r.rate;
        f.channels = r.channels;
        f.encoding = r.encoding;
        set_sample_encoding(f, r.encoding, 1);
        f.data_bytes = 0;
        fix_data_size(f, 0);
        rc = reopen_audio_file(f, 0);
        break;
      case extension_reading::decoder:
        // The codec is named; its decoder writes 16-bit little-endian
        // samples. Never behind a decompressor: then the codec is named as
        // unsupported.
        set_sample_encoding(f, r.encoding, 0);
        if (f.is_pipe || f.stream != nullptr) break;
        rc = start_gsm_decoder(f);
        break;
      case extension_reading::mpeg:
        // The four bytes are taken as a frame header at position 0.
        if (f.is_pipe || f.stream != nullptr) {
          std::snprintf(f.encoding_text, sizeof f.encoding_text, "MPEG audio");
          break;
        }
        rc = read_mpeg_header(f, b, 0);
        break;
      case extension_reading::fasta:
        named = true;
        rc = count_nucleotides(f, -1, 0);
        break;
      case extension_reading::not_built:
        named = true;
        append_text(f.container_text, r.container);
        rc = container_not_built(f);
        break;
    }
  } else {
    // Four bytes of atom size, then "moov" or "mdat": QuickTime.
    unsigned char next[4];
    if (audio_file_read(f, next, 4) == 4 && (bytes_are(next, "moov") || bytes_are(next, "mdat"))) {
      named = true;
      rc = read_quicktime_header(f, b, next);
    }
  }
  if (report && !named && (rc == 1 || f.encoding_text[0] == '\0'))
    append_text(f.container_text, rc == 1 ? "headerless" : "unknown");
  return rc;
}

namespace {

// Closes what the record still holds and clears it for a new opening.
void reset_for_opening(audio_file& f) {
  close_audio_file(f);
  clear_file_comments();
  file_quadrature = 0;
  if (f.command != nullptr) f.command[0] = '\0';
  f.container_text[0] = '\0';
  f.encoding_text[0] = '\0';
  f.is_pipe = 0;
  f.stream = nullptr;
  f.fd = -1;
  f.source = byte_source{};
  f.child = -1;
  f.decoder = decoder_none;
  f.pipe_at_end = 0;
  f.data_bytes = 1;
  f.data_offset = 0;
  f.report_errors = 1;
  f.frames = -1;
  f.container_kind = container_walk::plain_stream;
  f.scale_known = 0;
  f.shown_command_length = 0;
  if (f.open_mode != file_open_mode::raw) {
    f.channels = -1;
    f.rate = -1.0;
    f.encoding = -1;
  }
}

// Identification of an opened source of file_size bytes, by open mode.
int identify_opened(audio_file& f, int extension, int inner_extension) {
  unsigned char bytes[4];
  if (f.file_size <= 0 || audio_file_read(f, bytes, 4) < 4) {
    report_empty_file(f.path);
    close_audio_file(f);
    return -1;
  }

  int rc = 1;
  switch (f.open_mode) {
    case file_open_mode::automatic:
      if (sniff_compression(f, bytes, 1) == 1) {
        if (audio_file_read(f, bytes, 4) < 4) {
          if (f.report_errors) report_decode_problem(f);
          close_audio_file(f);
          return -1;
        }
        extension = inner_extension;
      } else if (!has_source(f)) {
        // The decompressor could not be started (already reported).
        return -1;
      }
      rc = sniff_container(f, bytes, extension);
      break;
    case file_open_mode::raw: {
      if (f.decompress && sniff_compression(f, bytes, 0) == 1) {
        f.data_bytes = count_file_bytes(f);
        if (f.data_bytes <= 0) {
          if (f.report_errors) report_decode_problem(f);
          close_audio_file(f);
          return -1;
        }
        f.file_size = f.data_bytes;
      } else {
        f.data_bytes = f.file_size;
      }
      append_text(f.container_text, "raw");
      set_sample_encoding(f, f.encoding, 1);
      rc = reopen_audio_file(f, f.encoding == encoding_ascii ? 1 : 0);
      if (rc != 1) break;
      if (f.encoding == encoding_ascii) {
        f.scale_known = 1;
        rc = measure_ascii(f, f.skip_bytes);
      } else if (f.encoding == encoding_nucleotide_mono || f.encoding == encoding_nucleotide_rgb) {
        rc = count_nucleotides(f, f.encoding, f.skip_bytes);
      } else {
        f.scale_known = 1;
        if (f.bytes_per_sample > 2 && f.normalization < 0) rc = measure_peak(f);
        if (rc == 1 && f.skip_bytes > 0) {
          skip_forward(f, f.skip_bytes);
          f.data_bytes -= f.skip_bytes;
        }
      }
      if (f.encoding == encoding_1bit_msb || f.encoding == encoding_1bit_lsb) f.data_bytes *= 8;
      break;
    }
    case file_open_mode::gsm_forced:
      append_text(f.container_text, "user specified");
      rc = open_by_extension(f, bytes, extension_gsm, 0);
      break;
    case file_open_mode::mpeg_forced:
      append_text(f.container_text, "user specified");
      rc = open_by_extension(f, bytes, extension_mpeg, 0);
      break;
    case file_open_mode::open_only:
      if (f.decompress && sniff_compression(f, bytes, 0) == 1) return 1;
      if (!has_source(f)) return -1;
      return reopen_audio_file(f, 0);
    default:
      rc = -1;
      break;
  }
  // Whatever gave the rate (a header, the raw parameters), one the time and
  // rate arithmetic cannot hold is a broken header.
  if (rc == 1 && !sound_rate(f.rate)) rc = -1;
  if (rc == 1 && f.data_bytes <= 0) {
    if (f.report_errors) report_empty_file(f.path);
    f.report_errors = 0;
    rc = -1;
  }
  if (rc != 1) {
    if (f.report_errors) {
      error("bad header data in", f.path);
      f.report_errors = 0;
    }
    close_audio_file(f);
    return -1;
  }
  if (spectro_debug())
    std::fprintf(stderr, "open_audio_file fn=%s ch=%d rate=%f bits=%d bytes=%lld\n", f.path, f.channels, f.rate,
                 f.bits, f.data_bytes);
  return 1;
}

}  // namespace

int open_audio_file(audio_file& f) {
  int extension, inner_extension;
  find_extensions(f.path, &extension, &inner_extension);
  reset_for_opening(f);

  if (f.path == nullptr || f.path[0] == '\0') {
    error(std::strerror(ENOENT), f.path ? f.path : "");
    return -1;
  }
  // A path at the length limit may have been cut from a longer one: refuse
  // it rather than open another file.
  if (std::strlen(f.path) >= static_cast<size_t>(file_path_size - 1)) {
    error(std::strerror(ENAMETOOLONG), f.path);
    return -1;
  }
  f.fd = open_regular(f.path);
  if (f.fd < 0) {
    report_open_failure(f, errno);
    return -1;
  }
  struct stat st;
  f.file_size = ::fstat(f.fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  // The samples are read front to back: a wider read-ahead from the disk.
  (void)::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return identify_opened(f, extension, inner_extension);
}

int open_audio_bytes(audio_file& f, std::span<const unsigned char> bytes) {
  int extension, inner_extension;
  find_extensions(f.path, &extension, &inner_extension);
  reset_for_opening(f);
  if (f.path == nullptr) f.path = "";
  f.source.kind = source_kind::memory;
  f.source.bytes = bytes;
  f.file_size = static_cast<long long>(bytes.size());
  return identify_opened(f, extension, inner_extension);
}

const char* skip_blank_and_commas(const char* text) {
  if (!text) return nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    // Signed chars make bytes 128..255 negative, i.e. "below the blank".
    const signed char c = static_cast<signed char>(*p);
    if (c != ',' && c > ' ') return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

