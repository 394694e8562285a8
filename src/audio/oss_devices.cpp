/*
 * Finds the OSS mixers and sound devices and builds the mixer, dsp, record and play tables from
 * them. pair_audio_devices probes mixers under devfs names first and classic names second, then
 * opens each sound device. It ties each mixer to a sound device entry that becomes its record
 * and/or play device, and probe_capabilities then reads duplex, trigger and rate support and
 * closes the probe descriptors. Record and play entries name their mixer by index, and each mixer
 * names them back through record_index and play_index. The remaining functions produce device
 * names and paths, reprobe capabilities later, choose the current output and print a diagnostic
 * report.
 */
#include "audio/oss_devices.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/jack_client.h"
#include "audio/mixer_poll.h"
#include "audio/oss_requests.h"
#include "core/spawn.h"
#include "core/sysinfo.h"

// Slot 0 holds 0. The standard rates follow in rising order, which probe_dsp_rates relies on to
// place the acceptance range around each rate.
const int sample_rate_table[standard_rate_slots + 1] = {0,     4000,  5510,  8000,  11025, 12000,
                                                        16000, 22050, 24000, 32000, 44100, 48000,
                                                        64000, 88200, 96000, 176400, 192000};

// Indexed by OSS mixer channel number; entries 20 and 21 are the only ones with underscores.
const char* const mixer_channel_names[25] = {
    "volume",   "bass",     "treble",   "synthesizer", "pcm",      "speaker",   "line",
    "microphone", "CD",     "imix",     "altpcm",      "reclev",   "igain",     "ogain",
    "line1",    "line2",    "line3",    "digital1",    "digital2", "digital3",  "phone_in",
    "phone_out", "video",   "radio",    "monitor"};

// Mixer channel numbers in the order they are tried as record sources; probe_mixer keeps at most 7
// of them.
const int record_source_preferences[16] = {7, 6, 8, 17, 18, 19, 14, 15, 16, 0, 4, 12, 20, 22, 23, 3};

record_device record_devices[audio_device_max];
play_device play_devices[audio_device_max];
int record_device_count = 0;
int play_device_count = 0;
mixer_device mixer_devices[audio_device_max];
int mixer_device_count = 0;
dsp_device dsp_devices[audio_device_max];
int dsp_device_count = 0;
int devfs_naming = 0;

