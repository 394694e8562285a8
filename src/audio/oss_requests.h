// The OSS sound-device and mixer requests this program makes, with the
// records they exchange: the driver interface as the device code uses it.
#pragma once

#include <sys/ioctl.h>

namespace oss {

// Answer of the input and output space requests.
struct buffer_info {
  int fragments;   // whole fragments ready (input) or free (output)
  int fragstotal;  // fragments in the device buffer
  int fragsize;    // bytes per fragment
  int bytes;       // bytes ready or free
};

// Answer of the mixer information request.
struct mixer_info {
  char id[16];
  char name[32];
  int modify_counter;
  int fillers[10];
};

// Sound device requests ('P').
inline constexpr unsigned long dsp_reset = _IO('P', 0);
inline constexpr unsigned long dsp_speed = _IOWR('P', 2, int);
inline constexpr unsigned long dsp_setfmt = _IOWR('P', 5, int);
inline constexpr unsigned long dsp_channels = _IOWR('P', 6, int);
inline constexpr unsigned long dsp_setfragment = _IOWR('P', 10, int);
inline constexpr unsigned long dsp_getfmts = _IOR('P', 11, int);
inline constexpr unsigned long dsp_getospace = _IOR('P', 12, buffer_info);
inline constexpr unsigned long dsp_getispace = _IOR('P', 13, buffer_info);
inline constexpr unsigned long dsp_getcaps = _IOR('P', 15, int);
inline constexpr unsigned long dsp_settrigger = _IOW('P', 16, int);
inline constexpr unsigned long dsp_setduplex = _IO('P', 22);

// Mixer requests ('M'): a level read or write per channel, and the masks.
inline constexpr unsigned long mixer_read(int channel) { return _IOR('M', channel, int); }
inline constexpr unsigned long mixer_write(int channel) { return _IOWR('M', channel, int); }
inline constexpr int mixer_recsrc = 0xff;
inline constexpr int mixer_devmask = 0xfe;
inline constexpr int mixer_recmask = 0xfd;
inline constexpr int mixer_caps = 0xfc;
inline constexpr int mixer_stereodevs = 0xfb;
inline constexpr unsigned long mixer_info_request = _IOR('M', 101, mixer_info);
inline constexpr unsigned long get_version = _IOR('M', 118, int);

inline constexpr int mixer_channel_count = 25;
inline constexpr int channel_volume = 0;
inline constexpr int channel_pcm = 4;
inline constexpr int channel_line = 6;
inline constexpr int channel_mic = 7;
inline constexpr int channel_imix = 9;
inline constexpr int channel_reclev = 11;
inline constexpr int channel_igain = 12;

// Sample formats, capabilities and trigger bits.
inline constexpr int afmt_query = 0x00;
inline constexpr int afmt_s16_le = 0x10;
inline constexpr int cap_duplex = 0x100;
inline constexpr int cap_trigger = 0x1000;
inline constexpr int enable_input = 1;
inline constexpr int enable_output = 2;

}  // namespace oss
