/*
 * Manages the OSS mixer side of the record and play devices: which source feeds each record
 * device, that source's channel mask, and the levels. A level is a 16-bit word with left in the
 * low byte and right in the next byte. It is cached per control, where -1 means unknown. Every
 * write goes through write_mixer_level, which caches the driver's answer and reopens the mixer
 * once after a failure. While a level window or the tone is shown, a toolkit timer runs
 * mixer_poll_tick every 100 ms, and only changes against the caches reach the audio_hooks windows.
 * Record and play indexes reach their mixer through the mixer field of the tables built in
 * oss_devices.
 */
#include "audio/mixers.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "audio/mixer_poll.h"
#include "audio/oss_devices.h"
#include "audio/oss_requests.h"
#include "audio/tone_generator.h"
#include "core/display_handles.h"
#include "core/options.h"

// 0 means no timeout is armed; both mixer_poll_tick and start_mixer_poll arm or run only when it
// is 0.
XtIntervalId mixer_poll_timer = 0;

namespace {

constexpr unsigned long mixer_poll_ms = 100;

// Maps a record device index to its mixer entry. It returns null for an index past the counted
// devices or for a mixer index out of range, so every caller checks for null.
mixer_device* mixer_of_record(int record) {
  if (record < 0 || record >= record_device_count) return nullptr;
  const int m = record_devices[record].mixer;
  if (m < 0 || m >= mixer_device_count) return nullptr;
  return &mixer_devices[m];
}

mixer_device* mixer_of_play(int play) {
  if (play < 0 || play >= play_device_count) return nullptr;
  const int m = play_devices[play].mixer;
  if (m < 0 || m >= mixer_device_count) return nullptr;
  return &mixer_devices[m];
}

// Null when the mixer is null, has no sources, or current_source lies outside 0..source_count-1.
mixer_control* current_source_of(mixer_device* m) {
  if (!m || m->source_count <= 0 || m->current_source < 0 || m->current_source >= m->source_count) return nullptr;
  return &m->sources[m->current_source];
}

// Only meaningful for a pointer into mixer_devices.
int mixer_index(const mixer_device* m) { return static_cast<int>(m - mixer_devices); }

// Reads a control's level word; -1 when the control or the request fails.
int read_level(const mixer_device* m, const mixer_control& c) {
  if (!c.valid || m->fd < 0) return -1;
  int level = 0;
  if (::ioctl(m->fd, oss::mixer_read(c.channel), &level) < 0) return -1;
  return level;
}

// Controls whose channel was absent from devmask have valid 0 and are never written.
void write_if_valid(mixer_device* m, mixer_control& c, int level) {
  if (c.valid) write_mixer_level(m->fd, &c, mixer_index(m), level);
}

// The fired timeout is spent, so its id is cleared first; the tick then sees 0 and arms the next
// one.
void mixer_poll_cb(XtPointer, XtIntervalId*) {
  mixer_poll_timer = 0;
  mixer_poll_tick();
}

// stop_mixer_poll keeps the timer running while this is true, unless forced.
bool poll_windows_open() {
  return audio_hooks.record_levels_shown() || audio_hooks.play_levels_shown() || tone_is_on();
}

}  // namespace

// Replaces the whole record source mask with the current source's single channel bit, e.g. channel
// 6 gives mask 64. Nothing happens without a current source or an open mixer, and the request's
// result is not checked.
void apply_record_source(int record) {
  mixer_device* m = mixer_of_record(record);
  mixer_control* c = current_source_of(m);
  if (!c || m->fd < 0) return;
  int mask = 1 << c->channel;
  ::ioctl(m->fd, oss::mixer_write(oss::mixer_recsrc), &mask);
}

// Before switching, the new source gets a known level. Its cached level is written back, or, when
// unknown, read from the mixer and cached, and that level also goes to the gain control. Both
// caches are then cleared so the next poll rereads and reports them.
int select_record_source(int record, int source) {
  mixer_device* m = mixer_of_record(record);
  if (!m || m->source_count <= 0 || source < 0 || source >= m->source_count) return -1;
  mixer_control& s = m->sources[source];
  if (s.valid) {
    int level = s.cached_level;
    if (level >= 0) write_mixer_level(m->fd, &s, mixer_index(m), level);
    else level = s.cached_level = read_level(m, s);
    if (level >= 0) write_if_valid(m, m->gain_control, level);
  }
  m->current_source = source;
  s.cached_level = -1;
  m->gain_control.cached_level = -1;
  return s.channel_mask;
}

