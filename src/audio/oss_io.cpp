/*
 * Opens, configures, starts and stops the OSS sound devices, standard input and standard output,
 * and hooks them into the toolkit's main loop through input handlers. start_record_io and
 * start_play_io each begin with stop_audio_io, which removes every handler and closes every device
 * descriptor. They then open each chosen device with configure_dsp, which sets fragments,
 * channels, format and rate and holds the direction stopped. Next they register the handlers and
 * last fire the start triggers. The record_devices and play_devices tables carry the shared state:
 * descriptors, toolkit input ids, fragment sizes and counts, and trigger ability. stdin_held
 * remembers a paused standard input reader.
 */
#include "audio/oss_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "audio/audio_config.h"
#include "audio/audio_hooks.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/oss_handlers.h"
#include "audio/oss_requests.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/applied_options.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/format.h"
#include "core/options.h"
#include "engine/geometry.h"
#include "audio/record_reader.h"
#include "engine/input_readers.h"
#include "engine/pipeline.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "engine/toolkit_input_id.h"
#include "core/input_channels.h"
#include "audio/output_fades.h"

// The device and stream records keep the toolkit's input ids as plain integers.
static_assert(std::is_same_v<XtInputId, toolkit_input_id>);

namespace {

// The toolkit's input handlers around the engine's readers.
void record_input_ready(XtPointer client, int*, XtInputId*) {
  // The client data is the record device index given at registration. The descriptor and id
  // arguments are not needed, because the reader finds them in the table.
  read_audio_device(data_int(client));
}
void stdin_input_ready(XtPointer, int*, XtInputId*) { read_input_stream(); }

}  // namespace

// The handlers published through oss_handlers.h. Recording and standard input always have a
// reader, unlike the write handlers below.
XtInputCallbackProc record_read_handler = record_input_ready;
XtInputCallbackProc stdin_read_handler = stdin_input_ready;