namespace {

// The codecs known to come with two sound devices.
constexpr const char* two_dsp_codecs[] = {
    "Creative SBLive",   "Ensoniq ES1370",    "Ensoniq ES1371",       "TriTech TR28023",   "TriTech TR A5",
    "SigmaTel STAC9708", "SigmaTel STAC9721", "Cirrus Logic CS4297A", "Cirrus Logic CS4299"};

// Channels outside 0..31 count as absent, which also keeps the shift in range.
bool has_channel(int mask, int channel) { return channel >= 0 && channel < 32 && (mask >> channel & 1) != 0; }

// "/dev/mixer", "/dev/mixer3", "/dev/sound/dsp" ...: nothing appended for 0.
void device_name(char* out, std::size_t size, const char* stem, int number) {
  if (number == 0) std::snprintf(out, size, "%s", stem);
  else std::snprintf(out, size, "%s%d", stem, number);
}

const char* mixer_stem(bool devfs) { return devfs ? "/dev/sound/mixer" : "/dev/mixer"; }
const char* dsp_stem(bool devfs) { return devfs ? "/dev/sound/dsp" : "/dev/audio"; }

// A failed request reads as 0, so a mixer lacking the request looks like one with an empty mask or
// version 0.
int int_request(int fd, unsigned long request) {
  int value = 0;
  if (::ioctl(fd, request, &value) < 0) return 0;
  return value;
}

// Copies at most `most` characters, always terminated within the field.
template <std::size_t N>
void copy_text(char (&out)[N], const char* in, std::size_t most) {
  const std::size_t n = ::strnlen(in, std::min(most, N - 1));
  std::memcpy(out, in, n);
  out[n] = '\0';
}

// A failed F_GETFL leaves the descriptor's flags unchanged.
void set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Resets every field except the enabled flag. Device k takes input channels 2k and 2k+1, e.g.
// device 2 gets 4 and 5.
void reset_record_device(record_device& d, int k) {
  const int enabled = d.enabled;
  d = record_device{};
  d.enabled = enabled;
  d.left_input_channel = 2 * k;
  d.right_input_channel = 2 * k + 1;
}

// Same as for record devices: the enabled flag survives, and play device k takes positions 2k and
// 2k+1.
void reset_play_device(play_device& d, int k) {
  const int enabled = d.enabled;
  d = play_device{};
  d.enabled = enabled;
  d.left_position = 2 * k;
  d.right_position = 2 * k + 1;
}

// A channel is valid only when it is in devmask. A stereo channel gets stereo_kind 2 and channel
// mask 3, a mono one 1 and 0. The level starts unknown.
void set_control(mixer_control& c, const mixer_device& m, int channel) {
  c.channel = channel;
  c.valid = has_channel(m.devmask, channel) ? 1 : 0;
  const bool stereo = has_channel(m.stereodevs, channel);
  c.stereo_kind = stereo ? 2 : 1;
  c.channel_mask = stereo ? 3 : 0;
  c.cached_level = -1;
}

// Mixer N into the next entry; false when it cannot be opened.
bool probe_mixer(int number) {
  // The next table slot is taken only after a successful open. probe_mixers tries numbers
  // 0..audio_device_max-1 once each, so the count never passes audio_device_max.
  char path[64];
  device_name(path, sizeof path, mixer_stem(devfs_naming != 0), number);
  const int fd = ::open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  set_blocking(fd);
  mixer_device& m = mixer_devices[mixer_device_count++];
  m = mixer_device{};
  m.fd = fd;
  m.mixer_number = number;
  m.oss_version = int_request(fd, oss::get_version);
  m.devmask = int_request(fd, oss::mixer_read(oss::mixer_devmask));
  m.recmask = int_request(fd, oss::mixer_read(oss::mixer_recmask));
  m.recsrc = int_request(fd, oss::mixer_read(oss::mixer_recsrc));
  m.stereodevs = int_request(fd, oss::mixer_read(oss::mixer_stereodevs));
  m.caps = int_request(fd, oss::mixer_read(oss::mixer_caps));
  oss::mixer_info info{};
  if (::ioctl(fd, oss::mixer_info_request, &info) < 0) {
    std::snprintf(m.codec_name, sizeof m.codec_name, "unknown codec");
  } else {
    // The extra byte keeps each copy terminated even when the driver fills the whole field.
    char id[sizeof info.id + 1] = {};
    char name[sizeof info.name + 1] = {};
    std::memcpy(id, info.id, sizeof info.id);  // the driver need not terminate them
    std::memcpy(name, info.name, sizeof info.name);
    // An empty name or one starting with "USB" marks a USB mixer, whose codec name is cut to 16
    // characters.
    if (name[0] == '\0' || std::strncmp(name, "USB", 3) == 0) {
      m.usb = 1;
      copy_text(m.codec_name, name, 16);
    } else {
      copy_text(m.codec_name, name, sizeof m.codec_name);
      // The id becomes type text only when the name does not begin with it. An empty id never
      // does, since a zero-length compare matches.
      if (std::strncmp(name, id, std::strlen(id)) != 0) copy_text(m.type_text, id, sizeof m.type_text);
    }
  }
  set_control(m.pcm_control, m, oss::channel_pcm);
  // The input gain channel is preferred; the record level channel is used when it is absent.
  set_control(m.gain_control, m, has_channel(m.devmask, oss::channel_igain) ? oss::channel_igain
                                                                              : oss::channel_reclev);
  // If any preferred channel is in both devmask and recmask, sources must also be recordable.
  // Otherwise sources come from devmask alone.
  bool use_recmask = false;
  for (int ch : record_source_preferences)
    if (has_channel(m.devmask, ch) && has_channel(m.recmask, ch)) use_recmask = true;
  for (int ch : record_source_preferences) {
    // At most 7 sources are kept, in preference order.
    if (m.source_count >= 7) break;
    if (!has_channel(m.devmask, ch) || (use_recmask && !has_channel(m.recmask, ch))) continue;
    set_control(m.sources[m.source_count++], m, ch);
  }
  m.current_source = 0;
  // The imix channel is set to level 0 when present; the result is not checked.
  if (has_channel(m.devmask, oss::channel_imix)) {
    int level = 0;
    ::ioctl(fd, oss::mixer_write(oss::channel_imix), &level);
  }
  // A mixer reporting an empty devmask is taken to both record and play, with its first source
  // treated as stereo.
  if (m.devmask == 0) {
    m.can_record = m.can_play = 1;
    m.sources[0].stereo_kind = 2;
    m.sources[0].channel_mask = 3;
  } else {
    m.can_record = (m.source_count > 0 || m.gain_control.valid) ? 1 : 0;
    m.can_play = (has_channel(m.devmask, oss::channel_volume) || m.pcm_control.valid) ? 1 : 0;
  }
  return true;
}

// Descriptors from an earlier probe are closed before the table is refilled. Numbers that fail to
// open are skipped, so entry i need not be mixer number i.
void probe_mixers() {
  for (int i = 0; i < mixer_device_count; ++i)
    if (mixer_devices[i].fd >= 0) ::close(mixer_devices[i].fd);
  mixer_device_count = 0;
  for (int n = 0; n < audio_device_max; ++n) probe_mixer(n);
}

// Tries read-only first, then write-only, and sets write_only whenever the read-only open failed.
// An entry is made when either open works, or when an open failed with EBUSY or ENOMEM; such a
// busy entry keeps probe_fd -1.
void probe_dsps() {
  for (int i = 0; i < dsp_device_count; ++i)
    if (dsp_devices[i].probe_fd >= 0) ::close(dsp_devices[i].probe_fd);
  dsp_device_count = 0;
  for (int n = 0; n < audio_device_max; ++n) {
    char path[64];
    device_name(path, sizeof path, dsp_stem(devfs_naming != 0), n);
    int write_only = 0;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    bool busy = false;
    if (fd < 0) {
      busy = errno == EBUSY || errno == ENOMEM;
      write_only = 1;
      fd = ::open(path, O_WRONLY | O_NONBLOCK);
      if (fd < 0) busy = busy || errno == EBUSY || errno == ENOMEM;
    }
    if (fd < 0 && !busy) continue;
    dsp_device& d = dsp_devices[dsp_device_count++];
    d = dsp_device{};
    d.probe_fd = fd;
    d.write_only = write_only;
    d.number = n;
  }
}

// An entry past the dsp table is used as the device number itself, e.g. entry 3 with 2 probed
// devices gives number 3. Each capable mixer gets a new record and/or play entry, linked both
// ways, and the dsp entry learns those indexes. A full table leaves the mixer's index at -1.
void add_device_pair(int mixer, int entry) {
  mixer_device& m = mixer_devices[mixer];
  const int number = entry < dsp_device_count ? dsp_devices[entry].number : entry;
  m.record_index = m.play_index = -1;
  if (m.can_record && record_device_count < audio_device_max) {
    const int k = record_device_count++;
    reset_record_device(record_devices[k], k);
    record_devices[k].mixer = mixer;
    record_devices[k].device_number = number;
    m.record_index = k;
    if (entry < dsp_device_count) dsp_devices[entry].record_index = k;
  }
  if (m.can_play && play_device_count < audio_device_max) {
    const int k = play_device_count++;
    reset_play_device(play_devices[k], k);
    play_devices[k].mixer = mixer;
    play_devices[k].device_number = number;
    m.play_index = k;
    if (entry < dsp_device_count) dsp_devices[entry].play_index = k;
  }
}

// A dsp entry without a probe descriptor gets rates -1 and record abilities 0. Otherwise caps are
// read, record rates are probed on the same descriptor, and the descriptor is closed. The play
// side takes its trigger ability from the record side when there is one.
void probe_capabilities() {
  for (int i = 0; i < dsp_device_count; ++i) {
    dsp_device& d = dsp_devices[i];
    record_device* rec = d.record_index >= 0 ? &record_devices[d.record_index] : nullptr;
    play_device* play = d.play_index >= 0 ? &play_devices[d.play_index] : nullptr;
    int trigger = 0;
    if (d.probe_fd < 0) {
      if (rec) {
        for (int& r : rec->rates) r = -1;
        rec->duplex = rec->can_trigger = rec->channels_probed = 0;
      }
      if (play)
        for (int& r : play->rates) r = -1;
    } else {
      int caps = 0;
      if (::ioctl(d.probe_fd, oss::dsp_getcaps, &caps) < 0) caps = -1;
      if (d.record_index >= 0) probe_dsp_rates(d.record_index, d.probe_fd, 0);
      ::close(d.probe_fd);
      d.probe_fd = -1;
      trigger = caps != -1 && (caps & oss::cap_trigger) ? 1 : 0;
      if (rec) {
        rec->channels_probed = 2;
        // 0 when the caps request failed, 2 for full duplex, otherwise 1.
        rec->duplex = caps == -1 ? 0 : (caps & oss::cap_duplex) ? 2 : 1;
        rec->can_trigger = trigger;
      }
    }
    if (play) {
      play->can_trigger = rec ? rec->can_trigger : trigger;
      play->channels_probed = 2;
      play->channels = 2;
    }
  }
}

// Compares only up to the shorter length, so a prefix agrees: "Ensoniq" agrees with "Ensoniq
// ES1370".
bool names_agree(const char* a, const char* b) {
  const std::size_t n = std::min(std::strlen(a), std::strlen(b));
  return std::strncmp(a, b, n) == 0;
}

}  // namespace

