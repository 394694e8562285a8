// Radio-astronomy work units: a text header of keys, then 1-bit complex
// baseband samples packed six bits to a printable character.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/rate_bounds.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

// A header must reach its end key within this many lines, or the file is refused.
constexpr int header_lines_max = 400;
// A data line carries 64 characters: 48 bytes, 192 frames.
constexpr long long frames_per_line = 192;
// The bytes one data line takes in the file: its 64 characters plus the line end. It is used to
// bound the frame count from the file size.
constexpr long long data_line_bytes = 65;

// This is a case-insensitive prefix test of the whole key against the start of the line. For
// example, "NSAMPLES=5" matches "nsamples=", but "nsamples 5" does not.
bool key_is(const char* line, const char* key) { return strncasecmp(line, key, std::strlen(key)) == 0; }

// The value after one leading character at or below the blank, cut at the
// line end.
void text_value(const char* value, char* out, size_t size) {
  if (static_cast<unsigned char>(*value) <= ' ' && *value != '\0') ++value;
  size_t n = 0;
  while (value[n] != '\0' && value[n] != '\n' && value[n] != '\r' && n + 1 < size) ++n;
  std::memcpy(out, value, n);
  out[n] = '\0';
}

// The text as comment line `line`, cut to what the line holds.
void set_line(int line, const char* text) {
  size_t n = std::strlen(text);
  // Longer text is cut to file_comment_line_size - 1 characters, so the terminator always fits in
  // the line.
  if (n > file_comment_line_size - 1) n = file_comment_line_size - 1;
  std::memcpy(file_comment_lines[line], text, n);
  file_comment_lines[line][n] = '\0';
}

}  // namespace

int read_workunit_header(audio_file& f) {
  // If the reopen fails, the function returns -1 before any field is set here.
  if (reopen_audio_file(f, 1) != 1) return -1;
  // -1 marks a key never seen. Only rate and samples are checked; the others print as -1 in the
  // comment lines.
  double base = -1, rate = -1, ra[2] = {-1, -1}, dec[2] = {-1, -1};
  long long samples = -1;
  char time_text[64] = "", receiver[64] = "";
  bool ended = false;
  // Counts every header byte, line ends included, so that the data size can be derived from
  // file_size.
  long long header_bytes = 0;
  char line[256];
  for (int count = 0; count < header_lines_max && !ended; ++count) {
    if (std::fgets(line, sizeof line, f.stream) == nullptr) break;
    // A line longer than 255 characters arrives from fgets in pieces. Each piece is counted here,
    // takes a turn of the line limit, and is tested as a key line.
    header_bytes += static_cast<long long>(std::strlen(line));
    // The checks run in order and the first match wins. Each value offset equals its key's length:
    // "subband_base=" has 13 characters, so atof reads from line + 13 and stops at the first
    // character that cannot be part of a number.
    if (count < header_lines_max - 1 && key_is(line, "end_seti_header")) ended = true;
    else if (key_is(line, "subband_base=")) base = std::atof(line + 13);
    else if (key_is(line, "subband_sample_rate=")) rate = std::atof(line + 20);
    else if (key_is(line, "nsamples=")) samples = std::atoll(line + 9);
    else if (key_is(line, "start_ra=")) ra[0] = std::atof(line + 9);
    else if (key_is(line, "end_ra=")) ra[1] = std::atof(line + 7);
    else if (key_is(line, "start_dec=")) dec[0] = std::atof(line + 10);
    else if (key_is(line, "end_dec=")) dec[1] = std::atof(line + 8);
    else if (key_is(line, "time_recorded=")) {
      // The value is cut before its first letter or "(". For example, "1234.5 (abc)" keeps "1234.5
      // " with its trailing blank.
      text_value(line + 14, time_text, sizeof time_text);
      // Up to the first letter or "(".
      for (char* p = time_text; *p != '\0'; ++p)
        if (*p == '(' || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
          *p = '\0';
          break;
        }
    } else if (key_is(line, "receiver=")) {
      text_value(line + 9, receiver, sizeof receiver);
      // Only the first six characters are compared, without regard to case. Any receiver value
      // starting with that code is replaced by the full name.
      if (strncasecmp(receiver, "ao1420", 6) == 0) std::snprintf(receiver, sizeof receiver, "Arecibo Radio Observatory");
    }
  }
  // data_bytes of -1 leaves nothing readable in the file.
  if (!ended || !sound_rate(rate) || samples <= 0) {
    f.data_bytes = -1;
    return -1;
  }
  // No more frames than the text after the header can carry.
  const long long room = f.file_size >= 0 ? (f.file_size - header_bytes) / data_line_bytes + 1 : 0;
  if (f.file_size >= 0 && samples > room * frames_per_line) samples = room * frames_per_line;
  f.encoding = encoding_quadrature;
  f.bits = 1;
  f.bytes_per_sample = 1;
  f.channels = 2;
  f.rate = rate;
  // Each frame is two one-byte channels, so 26688 frames make 53376 data bytes.
  f.data_bytes = 2 * samples;
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "1 bit quadrature");
  char text[128];
  std::snprintf(text, sizeof text, "Source                 %s", receiver);
  set_line(0, text);
  std::snprintf(text, sizeof text, "Date Recorded      %s", time_text);
  set_line(1, text);
  std::snprintf(text, sizeof text, "Base Frequency    %.9f GHz", base / 1e9);
  set_line(2, text);
  std::snprintf(text, sizeof text, "Right Ascension    %.3f ... %.3f", ra[0], ra[1]);
  set_line(3, text);
  std::snprintf(text, sizeof text, "Declination           %.3f ... %.3f", dec[0], dec[1]);
  set_line(4, text);
  file_quadrature = 1;
  return 1;
}