int record_source_count(int record) {
  const mixer_device* m = mixer_of_record(record);
  return m ? m->source_count : 0;
}

// Returns 0 both for a device without a mixer and for source 0.
int current_record_source(int record) {
  const mixer_device* m = mixer_of_record(record);
  return m ? m->current_source : 0;
}

int record_channel_mask(int record) {
  const mixer_control* c = current_source_of(mixer_of_record(record));
  return c ? c->channel_mask : 0;
}

// Masks outside 0..3 are ignored. Going to stereo copies the one active side to both sides before
// the mask changes; afterwards the source and gain caches are cleared so the poll rereads them.
void set_record_channel_mask(int record, int mask) {
  mixer_device* m = mixer_of_record(record);
  mixer_control* c = current_source_of(m);
  if (!c || mask < 0 || mask > 3) return;
  if (mask == 3 && c->cached_level >= 0) {
    int level = c->cached_level;
    // Multiplying a byte by 257 repeats it in both bytes. With level 0x1a40, mask 1 takes left
    // 0x40 to give 0x4040, and mask 2 takes right 0x1a to give 0x1a1a.
    if (c->channel_mask == 1) level = (level & 0xff) * 257;
    else if (c->channel_mask == 2) level = (level >> 8 & 0xff) * 257;
    write_if_valid(m, *c, level);
    write_if_valid(m, m->gain_control, level);
  }
  c->channel_mask = mask;
  c->cached_level = -1;
  m->gain_control.cached_level = -1;
}

// The index is checked against audio_device_max, not the device count. A device without a mixer
// has mask 0 and so gets 1 channel.
void update_record_channel_count(int record) {
  if (record < 0 || record >= audio_device_max) return;
  record_devices[record].channels = record_channel_mask(record) != 0 ? 2 : 1;
}

// Only channels 20 and 21 get blanks instead of underscores. Their label lives in a static buffer
// that the next such call overwrites. Channels out of range give "null".
const char* mixer_channel_label(int channel, int blank_for_underscore) {
  static char label[16];
  if (channel < 0 || channel >= oss::mixer_channel_count) return "null";
  const char* name = mixer_channel_names[channel];
  if (!blank_for_underscore || (channel != 20 && channel != 21)) return name;
  std::snprintf(label, sizeof label, "%s", name);
  for (char* p = label; *p; ++p)
    if (*p == '_') *p = ' ';
  return label;
}

// Gives "null" for a device without sources, or for a source still out of range after -1 becomes
// the current one.
const char* record_source_name(int record, int source, int blank_for_underscore) {
  const mixer_device* m = mixer_of_record(record);
  if (!m || m->source_count <= 0) return "null";
  if (source == -1) source = m->current_source;
  if (source < 0 || source >= m->source_count) return "null";
  return mixer_channel_label(m->sources[source].channel, blank_for_underscore);
}

// Only the first source on that channel becomes current. Unlike select_record_source, no levels
// are written and no caches are cleared.
int select_source_by_channel(int record, int channel) {
  mixer_device* m = mixer_of_record(record);
  if (!m) return -1;
  for (int i = 0; i < m->source_count; ++i) {
    if (m->sources[i].channel != channel) continue;
    m->current_source = i;
    return m->sources[i].channel_mask;
  }
  return -1;
}

// "null" gives mask 3 without changing the source. "left" and "right" select the line channel but
// return mask 1 or 2 instead of that source's own mask. Any other word is compared, ignoring case,
// with each channel name; "mic" is matched on its own because no name equals it.
int parse_record_source_option(int record, const char* word) {
  if (!word || !mixer_of_record(record)) return -1;
  char lower[32];
  std::size_t n = 0;
  // Stops at 31 characters so the terminator fits. If word[n] is still nonzero afterwards, the
  // word had 32 or more characters.
  for (; word[n] && n + 1 < sizeof lower; ++n) lower[n] = static_cast<char>(std::tolower((unsigned char)word[n]));
  if (word[n]) return -1;  // longer than any channel name
  lower[n] = '\0';
  if (std::strcmp(lower, "null") == 0) return 3;
  if (std::strcmp(lower, "mic") == 0) return select_source_by_channel(record, oss::channel_mic);
  if (std::strcmp(lower, "left") == 0) return select_source_by_channel(record, oss::channel_line) < 0 ? -1 : 1;
  if (std::strcmp(lower, "right") == 0) return select_source_by_channel(record, oss::channel_line) < 0 ? -1 : 2;
  for (int ch = 0; ch < oss::mixer_channel_count; ++ch) {
    char name[16];
    std::size_t k = 0;
    for (; mixer_channel_names[ch][k] && k + 1 < sizeof name; ++k)
      name[k] = static_cast<char>(std::tolower((unsigned char)mixer_channel_names[ch][k]));
    name[k] = '\0';
    if (std::strcmp(lower, name) == 0) return select_source_by_channel(record, ch);
  }
  return -1;
}