// Every slot is cleared and reset before pairing, so slots past the found devices keep their
// default channels and positions.
void init_audio_devices() {
  mixer_poll_timer = 0;
  for (int k = 0; k < audio_device_max; ++k) {
    record_devices[k].enabled = 0;
    play_devices[k].enabled = 0;
    reset_record_device(record_devices[k], k);
    reset_play_device(play_devices[k], k);
  }
  pair_audio_devices();
  reset_mixer_level_cache();
}

// One mixer pairs with entry 0, and two mixers with two sound devices pair in order. Otherwise
// each mixer uses one sound device, or two for a known two-device codec on OSS version 0x30802
// that is not USB. The entry is held at the last sound device. For example, three mixers whose
// first is such a codec, with two devices, get entries 0, 1 and 1.
void pair_audio_devices() {
  // devfs names first; the classic names only when no devfs mixer opened.
  devfs_naming = 1;
  probe_mixers();
  if (mixer_device_count == 0) {
    devfs_naming = 0;
    probe_mixers();
  }
  probe_dsps();
  record_device_count = play_device_count = 0;
  if (mixer_device_count == 0) return;  // entry 0 is empty: no devices
  if (mixer_device_count == 1) {
    add_device_pair(0, 0);
  } else if (mixer_device_count == 2 && dsp_device_count == 2) {
    add_device_pair(0, 0);
    add_device_pair(1, 1);
  } else {
    for (int i = 0; i < mixer_device_count; ++i) {
      mixer_device& m = mixer_devices[i];
      m.two_dsp_codec = 0;
      if (m.oss_version == 0x30802 && !m.usb)
        for (const char* name : two_dsp_codecs)
          if (names_agree(m.codec_name, name)) m.two_dsp_codec = 1;
      m.usable = 1;
    }
    int expected = mixer_device_count;
    for (int i = 0; i < mixer_device_count; ++i) expected += mixer_devices[i].two_dsp_codec;
    // Only when mixers would need more sound devices than exist does a USB play-only mixer
    // followed directly by a USB record-only mixer with a stereo mic stop using a device of its
    // own.
    if (expected > dsp_device_count) {
      // A USB playback mixer right before a USB capture mixer with a
      // microphone: the two share one sound device.
      int marked = -1;
      for (int i = 0; i < mixer_device_count; ++i) {
        const mixer_device& m = mixer_devices[i];
        if (m.usb && m.can_play && !m.can_record) {
          marked = i;
        } else if (marked == i - 1 && marked >= 0 && m.usb && m.can_record && !m.can_play &&
                   has_channel(m.stereodevs, oss::channel_mic)) {
          mixer_devices[marked].usable = 0;
          marked = -1;
        } else {
          marked = -1;
        }
      }
    }
    int d = 0;
    const int last = dsp_device_count > 0 ? dsp_device_count - 1 : 0;
    for (int i = 0; i < mixer_device_count; ++i) {
      add_device_pair(i, d);
      d += mixer_devices[i].usable + mixer_devices[i].two_dsp_codec;
      if (d > last) d = last;
    }
  }
  probe_capabilities();
}

