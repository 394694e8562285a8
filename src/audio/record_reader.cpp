#include "audio/record_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "audio/oss_devices.h"
#include "audio/oss_io.h"
#include "core/clock.h"
#include "core/error_dialog.h"
#include "core/input_channels.h"
#include "core/options.h"
#include "core/stream_counters.h"
#include "engine/engine_hooks.h"
#include "engine/input_readers.h"
#include "engine/live_loop.h"
#include "engine/stream_settings.h"

namespace {

bool debug_on() { return settings_resources.debug != 0; }

// A device read: up to the largest device buffer, split by channel.
constexpr int device_read_bytes = 0x20000;
unsigned char device_bytes[device_read_bytes];
int16_t route_blocks[2][device_read_bytes / 2];

bool valid_channel(int c) { return c >= 0 && c < input_channel_max; }

}  // namespace

void record_read_error(int device, long got, long wanted) {
  if (device < 0 || device >= audio_device_max) return;
  record_device& dev = record_devices[device];
  if (dev.short_reads <= 16) {
    ++dev.short_reads;
    if (debug_on())
      std::fprintf(stderr, "%s %d read ERROR %ld != %ld\n", audio_device_label(device, 0), dev.short_reads, got,
                   wanted);
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text, "read ERROR %ld != %ld, going into Pause mode", got, wanted);
  error(audio_device_label(device, 0), text);
  dev.short_reads = 0;
  ++reader_counters.stalls;
  engine_hooks.toggle_record_pause();
}

int record_startup_surge(int device, int fd, int fragments_ready) {
  if (device < 0 || device >= audio_device_max) return 0;
  record_device& dev = record_devices[device];
  dev.first_read_check = 0;
  // The descriptor stays non-blocking: the handler reads only what the
  // device reports ready, so a device that stops delivering cannot hold the
  // program in a read.
  if (fragments_ready >= 8 && fragments_ready >= dev.fragment_count / 4 - 1) {
    ++reader_counters.surges_dropped;
    if (debug_on())
      std::fprintf(stderr, "startup surge prevented fd=%d dropped %d of %d\n", fd, fragments_ready,
                   dev.fragment_count);
    return 1;
  }
  return 0;
}

int64_t record_fragments_counted(int device) {
  if (device < 0 || device >= audio_device_max) return 0;
  return stream_counters.input[device].count.load(std::memory_order_relaxed) + record_devices[device].surge_fragments;
}

void note_fragment_find(int device) {
  if (device < 0 || device >= audio_device_max) return;
  record_device& dev = record_devices[device];
  const int slot = (dev.find_next % fragment_finds_kept + fragment_finds_kept) % fragment_finds_kept;
  stamp_time(dev.finds[slot].at);
  dev.finds[slot].counted = record_fragments_counted(device);
  dev.find_next = slot + 1;
}

namespace {

double fragment_seconds(const record_device& dev) {
  const double rate = input_config.device_sample_rate;
  const int frame_bytes = dev.channels > 1 ? 4 : 2;
  return rate > 0 ? dev.fragment_bytes / frame_bytes / rate : 0.0;
}

// Seconds since device i's newest counted fragment arrived; -1 unknown.
double newest_age(int device, int64_t counted) {
  const record_device& dev = record_devices[device];
  fragment_find_age ages[fragment_finds_kept];
  int n = 0;
  for (const fragment_find& f : dev.finds)
    if (f.at.tv_sec != 0 || f.at.tv_usec != 0) ages[n++] = {seconds_since(f.at), f.counted};
  return newest_fragment_age(ages, n, counted, fragment_seconds(dev));
}

// The device was found full: the fragments it lost meanwhile lie between
// the earlier finds and this one, whole ones at the device's pace. The
// earlier finds then count them, so that they still date the fragment
// under way.
void count_lost_fragments(int device) {
  record_device& dev = record_devices[device];
  const double f = fragment_seconds(dev);
  if (!(f > 0)) return;
  const double age = newest_age(device, record_fragments_counted(device));
  const double lost = std::floor(age / f - record_fragments_waiting(device));
  if (!(lost >= 1)) return;
  for (fragment_find& find : dev.finds) find.counted -= static_cast<int64_t>(lost);
}

}  // namespace

double record_fragments_arrived(int device) {
  if (device < 0 || device >= audio_device_max || record_devices[device].fd < 0) return 0.0;
  const int64_t counted = record_fragments_counted(device);
  return fragments_arrived(counted, record_fragments_waiting(device), newest_age(device, counted),
                           fragment_seconds(record_devices[device]));
}

int record_device_full(int device) {
  if (device < 0 || device >= audio_device_max) return 0;
  const record_device& dev = record_devices[device];
  return dev.fd >= 0 && dev.drop_threshold > 0 && record_fragments_waiting(device) >= dev.drop_threshold;
}

void read_audio_device(int index) {
  if (index < 0 || index >= audio_device_max) return;
  record_device& dev = record_devices[index];
  if (dev.fd < 0 || dev.fragment_bytes <= 0) return;
  int k = record_fragments_ready(dev.fd, index);
  if (k <= 0) return;
  k = std::min(k, device_read_bytes / dev.fragment_bytes);
  int complete = 0;
  for (int i = 0; i < k; ++i) {
    const long got = read_full(dev.fd, device_bytes + static_cast<std::size_t>(complete) * dev.fragment_bytes,
                               static_cast<std::size_t>(dev.fragment_bytes));
    if (got != dev.fragment_bytes) {
      record_read_error(index, got, dev.fragment_bytes);
      break;
    }
    ++complete;
  }
  if (complete == 0) return;
  if (dev.first_read_check && record_startup_surge(index, dev.fd, k)) {
    dev.surge_fragments += k;
    note_fragment_find(index);
    return;
  }
  dev.short_reads = 0;
  // Counted as found, before the samples go on: the engine may let the
  // rate monitor run while it works through them.
  stats_add_input_fragment(index, k, k);
  const bool full = dev.drop_threshold > 0 && k >= dev.drop_threshold;
  if (full) count_lost_fragments(index);
  note_fragment_find(index);
  const int channels = dev.channels == 2 ? 2 : 1;
  const int frames = complete * dev.fragment_bytes / (2 * channels);
  const unsigned char* p = device_bytes;
  if (channels == 2) {
    for (int i = 0; i < frames; ++i, p += 4) {
      route_blocks[0][i] = static_cast<int16_t>(p[0] | p[1] << 8);
      route_blocks[1][i] = static_cast<int16_t>(p[2] | p[3] << 8);
    }
  } else {
    for (int i = 0; i < frames; ++i, p += 2) route_blocks[1][i] = static_cast<int16_t>(p[0] | p[1] << 8);
  }
  // The routing marks the used halves of a device; routes set directly win.
  record_route routes[2] = {dev.routes[0], dev.routes[1]};
  if (!routes[0].on && !routes[1].on) {
    routes[0] = {dev.left_used, dev.left_input_channel};
    routes[1] = {dev.right_used, dev.right_input_channel};
  }
  int refused = 0;
  for (int r = 0; r < 2; ++r) {
    if (!routes[r].on || !valid_channel(routes[r].input_channel)) continue;
    if (channels == 1 && r == 0) continue;  // a mono device feeds the second route only
    refused |= push_channel_samples(route_blocks[r], frames, routes[r].input_channel);
  }
  get_slip_data(dev.fragment_bytes / (2 * channels), 1);
  reader_counters.fragments += k;
  if (full || refused) {
    ++reader_counters.potential_drops;
    engine_hooks.note_potential_drop();
  }
}