void set_play_channel_mask(int, int) {}

// The value is clamped to 0..100. The lambda builds the new word from the cached one, and a
// negative cache counts as 0 on the kept side. Side 1 replaces the left byte, side 2 the right,
// and any other side both. For example, cached 0x3050 with side 2 and value 70 (0x46) gives
// 0x4650.
void set_mixer_level(int device, int record, int side, int value, int window) {
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  auto word = [&](int cached) {
    const int left = cached < 0 ? 0 : cached & 0xff;
    const int right = cached < 0 ? 0 : cached >> 8 & 0xff;
    if (side == 1) return value | right << 8;
    if (side == 2) return left | value << 8;
    return value | value << 8;
  };
  // On the record side the same word goes to the current source and to the gain control. A missing
  // or invalid source falls back to the gain cache for the starting word.
  if (record) {
    mixer_device* m = mixer_of_record(device);
    mixer_control* c = current_source_of(m);
    if (!m) return;
    // An unknown cached side is read from the mixer rather than taken as 0.
    mixer_control& known = c && c->valid ? *c : m->gain_control;
    if (known.cached_level < 0) known.cached_level = read_level(m, known);
    const int level = word(known.cached_level);
    if (c) write_if_valid(m, *c, level);
    write_if_valid(m, m->gain_control, level);
    // The other window that shows this level follows.
    const int both = ((level & 0xff) + (level >> 8 & 0xff)) / 2;
    // Only the view that did not start the change is updated; the tone and output codes update
    // nothing here.
    if (window == level_from_input_window) audio_hooks.show_gain_level(device, both, both, 1);
    if (window == level_from_play_deck) audio_hooks.show_input_level(device, both, both, -1, -1);
  } else {
    mixer_device* m = mixer_of_play(device);
    // A play device without a valid PCM control is left alone.
    if (!m || !m->pcm_control.valid) return;
    if (m->pcm_control.cached_level < 0) m->pcm_control.cached_level = read_level(m, m->pcm_control);
    const int level = word(m->pcm_control.cached_level);
    // Every other window that shows this device's level follows.
    const int left = level & 0xff, right = level >> 8 & 0xff;
    // Every view except the one that made the change is told the requested level, before the
    // write. The windows do not see the driver's answer.
    if (window != level_from_output_window) audio_hooks.show_output_level(device, left, right);
    if (window != level_from_tone_window) audio_hooks.show_tone_mix_level(device, left, right);
    if (window != level_from_play_deck) audio_hooks.show_gain_level(device, left, right, 0);
    write_mixer_level(m->fd, &m->pcm_control, mixer_index(m), level);
  }
}

// A failed or impossible write closes the mixer's stored descriptor and reopens the mixer once by
// path, non-blocking for the open and blocking afterwards, then writes again. A failed reopen sets
// the cache to 0 and returns -1. After a reopen 1 is returned even if the second write fails,
// leaving the cache unchanged.
int write_mixer_level(int fd, mixer_control* control, int mixer, int level) {
  // `fd` is the caller's descriptor and may differ from m.fd, which is the one closed and replaced
  // on failure.
  if (!control || mixer < 0 || mixer >= mixer_device_count) return -1;
  mixer_device& m = mixer_devices[mixer];
  int answer = level;
  // The driver leaves the level it applied in `answer`, and that value, not `level`, is cached.
  if (fd >= 0 && ::ioctl(fd, oss::mixer_write(control->channel), &answer) >= 0) {
    control->cached_level = answer;
    return 1;
  }
  // The driver may have dropped the descriptor: reopen the mixer once.
  if (m.fd >= 0) ::close(m.fd);
  m.fd = -1;
  if (settings_resources.debug) std::fprintf(stderr, "ioctl mixer error fd = %d\n", fd);
  const int again = ::open(mixer_device_path(mixer), O_RDWR | O_NONBLOCK);
  if (again < 0) {
    control->cached_level = 0;
    return -1;
  }
  const int flags = ::fcntl(again, F_GETFL);
  if (flags >= 0) ::fcntl(again, F_SETFL, flags & ~O_NONBLOCK);
  m.fd = again;
  answer = level;
  if (::ioctl(again, oss::mixer_write(control->channel), &answer) >= 0) control->cached_level = answer;
  return 1;
}