// Reuses the mixers of the last probe without probing them again. Each mixer i is made to record
// and play and is paired with sound device entry i.
void pair_audio_devices_one_to_one() {
  probe_dsps();
  record_device_count = play_device_count = 0;
  for (int i = 0; i < mixer_device_count; ++i) {
    mixer_device& m = mixer_devices[i];
    m.can_record = m.can_play = 1;
    m.sources[0].stereo_kind = 2;
    m.sources[0].channel_mask = 3;
    add_device_pair(i, i);
  }
  probe_capabilities();
}

// Matches by mixer number, not table index, and only the first match is changed. Its devices take
// the new number and lose their probed abilities (rates -1, duplex 0), which makes
// refresh_record_caps probe them again.
void assign_dsp_to_mixer(int mixer, int device) {
  for (int i = 0; i < mixer_device_count; ++i) {
    mixer_device& m = mixer_devices[i];
    if (m.mixer_number != mixer) continue;
    if (m.can_record && m.record_index >= 0) {
      record_device& r = record_devices[m.record_index];
      r.device_number = device;
      r.duplex = r.can_trigger = r.channels_probed = 0;
      for (int& v : r.rates) v = -1;
    }
    if (m.can_play && m.play_index >= 0) {
      play_device& p = play_devices[m.play_index];
      p.device_number = device;
      p.can_trigger = 0;
      for (int& v : p.rates) v = -1;
    }
    return;
  }
}