namespace {

// The fragment count put in the high half of the fragment request when no smaller limit applies.
constexpr int max_fragments = 0x7fff;
// A granted buffer larger than this makes configure_dsp try again with fewer fragments.
constexpr int max_buffer_bytes = 0x20000;

// The dialog names what failed, then the system's reason.
void show_system_error(const char* what) { error(what, std::strerror(errno)); }

bool debug_on() { return settings_resources.debug != 0; }

// Exponent of the stereo fragment size chosen by choose_fragment_size.
int layout_exponent() {
  // Gives the smallest e in 5..13 with 2^e at least the fragment size. For example, 3000 bytes
  // gives 12 (4096), anything up to 32 gives 5, and anything over 4096 stays at 13.
  int e = 5;
  while (e < 13 && (1 << e) < output_settings.fragment_bytes) ++e;
  return e;
}

// Opens the device path with the fragment request; -1 after an error dialog.
int open_dsp(int index, int mode, int request) {
  // Kind 0 is reading and 1 is writing, as audio_device_path and audio_device_label expect. Any
  // mode other than 0 opens the device write-only.
  const int kind = mode == 0 ? 0 : 1;
  const int fd = ::open(audio_device_path(index, kind), (mode == 0 ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
  if (fd < 0) {
    // errno is kept across building the label so that the dialog reports open's reason and not a
    // later call's.
    const int saved = errno;
    char label[32];
    std::snprintf(label, sizeof label, "%s", audio_device_label(index, kind));
    errno = saved;
    show_system_error(label);
    return -1;
  }
  // The fragment request goes to the device right after open, before channels, format or rate are
  // set.
  int word = request;
  if (::ioctl(fd, oss::dsp_setfragment, &word) < 0) {
    show_system_error("SNDCTL_DSP_SETFRAGMENT");
    ::close(fd);
    return -1;
  }
  // This fills can_trigger and the duplex state, which configure_dsp reads once the device is set
  // up.
  refresh_dsp_caps(index, fd, kind);
  return fd;
}

bool add_input_handler(XtInputId& id, int fd, XtPointer condition, XtInputCallbackProc proc, XtPointer client) {
  // Without an application context, a handler or a descriptor, nothing is registered and the id
  // keeps its old value.
  if (!app_context || !proc || fd < 0) return false;
  id = XtAppAddInput(app_context, fd, condition, proc, client);
  return true;
}

void remove_input(XtInputId& id) {
  // The id is reset to no_input_id, so a second call does nothing.
  if (id != no_input_id) XtRemoveInput(id);
  id = no_input_id;
}

// The result is ignored; a device that refuses simply runs as it was.
void trigger(int fd, int bits) {
  int value = bits;
  ::ioctl(fd, oss::dsp_settrigger, &value);
}

int clamp_fragments(int count, int frag_count) {
  // A negative count from the driver becomes 1, and a count above the device's fragment total is
  // capped to that total. For example, 40 with a total of 32 gives 32, and -3 gives 1. Zero stays
  // zero.
  if (count < 0) count = 1;
  if (frag_count > 0 && count > frag_count) count = frag_count;
  return count;
}

void trace_space(int fd, int index, char direction, const oss::buffer_info& info) {
  if (!settings_resources.debugfragments) return;
  std::fprintf(stderr, "%2d %d %c %3d,%d @ %d  %d\n", fd, index, direction, info.fragments, info.fragstotal,
               info.fragsize, info.bytes);
}

void enable_tone_input() {
  // The tone input channel is enabled only when its index lies inside the input channel table.
  if (tone_input_on && tone_input_channel >= 0 && tone_input_channel < input_channel_max)
    input_channels[tone_input_channel].enabled = 1;
}

}  // namespace

namespace {
bool stdin_held = false;  // the reader was stopped by hold_stdin_input
}  // namespace

// Holding removes the standard input handler only if one is registered. Releasing re-registers it
// only when this function removed it. stop_audio_io clears the flag, so a release after a stop
// adds nothing.
void hold_stdin_input(int hold) {
  if (hold) {
    if (stdin_stream.input_id == no_input_id) return;
    remove_input(stdin_stream.input_id);
    stdin_held = true;
  } else if (stdin_held) {
    stdin_held = false;
    add_input_handler(stdin_stream.input_id, stdin_stream.fd, int_data(XtInputReadMask), stdin_read_handler,
                      nullptr);
  }
}

// These stay null until set elsewhere, and add_input_handler registers nothing for a null handler.
XtInputCallbackProc play_write_handler = nullptr;
XtInputCallbackProc tone_write_handler = nullptr;

// Returns the value when the device hands back exactly that value. Otherwise it shows a dialog and
// returns -1. For example, asking for 2 channels and getting 1 back shows "requested 2 != 1".
int checked_dsp_ioctl(int fd, const char* name, unsigned long request, int value) {
  int answer = value;
  if (::ioctl(fd, request, &answer) < 0) {
    show_system_error(name);
    return -1;
  }
  if (answer != value) {
    char text[160];
    std::snprintf(text, sizeof text, "ioctl %s requested %d != %d\n", name, value, answer);
    error(text, nullptr);
    return -1;
  }
  return value;
}

// Returns the open descriptor, set up for 16-bit samples at about the given rate, or -1 after an
// error dialog. It makes up to three attempts, each with a fresh open, when the granted buffer
// does not match the request.
int configure_dsp(int index, int mode, int rate) {
  const bool record = mode == 0;
  if (index < 0 || index >= (record ? record_device_count : play_device_count)) return -1;
  const int kind = record ? 0 : 1;
  int channels = record ? record_devices[index].channels : play_devices[index].channels;
  // Any channel count other than 1 is treated as stereo.
  if (channels != 1) channels = 2;
  const int frag_limit = record ? input_config.input_fragments : output_settings.output_fragments;
  int decided = 0;  // fragment count decided by an earlier attempt
  int granted = -1;  // fragment bytes the device last granted otherwise
  int e = 0, b = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int layout_e = layout_exponent();
    // Mono fragments are half the stereo size, so each fragment holds as many frames. For example,
    // layout 12 gives 2048-byte mono fragments.
    e = channels == 1 ? layout_e - 1 : layout_e;
    b = 1 << e;
    // The fragment count to request is the one decided by an earlier attempt, else the configured
    // limit if above 1, else max_fragments.
    const int m = decided > 0 ? decided : (frag_limit > 1 ? frag_limit : max_fragments);
    if (record) {
      record_devices[index].frag_exponent = e;
      record_devices[index].fragment_bytes = b;
    } else {
      play_devices[index].frag_exponent = e;
      play_devices[index].fragment_bytes = b;
    }
    // The fragment count goes in the high 16 bits and the exponent in the low bits. For example, 4
    // fragments of 4096 bytes gives (4 << 16) + 12.
    int fd = open_dsp(index, mode, (m << 16) + e);
    if (fd < 0) return -1;
    // Play devices and stereo recording must get exactly their channel count. Mono recording may
    // fall back to stereo.
    if (!record || channels == 2) {
      if (checked_dsp_ioctl(fd, "SNDCTL_DSP_CHANNELS", oss::dsp_channels, channels) < 0) {
        ::close(fd);
        return -1;
      }
    } else {
      // The fragment size depends on the channel count, so a refusal means reopening the device
      // with the stereo request.
      int one = 1;
      if (::ioctl(fd, oss::dsp_channels, &one) < 0 || one != 1) {
        // The driver refuses mono: record in stereo from now on.
        channels = 2;
        e = layout_e;
        b = 1 << e;
        record_devices[index].frag_exponent = e;
        record_devices[index].fragment_bytes = b;
        ::close(fd);
        fd = open_dsp(index, mode, (m << 16) + e);
        if (fd < 0) return -1;
        if (checked_dsp_ioctl(fd, "SNDCTL_DSP_CHANNELS", oss::dsp_channels, 2) < 0) {
          ::close(fd);
          return -1;
        }
        record_devices[index].channels = 2;
      }
    }
    // Samples are always signed 16-bit little-endian in both directions.
    if (checked_dsp_ioctl(fd, "SNDCTL_DSP_SETFMT", oss::dsp_setfmt, oss::afmt_s16_le) < 0) {
      ::close(fd);
      return -1;
    }
    int answer = rate;
    if (::ioctl(fd, oss::dsp_speed, &answer) < 0) {
      show_system_error("SNDCTL_DSP_SPEED");
      ::close(fd);
      return -1;
    }
    // Rates within 7% are accepted. For example, 44100 gives a tolerance of 3087, so 41013 to
    // 47187 will do.
    const int tolerance = static_cast<int>(rate * 0.07);
    if (answer < rate - tolerance || answer > rate + tolerance) {
      char percent[32] = {};
      float_to_str(0.07f, 6, percent);
      char text[200];
      std::snprintf(text, sizeof text, "ioctl SNDCTL_DSP_SPEED requested %d +/- %s tolerance != %d\n", rate,
                    percent, answer);
      error(text, nullptr);
      ::close(fd);
      return -1;
    }
    if (debug_on())
      std::fprintf(stderr, "%d = open(%d %d %d %d %d %d %d)\n", fd, index, mode, rate, record ? 1 : 0, channels, b,
                   decided);
    oss::buffer_info info{};
    const int got = ::ioctl(fd, record ? oss::dsp_getispace : oss::dsp_getospace, &info);
    if (debug_on())
      std::fprintf(stderr, record ? "input buffer    : %4d fragments * %d = %d bytes\n"
                                  : "output buffer   : %4d fragments * %d = %d bytes\n",
                   info.fragstotal, info.fragsize, info.fragstotal * info.fragsize);
    // An attempt fails when the space query fails, the fragment size differs from the one asked
    // for, or there are no fragments.
    if (got < 0 || info.fragsize != b || info.fragstotal <= 0) {
      ::close(fd);
      granted = got < 0 ? -1 : info.fragsize;
      // A driver may grant another size than the one asked for: the next
      // attempt asks for that one when the layout can take it.
      if (granted > 0 && std::has_single_bit(static_cast<unsigned>(granted))) {
        // The granted size is turned back into a stereo layout exponent, adding 1 for mono. For
        // example, a mono grant of 1024 bytes gives layout 11.
        const int layout = std::countr_zero(static_cast<unsigned>(granted)) + (channels == 1 ? 1 : 0);
        if (layout >= 5 && layout <= 13) set_fragment_layout(rate, layout);
      }
      decided = max_fragments;
      continue;
    }
    // The sum is computed in long. For example, 64 fragments of 4096 bytes is 262144, above the
    // limit, so the next attempt asks for 131072 / 4096 = 32.
    if (static_cast<long>(info.fragstotal) * b > max_buffer_bytes) {
      ::close(fd);
      decided = max_buffer_bytes / b;
      continue;
    }
    // One fragment short of full counts as a drop when there are at least 4 fragments. For
    // example, 16 gives 15, while 3 stays 3.
    const int threshold = info.fragstotal >= 4 ? info.fragstotal - 1 : info.fragstotal;
    int can_trigger;
    if (record) {
      record_device& d = record_devices[index];
      d.fd = fd;
      d.fragment_count = info.fragstotal;
      d.drop_threshold = threshold;
      can_trigger = d.can_trigger;
    } else {
      play_device& d = play_devices[index];
      d.fd = fd;
      d.fragment_count = info.fragstotal;
      d.drop_threshold = threshold;
      can_trigger = d.can_trigger;
    }
    // Hold the direction until the start trigger.
    if (can_trigger && !settings_resources.brokentrigger)
      trigger(fd, ~(record ? oss::enable_input : oss::enable_output));
    return fd;
  }
  // Reached only after three attempts without an accepted buffer.
  char label[32];
  std::snprintf(label, sizeof label, "%s", audio_device_label(index, kind));
  error(label, "requested fragsize ignored");
  if (granted > 0) {
    // Said on standard error too: the dialog does not say what would do.
    const int mono = channels == 1 ? 1 : 0;
    // The accepted range is 32 to 8192 bytes for stereo and 16 to 4096 for mono, matching layouts
    // 5 to 13.
    std::fprintf(stderr, "kestrova: %s grants fragments of %d bytes, not the %d asked for, and only %d to %d will do: "
                 "the device is not used\n", label, granted, b, 1 << (5 - mono), 1 << (13 - mono));
  }
  return -1;
}

// Returns 0 for a bad index or a closed descriptor.
int record_fragments_ready(int fd, int record) {
  if (fd < 0 || record < 0 || record >= record_device_count) return 0;
  oss::buffer_info info{};
  // A failed request counts as nothing ready: the reader then waits for select.
  if (::ioctl(fd, oss::dsp_getispace, &info) < 0) return 0;
  trace_space(fd, record, 'i', info);
  return clamp_fragments(info.fragments, record_devices[record].fragment_count);
}

// Uses the device's own descriptor, and returns 0 when the device is closed or nothing is ready.
int record_fragments_waiting(int record) {
  if (record < 0 || record >= record_device_count || record_devices[record].fd < 0) return 0;
  oss::buffer_info info{};
  if (::ioctl(record_devices[record].fd, oss::dsp_getispace, &info) < 0 || info.fragments <= 0) return 0;
  return clamp_fragments(info.fragments, record_devices[record].fragment_count);
}

int play_fragments_free(int fd, int play) {
  if (fd < 0 || play < 0 || play >= play_device_count) return 0;
  oss::buffer_info info{};
  if (::ioctl(fd, oss::dsp_getospace, &info) < 0) return 0;
  trace_space(fd, play, 'o', info);
  return clamp_fragments(info.fragments, play_devices[play].fragment_count);
}

void note_unwritten_fragments(int, int) {}

// SNDCTL_DSP_RESET is sent with 0 and must return 0, or the dialog shows the mismatch.
void reset_play_devices() {
  for (int i = 0; i < play_device_count; ++i)
    if (play_devices[i].fd >= 0) checked_dsp_ioctl(play_devices[i].fd, "SNDCTL_DSP_RESET", oss::dsp_reset, 0);
}

// The writer state is cleared before the handler is registered. Index -1 means standard output,
// and any other out-of-range index registers nothing.
void watch_play_output(int play, int fd) {
  if (fd < 0) return;
  if (play >= 0 && play < play_device_count) {
    play_devices[play].writer_state = 0;
    add_input_handler(play_devices[play].input_id, fd, output_watch_condition(), play_write_handler,
                      int_data(play));
  } else if (play == -1) {
    add_input_handler(stdout_stream.input_id, fd, output_watch_condition(), play_write_handler,
                      int_data(-1));
  }
}

void prepare_tone_output() {
  tone_set_sample_rate(1, 0);
  restart_fades(fade_off, fade_in, 0);
}

// The first blocks are written before the handler is registered.
void watch_tone_output(int play, int fd) {
  if (fd < 0) return;
  prepare_tone_output();
  if (play >= 0 && play < play_device_count) {
    play_devices[play].writer_state = 0;
    tone_write_blocks(play, fd);
    add_input_handler(play_devices[play].input_id, fd, int_data(XtInputWriteMask), tone_write_handler,
                      int_data(play));
  } else if (play == -1) {
    add_input_handler(stdout_stream.input_id, fd, output_watch_condition(), tone_write_handler,
                      int_data(-1));
  }
}

// Every handler is removed before any descriptor is closed. All audio_device_max slots are walked,
// not just the counted devices.
void stop_audio_io(audio_stop s) {
  if (tone_input_on && tone_input_channel >= 0 && tone_input_channel < input_channel_max)
    input_channels[tone_input_channel].enabled = 0;
  for (int i = 0; i < audio_device_max; ++i) {
    remove_input(play_devices[i].input_id);
    remove_input(record_devices[i].input_id);
  }
  remove_input(stdin_stream.input_id);
  stdin_held = false;
  remove_input(stdout_stream.input_id);
  for (int i = 0; i < audio_device_max; ++i) {
    if (play_devices[i].fd >= 0) {
      // The reset throws away queued play data before the close.
      if (s.reset_play) {
        int zero = 0;
        ::ioctl(play_devices[i].fd, oss::dsp_reset, &zero);
      }
      ::close(play_devices[i].fd);
    }
    play_devices[i].fd = -1;
    if (record_devices[i].fd >= 0) ::close(record_devices[i].fd);
    record_devices[i].fd = -1;
  }
  jack_unwatch_pipe();
  // The JACK callback renders in pause only while the needle's outputs run.
  jack_lock();
  play_engine.pause_outputs = 0;
  jack_unlock();
  if (s.reset_input) {
    reset_input_fifos(s.clear_device_counters ? 1 : 0);
    reset_mapping_buffers(-1, 1);
    stdout_stream.capture = stdout_stream.enabled;
    tone_to_stdout = stdout_stream.enabled;
  }
}

// Returns 1 once running, or -1 after any play or record device fails, with everything stopped
// again. Tone play devices are opened before record devices, and all triggers fire last, after
// every handler is in place.
int start_record_io() {
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  const int rate = static_cast<int>(std::lround(input_config.device_sample_rate));
  // A fragment size is chosen only when none has been set yet.
  if (output_settings.fragment_bytes <= 0)
    choose_fragment_size(input_config.device_sample_rate, static_cast<int>(options_applied.vertical_sync));
  const bool jack_in = jack_input.enabled != 0;
  const bool jack_out = jack_output.enabled != 0;
  if (!jack_out) {
    for (int i = 0; i < play_device_count; ++i) {
      if (!play_devices[i].plays_tone) continue;
      if (configure_dsp(i, 1, rate) < 0) {
        stop_audio_io({.reset_play = true});
        return -1;
      }
    }
  }
  if (!jack_in) {
    for (int i = 0; i < record_device_count; ++i) {
      if (!record_devices[i].enabled) continue;
      if (configure_dsp(i, 0, rate) < 0) {
        stop_audio_io({.reset_play = true});
        return -1;
      }
      apply_record_source(i);
    }
    // Resets the rate monitor. Devices that cannot be triggered start on this read instead.
    for (int i = 0; i < record_device_count; ++i) {
      record_device& d = record_devices[i];
      if (!d.enabled || d.fd < 0) continue;
      d.surge_fragments = 0;
      for (fragment_find& f : d.finds) f = {};
      if (!d.can_trigger || settings_resources.brokentrigger) {
        if (debug_on()) std::fprintf(stderr, "no triggering, record priming\n");
        std::vector<char> scratch(static_cast<std::size_t>(std::max(d.fragment_bytes, 1)));
        // A non-blocking read: nothing there yet is fine, it only starts the device.
        if (::read(d.fd, scratch.data(), scratch.size()) < 0) {
        }
        // It records from here: the rate monitor counts from here.
        note_fragment_find(i);
      }
    }
    for (int i = 0; i < record_device_count; ++i) {
      record_device& d = record_devices[i];
      if (!d.enabled || d.fd < 0) continue;
      // Makes the reader apply its first-read rule to the first fragments it finds.
      d.first_read_check = 1;
      d.short_reads = 0;
      add_input_handler(d.input_id, d.fd, int_data(XtInputReadMask), record_read_handler, int_data(i));
    }
  }
  // The tone goes to standard output, to the selected play device if that device plays the tone,
  // or to JACK.
  if (tone_is_on()) {
    const int mode = output_settings.output_mode;
    if (mode == output_stdout) {
      enable_tone_input();
      stdout_stream.capture = 0;
      watch_tone_output(-1, stdout_stream.fd);
    } else if (mode >= 0 && mode < play_device_count && play_devices[mode].plays_tone) {
      enable_tone_input();
      bool started = tone_input_on != 0;
      // Tone data stops going to standard output once the tone input or any record device is
      // running.
      for (int i = 0; i < record_device_count; ++i) started = started || record_devices[i].fd >= 0;
      if (started) tone_to_stdout = 0;
      watch_tone_output(mode, play_devices[mode].fd);
    } else if (mode == output_jack) {
      prepare_tone_output();
    }
  }
  if (jack_in || jack_out) jack_watch_pipe();
  if (stdin_stream.enabled) {
    add_input_handler(stdin_stream.input_id, stdin_stream.fd, int_data(XtInputReadMask), stdin_read_handler,
                      nullptr);
    // Standard output's reader still has not made room: intake stays paused.
    if (stdout_queue.intake_paused) hold_stdin_input(1);
  }
  input_rates_restarted = 1;
  // The start triggers fire after all handlers are registered, so the devices begin together.
  if (!settings_resources.brokentrigger) {
    if (!jack_in)
      for (int i = 0; i < record_device_count; ++i)
        if (record_devices[i].enabled && record_devices[i].fd >= 0 && record_devices[i].can_trigger) {
          trigger(record_devices[i].fd, oss::enable_input);
          note_fragment_find(i);  // it records from here
        }
    if (!jack_out)
      for (int i = 0; i < play_device_count; ++i)
        if (play_devices[i].plays_tone && play_devices[i].fd >= 0 && play_devices[i].can_trigger)
          trigger(play_devices[i].fd, oss::enable_output);
  }
  return 1;
}

// A nonzero needle resets the play range and the needle and starts with the outputs paused.
// Returns 1, or -1 after a play device fails.
int start_play_io(int needle) {
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  // Unlike recording, the fragment size is always chosen again here, for the output rate.
  choose_fragment_size(output_settings.output_sample_rate, static_cast<int>(options_applied.vertical_sync));
  const int mode = output_settings.output_mode;
  const int rate = static_cast<int>(std::lround(output_settings.output_sample_rate));
  if (!jack_output.enabled && mode != output_stdout) {
    for (int i = 0; i < play_device_count; ++i) {
      if (!play_devices[i].enabled) continue;
      if (configure_dsp(i, 1, rate) < 0) {
        stop_audio_io({.reset_play = true});
        return -1;
      }
    }
  }
  if (needle) reset_play_range();
  prepare_play();
  if (needle) audio_hooks.reset_play_needle();
  jack_lock();
  play_engine.pause_outputs = needle ? 1 : 0;
  jack_unlock();
  restart_fades(fade_off, fade_on, 1);
  prime_play_outputs();
  // Only the outputs of the selected mode are watched: the JACK pipe, standard output, or every
  // enabled play device.
  if (mode == output_jack) {
    jack_watch_pipe();
  } else if (mode == output_stdout) {
    watch_play_output(-1, stdout_stream.fd);
  } else if (mode >= 0) {
    for (int i = 0; i < play_device_count; ++i)
      if (play_devices[i].enabled) watch_play_output(i, play_devices[i].fd);
  }
  output_rates_restarted = 1;
  // Play devices start only after their handlers are registered.
  if (!settings_resources.brokentrigger && !jack_output.enabled)
    for (int i = 0; i < play_device_count; ++i)
      if (play_devices[i].enabled && play_devices[i].fd >= 0 && play_devices[i].can_trigger)
        trigger(play_devices[i].fd, oss::enable_output);
  return 1;
}

// Calls the reader directly for each record device that has a registered handler, passing copies
// of its descriptor and id.
void poll_record_inputs() {
  if (!record_read_handler) return;
  for (int i = 0; i < record_device_count; ++i) {
    record_device& d = record_devices[i];
    if (d.input_id == no_input_id) continue;
    int fd = d.fd;
    XtInputId id = d.input_id;
    record_read_handler(int_data(i), &fd, &id);
  }
}