// After this every cached level is unknown, so the next poll tick sees every readable control as
// changed and reports it.
void reset_mixer_level_cache() {
  for (int i = 0; i < mixer_device_count; ++i) {
    mixer_device& m = mixer_devices[i];
    m.pcm_control.cached_level = -1;
    m.gain_control.cached_level = -1;
    if (mixer_control* c = current_source_of(&m)) c->cached_level = -1;
  }
}

// Runs one tick at once when the toolkit is up and no timer is pending; that tick arms the timer.
void start_mixer_poll() {
  reset_mixer_level_cache();
  if (app_context && mixer_poll_timer == 0) mixer_poll_tick();
}

// Without force, the timer keeps running while a level window or the tone is on.
void stop_mixer_poll(int force) {
  if (mixer_poll_timer == 0) return;
  if (!force && poll_windows_open()) return;
  XtRemoveTimeOut(mixer_poll_timer);
  mixer_poll_timer = 0;
}

// Play levels come from each PCM control and go to three views. Record levels come from the
// current source and the gain control and are shown only when either changed. A failed read
// returns -1 and leaves the cache as it is. The next timeout is armed at the end of every pass,
// even with no level window shown.
void mixer_poll_tick() {
  const bool record_levels = audio_hooks.record_levels_shown() != 0;
  const bool play_levels = audio_hooks.play_levels_shown() || tone_is_on();
  if (record_levels || play_levels) {
    for (int i = 0; i < mixer_device_count; ++i) {
      mixer_device& m = mixer_devices[i];
      if (play_levels && m.pcm_control.valid) {
        const int level = read_level(&m, m.pcm_control);
        if (level >= 0 && level != m.pcm_control.cached_level) {
          m.pcm_control.cached_level = level;
          if (m.play_index >= 0) {
            audio_hooks.show_tone_mix_level(m.play_index, level & 0xff, level >> 8 & 0xff);
            audio_hooks.show_output_level(m.play_index, level & 0xff, level >> 8 & 0xff);
            audio_hooks.show_gain_level(m.play_index, level & 0xff, level >> 8 & 0xff, 0);
          }
        }
      }
      if (record_levels && m.source_count > 0) {
        bool changed = false;
        mixer_control* c = current_source_of(&m);
        if (c) {
          const int level = read_level(&m, *c);
          if (level >= 0 && level != c->cached_level) {
            c->cached_level = level;
            changed = true;
          }
        }
        const int gain = read_level(&m, m.gain_control);
        if (gain >= 0 && gain != m.gain_control.cached_level) {
          m.gain_control.cached_level = gain;
          changed = true;
        }
        if (changed && m.record_index >= 0) {
          // An unknown source level shows as 0; an invalid gain control shows as -1 on both sides.
          // The gain view then gets whatever show_input_level returns.
          const int s = c && c->cached_level >= 0 ? c->cached_level : 0;
          const int g = m.gain_control.valid ? m.gain_control.cached_level : -1;
          const int shown = audio_hooks.show_input_level(m.record_index, s & 0xff, s >> 8 & 0xff, g < 0 ? -1 : g & 0xff,
                                             g < 0 ? -1 : g >> 8 & 0xff);
          audio_hooks.show_gain_level(m.record_index, shown, shown, 1);
        }
      }
    }
  }
  if (app_context && mixer_poll_timer == 0)
    mixer_poll_timer = XtAppAddTimeOut(app_context, mixer_poll_ms, mixer_poll_cb, nullptr);
}

// Forces the timer off first. Each descriptor is then closed and set to -1, so later reads return
// -1 and writes try a reopen.
void close_mixers() {
  stop_mixer_poll(1);
  for (int i = 0; i < mixer_device_count; ++i) {
    if (mixer_devices[i].fd >= 0) ::close(mixer_devices[i].fd);
    mixer_devices[i].fd = -1;
  }
}