// Returns -1 when the play device or its mixer is out of range, and also when the mixer has no
// record device.
int record_device_of_play_device(int play) {
  if (play < 0 || play >= play_device_count) return -1;
  const int mixer = play_devices[play].mixer;
  if (mixer < 0 || mixer >= mixer_device_count) return -1;
  return mixer_devices[mixer].record_index;
}

namespace {

// Device number of a table entry, or -1 for no entry.
int device_number_of(int index, int kind) {
  // Kinds 0 and 2 read the record table and 1 the play table. Other kinds read the dsp table,
  // falling back to the index itself past the probed entries.
  if (index < 0 || index >= audio_device_max) return -1;
  if (kind == 0 || kind == 2) return record_devices[index].device_number;
  if (kind == 1) return play_devices[index].device_number;
  return index < dsp_device_count ? dsp_devices[index].number : index;
}

// Kinds outside -1..2 give the bare stem. The path form uses the devfs or classic stem, while the
// label form always uses "/dev/audio": number 0 gives "/dev/audio", number 2 gives "/dev/audio2".
// An unknown device gives an empty string.
const char* device_text(char* buffer, std::size_t size, int index, int kind, bool path) {
  if (kind < -1 || kind > 2) {
    std::snprintf(buffer, size, "%s", path ? dsp_stem(devfs_naming != 0) : "/dev/audio");
    return buffer;
  }
  const int number = device_number_of(index, kind);
  if (number < 0) buffer[0] = '\0';
  else device_name(buffer, size, path ? dsp_stem(devfs_naming != 0) : "/dev/audio", number);
  return buffer;
}

// A mixer past the probed entries is named by its index as its number; one outside
// 0..audio_device_max-1 gives an empty string.
const char* mixer_text(char* buffer, std::size_t size, int mixer, bool path) {
  if (mixer < 0 || mixer >= audio_device_max) {
    buffer[0] = '\0';
    return buffer;
  }
  const int number = mixer < mixer_device_count ? mixer_devices[mixer].mixer_number : mixer;
  device_name(buffer, size, path ? mixer_stem(devfs_naming != 0) : "/dev/mixer", number);
  return buffer;
}

}  // namespace

// Each of these four returns a static buffer that the next call of the same function overwrites.
const char* audio_device_label(int index, int kind) {
  static char label[32];
  return device_text(label, sizeof label, index, kind, false);
}

const char* audio_device_path(int index, int kind) {
  static char path[32];
  return device_text(path, sizeof path, index, kind, true);
}

const char* mixer_device_label(int mixer) {
  static char label[32];
  return mixer_text(label, sizeof label, mixer, false);
}

const char* mixer_device_path(int mixer) {
  static char path[32];
  return mixer_text(path, sizeof path, mixer, true);
}

const char* mixer_type_text(int mixer) {
  if (mixer < 0 || mixer >= mixer_device_count) return "";
  return mixer_devices[mixer].type_text;
}

const char* mixer_codec_name(int mixer) {
  if (mixer < 0 || mixer >= mixer_device_count) return "";
  return mixer_devices[mixer].codec_name;
}

// Asks for each standard rate and keeps the answer only when it lies nearer that rate than its
// neighbours. The range runs from halfway to the previous rate up to halfway to the next, with
// half the first rate and double the last as outer ends. For 11025, between 8000 and 12000,
// answers in 9512..11511 are kept. Record -1 prints the results instead of storing them.
void probe_dsp_rates(int record, int fd, int) {
  int found[standard_rate_slots];
  for (int k = 0; k < standard_rate_slots; ++k) {
    const int r = sample_rate_table[k + 1];
    const int lo = k == 0 ? r / 2 : (sample_rate_table[k] + r) / 2;
    const int hi = k == standard_rate_slots - 1 ? 2 * r : (r + sample_rate_table[k + 2]) / 2;
    int v = r;
    found[k] = (fd >= 0 && ::ioctl(fd, oss::dsp_speed, &v) >= 0 && v >= lo && v < hi) ? v : -1;
  }
  if (record == -1) {
    std::printf("                 : ");
    for (int v : found) {
      if (v > 0) std::printf("%d ", v);
      else std::printf(". ");
    }
    std::printf("\n");
    return;
  }
  if (record < 0 || record >= audio_device_max) return;
  for (int k = 0; k < standard_rate_slots; ++k) record_devices[record].rates[k] = found[k];
}