// Decodes text lines from the stream's current position into at most two int16 buffers, writing a
// value of +16384 or -16384 for each bit. It returns the frame reached, which is less than the
// limit when the file runs out first.
long long decode_quadrature(audio_file& f, int16_t** out, long long end, long long frame) {
  if (f.stream == nullptr) return frame;
  // With frame 100, f.frames 50 and end 1000, the limit is 150. With f.frames at -1, the limit is
  // end.
  const long long limit = f.frames >= 0 && frame + f.frames < end ? frame + f.frames : end;
  // Channels past channels_loaded are still counted but not stored, so the frame count stays right
  // when only one buffer is filled.
  const int loaded = f.channels_loaded < 2 ? f.channels_loaded : 2;
  char line[256];
  int pending = -1;  // the first byte of a pair, sent after the second
  int channel = 0;
  // Bits are taken from the lowest up and alternate between channels: bits 0, 2, 4 and 6 go to
  // channel 0, and bits 1, 3, 5 and 7 go to channel 1. One byte therefore makes four frames, and a
  // byte may stop partway at the limit.
  auto emit = [&](int byte) {
    for (int b = 0; b < 8 && frame < limit; ++b) {
      // Each write advances the caller's buffer pointer past the sample.
      if (channel < loaded) *out[channel]++ = (byte >> b) & 1 ? 16384 : -16384;
      if (++channel == 2) {
        channel = 0;
        ++frame;
      }
    }
  };
  while (frame < limit && std::fgets(line, sizeof line, f.stream) != nullptr) {
    const size_t n = std::strlen(line);
    // A line holds up to 16 groups of four characters. A short line is used only up to its last
    // complete group.
    for (size_t g = 0; g < 16 && 4 * g + 4 <= n && frame < limit; ++g) {
      long long value = 0;
      // The last character of a group is the most significant. For example, the characters 'A',
      // '!', ' ', ' ' give 33, 1, 0 and 0, so value = 1 * 64 + 33 = 97, which is read out as the
      // bytes 97, 0, 0.
      for (int k = 3; k >= 0; --k) {
        int c = static_cast<unsigned char>(line[4 * g + k]) - 32;
        // Characters below the blank count as zero.
        if (c < 0) c = 0;
        value = value * 64 + (c & 63);
      }
      // The bytes come out lowest first. Each pair is sent second byte first. pending carries
      // across groups and lines, though a full line's 48 bytes leave none behind.
      for (int k = 0; k < 3; ++k) {
        const int byte = static_cast<int>((value >> (8 * k)) & 0xff);
        if (pending < 0) {
          pending = byte;
        } else {
          emit(byte);
          emit(pending);
          pending = -1;
        }
      }
    }
    // This runs once per line, with the frame reached so far.
    check_line_requests_hook(frame);
  }
  return frame;
}