// Without report it asks nothing and returns 2. With report it tries 1 to 64 channels and prints 1
// and 2 as mono and stereo. Higher accepted counts print as runs: 3 to 6 prints "3 ... 6", and 3
// and 4 prints "3 4". The device is then set to 2 channels if more than one count was accepted,
// else 1, and that count is returned.
int probe_dsp_channels(int fd, int report) {
  if (!report) return 2;
  std::printf("num channels     : ");
  int accepted = 0, run = 0, last = 0;
  for (int c = 1; c <= 64; ++c) {
    int v = c;
    const bool ok = fd >= 0 && ::ioctl(fd, oss::dsp_channels, &v) >= 0 && v == c;
    if (ok) ++accepted;
    if (c <= 2) {
      if (ok) std::printf(c == 1 ? "mono " : "stereo ");
      continue;
    }
    if (ok) {
      if (run == 0) std::printf("%d ", c);
      else if (run == 2) std::printf("... ");
      ++run;
      last = c;
    }
    if ((!ok || c == 64) && run > 0) {
      if (run >= 2) std::printf("%d ", last);
      run = 0;
    }
  }
  std::printf("\n");
  const int keep = accepted > 1 ? 2 : 1;
  int v = keep;
  if (fd >= 0) ::ioctl(fd, oss::dsp_channels, &v);
  return keep;
}

// Only devices whose duplex is still 0 are opened again; record -1 means every record device.
void refresh_record_caps(int record) {
  for (int k = 0; k < record_device_count; ++k) {
    if (record != -1 && k != record) continue;
    if (record_devices[k].duplex != 0) continue;
    const int fd = ::open(audio_device_path(k, 0), O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    refresh_dsp_caps(k, fd, 0);
    ::close(fd);
  }
}

// Kind 0 names a record device, and kind 1 a play device whose record partner is found through its
// mixer; other kinds do nothing. A full-duplex device is left alone, and a half-duplex one changes
// only when caps now report full duplex. The play partner copies the trigger ability and two
// channels.
void refresh_dsp_caps(int index, int fd, int kind) {
  int record = -1, play = -1;
  if (kind == 0) {
    if (index < 0 || index >= record_device_count) return;
    const int mixer = record_devices[index].mixer;
    if (mixer < 0 || mixer >= mixer_device_count) return;
    record = index;
    play = mixer_devices[mixer].play_index;
  } else if (kind == 1) {
    record = record_device_of_play_device(index);
    play = index < play_device_count ? index : -1;
  }
  if (record < 0) return;
  record_device& r = record_devices[record];
  if (r.duplex == 2) return;
  int caps = 0;
  // A failed request or caps of -1 leaves every field as it was.
  if (::ioctl(fd, oss::dsp_getcaps, &caps) < 0 || caps == -1) return;
  if (caps & oss::cap_duplex) {
    r.duplex = 2;
  } else {
    if (r.duplex == 1) return;
    r.duplex = 1;
  }
  r.can_trigger = (caps & oss::cap_trigger) ? 1 : 0;
  r.channels_probed = 2;
  probe_dsp_rates(record, fd, 1);
  if (play >= 0) {
    play_devices[play].can_trigger = r.can_trigger;
    play_devices[play].channels_probed = 2;
    play_devices[play].channels = 2;
  }
}

// The first enabled sound device wins. JACK comes next when it is enabled and available, then
// standard output.
int current_output() {
  for (int i = 0; i < play_device_count; ++i)
    if (play_devices[i].enabled) return i;
  if (jack_output.enabled && jack_available) return output_jack;
  if (stdout_stream.enabled) return output_stdout;
  return output_none;
}

namespace {

// "ls -l PATTERN" as a shell would run it, without a shell: the pattern is
// expanded here, and an unmatched pattern is passed on literally so that ls
// says what is missing.
void list_device_files(const char* pattern) {
  glob_t found{};
  const int r = ::glob(pattern, 0, nullptr, &found);
  std::vector<const char*> argv = {"ls", "-l"};
  if (r == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) argv.push_back(found.gl_pathv[i]);
  } else {
    argv.push_back(pattern);
  }
  argv.push_back(nullptr);
  // Both streams are flushed so the child's listing appears after what was printed before it.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = spawn_command(argv.data(), parent_fd, parent_fd, parent_fd);
  if (pid > 0) wait_child(pid);
  ::globfree(&found);
}

}  // namespace

// Bit i names format i. Any bit above the ten known ones makes the whole mask print as unknown.
void print_format_list(int mask) {
  static constexpr const char* names[] = {"u-law", "a-law", "ima_adpcm", "u8", "s16_le",
                                          "s16_be", "s8", "u16_le", "u16_be", "mpeg"};
  for (int i = 0; i < 10; ++i)
    if (mask >> i & 1) std::printf("%s ", names[i]);
  // Prints the whole mask, including the known bits already named.
  if (mask > 0x3ff) std::printf("unknown=0x%x ", mask);
  std::printf("\n");
}

namespace {

// The rate sweep 100..100000 Hz in steps of 50: exact answers in a row
// print as a run "first...last", others as they come.
void print_rate_sweep(int fd) {
  // A failed request stops the sweep and prints the rate where it failed, and a run still open at
  // the end closes with the last rate asked. An answer outside a run prints only when it is at
  // least 49 above the previous answer, so a rate held at a limit prints once. Two exact answers
  // 50 apart start a run, e.g. " 100...8000".
  std::printf("sample rates     :");
  int previous = -1000000, in_run = 0, last_exact = -1, exact_before = 0, failed = 0, last_asked = 0;
  for (int r = 100; r <= 100000; r += 50) {
    int v = r;
    last_asked = r;
    if (::ioctl(fd, oss::dsp_speed, &v) < 0) {
      failed = r;
      break;
    }
    const bool exact = std::abs(v - r) <= 1;
    if (!in_run) {
      if (exact && exact_before && v - previous == 50) {
        in_run = 1;
      } else if (v >= previous + 49) {
        std::printf(" %d", v);
      }
    } else if (!exact) {
      std::printf("...%d ", last_exact);
      in_run = 0;
      if (v >= last_exact + 49) std::printf(" %d", v);
    }
    if (exact) last_exact = v;
    exact_before = exact;
    previous = v;
  }
  if (failed) std::printf(" error@%d", failed);
  else if (in_run) std::printf("...%d ", last_asked);
  std::printf("\n");
}

// The total is fragments times fragment size; a failed request prints ERROR.
void print_space(int fd, unsigned long request, const char* label) {
  oss::buffer_info info{};
  if (::ioctl(fd, request, &info) >= 0)
    std::printf("%s: %3d fragments * %d = %d bytes\n", label, info.fragstotal, info.fragsize,
                info.fragstotal * info.fragsize);
  else
    std::printf("%s: ERROR\n", label);
}

}  // namespace

// Modes 0, 1 and 2 stand for read-only, write-only and read-write. After listing capabilities,
// formats, channels and rates, it sets the kept channel count, 16-bit little-endian samples at
// 8000 Hz and a fragment layout. Full duplex is requested only in mode 2. The buffer sizes printed
// after that refer to these settings.
void print_dsp_report(int fd, int mode) {
  std::printf("%s\n", mode == 0 ? "O_RDONLY" : mode == 1 ? "O_WRONLY" : "O_RDWR");
  int caps = 0;
  if (::ioctl(fd, oss::dsp_getcaps, &caps) >= 0) {
    std::printf("capabilities     : ");
    std::printf("%s", caps & oss::cap_duplex ? "full duplex, " : "half duplex, ");
    if (caps & 0x200) std::printf("real-time precision, ");
    if (caps & 0x400) std::printf("batch inaccurate, ");
    if (caps & 0x800) std::printf("programmable co-processor, ");
    if (caps & oss::cap_trigger) std::printf("triggering, ");
    if (caps & 0x2000) std::printf("mmap, ");
    if (caps > 0x3fff) std::printf("unknown=0x%x ", caps);
    std::printf("\n");
  }
  int formats = 0;
  if (::ioctl(fd, oss::dsp_getfmts, &formats) >= 0) {
    std::printf("data formats     : ");
    print_format_list(formats);
  }
  int current = oss::afmt_query;
  if (::ioctl(fd, oss::dsp_setfmt, &current) >= 0) {
    std::printf("currently        : ");
    print_format_list(current);
  }
  const int channels = probe_dsp_channels(fd, 1);
  print_rate_sweep(fd);
  probe_dsp_rates(-1, fd, 0);
  if (mode == 2) ::ioctl(fd, oss::dsp_setduplex, 0);
  int fragment = 0x7fff000a;
  ::ioctl(fd, oss::dsp_setfragment, &fragment);
  int c = channels;
  ::ioctl(fd, oss::dsp_channels, &c);
  int format = oss::afmt_s16_le;
  ::ioctl(fd, oss::dsp_setfmt, &format);
  int speed = 8000;
  ::ioctl(fd, oss::dsp_speed, &speed);
  if (mode != 1) print_space(fd, oss::dsp_getispace, "input buffer     ");
  if (mode != 0) print_space(fd, oss::dsp_getospace, "output buffer    ");
  std::printf("\n");
}

// With no mixers or no sound devices, the device files are listed instead. Otherwise each sound
// device is opened in each of the three modes and reported, then each mixer's channels, levels and
// record flags. At the end every mixer descriptor is closed and set to -1.
void print_audio_device_report(int detail) {
  if (mixer_device_count == 0 || dsp_device_count == 0) {
    print_separator();
    std::printf("Probing audio devices ...\n\n");
    std::printf("/dev counts mixers=%d audio=%d\n", mixer_device_count, dsp_device_count);
    std::printf("Can't open devices, check permissions and ownerships.\n");
    for (const char* pattern : {"/dev/audio*", "/dev/mixer*", "/dev/sound/*"}) {
      std::printf("\n");
      list_device_files(pattern);
    }
    std::printf("\n");
    std::fflush(stdout);
    return;
  }
  for (int i = 0; i < dsp_device_count; ++i) {
    print_separator();
    const char* path = audio_device_path(i, -1);
    char name[64];
    std::snprintf(name, sizeof name, "%s", path);
    std::printf("%s\n\n", name);
    int opened = 0;
    const int modes[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    for (int m = 0; m < 3; ++m) {
      const int fd = ::open(name, modes[m] | O_NONBLOCK);
      if (fd < 0) continue;
      ++opened;
      print_dsp_report(fd, m);
      ::close(fd);
    }
    if (opened == 0) {
      std::printf("Couldn't open for either read or write.\n");
      std::printf("The device may currently be in use by another program.\n\n");
    }
  }
  for (int i = 0; i < mixer_device_count; ++i) {
    mixer_device& m = mixer_devices[i];
    print_separator();
    std::printf("%s\n\n", mixer_device_path(i));
    // The version prints as three bytes, e.g. 0x30802 prints 3.8.2.
    if (m.oss_version > 0)
      std::printf("oss version      = %d.%d.%d\n", m.oss_version >> 16, (m.oss_version >> 8) & 255,
                  m.oss_version & 255);
    else
      std::printf("oss version      = older than 3.6\n");
    std::printf("device type      = %s%s%s\n", m.type_text, m.type_text[0] ? ", " : "", m.codec_name);
    // The record path is printed when its index is higher than the play index, else the play path.
    // A mixer with neither device passes -1 and prints an empty path.
    if (m.record_index > m.play_index)
      std::printf("primary control  = %s\n", audio_device_path(m.record_index, 0));
    else
      std::printf("primary control  = %s\n", audio_device_path(m.play_index, 1));
    if (detail) std::printf("masks            = 0x%x 0x%x 0x%x\n", m.devmask, m.recmask, m.stereodevs);
    std::printf("\n");
    // Channels 0 to 30 that are in devmask are listed; those above 24 have no name and print as
    // "ch NN".
    for (int c = 0; c <= 30; ++c) {
      if (!(static_cast<unsigned>(m.devmask) >> c & 1u)) continue;
      char label[16];
      if (c <= 24) std::snprintf(label, sizeof label, "%s", mixer_channel_label(c, 1));
      else std::snprintf(label, sizeof label, "ch %2d", c);
      int level = 0;
      if (m.fd >= 0) ::ioctl(m.fd, oss::mixer_read(c), &level);
      std::printf("%-11s  0x%04x  ", label, level & 0xffff);
      const bool recordable = static_cast<unsigned>(m.recmask) >> c & 1u;
      const bool current = static_cast<unsigned>(m.recsrc) >> c & 1u;
      // "(*)" marks the current record source among recordable channels, and "?" a current source
      // that recmask does not list.
      if (recordable) std::printf(current ? "(*) " : "( ) ");
      else if (current) std::printf(" ?  ");
      else std::printf("    ");
      std::printf("%s\n", static_cast<unsigned>(m.stereodevs) >> c & 1u ? "stereo" : "mono");
    }
    std::printf("\n%s\n\n",
                m.caps & 1 ? "Only one mixer channel can be selected." : "Several mixer channels can be selected.");
    if (m.fd >= 0) {
      ::close(m.fd);
      m.fd = -1;
    }
  }
  std::fflush(stdout);
}
