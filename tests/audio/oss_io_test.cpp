// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Intrinsic.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/oss_handlers.h"
#include "app/apply_options.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "support/oss_emulator.h"
#include "audio/oss_io.h"
#include "core/applied_options.h"

using testkit::oss_emulator_config;

namespace {

// Bytes collected by test_reader. The conditions given to pump_until watch its size, and
// prepare_recording empties it.
std::vector<unsigned char> received;

// Stands in for the engine's reader: whole ready fragments into a buffer.
void test_reader(XtPointer client, int* fd, XtInputId*) {
  // The client pointer carries the record device index, not an address.
  const int device = static_cast<int>(reinterpret_cast<intptr_t>(client));
  int ready = record_fragments_ready(*fd, device);
  // With nothing reported ready, one fragment is still tried. The descriptor is non-blocking, so
  // an empty read returns -1 and adds nothing.
  if (ready <= 0) ready = 1;
  // Reads whole fragments: 3 ready fragments of 2048 bytes make a 6144-byte buffer.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(ready * record_devices[device].fragment_bytes));
  const ssize_t n = ::read(*fd, buffer.data(), buffer.size());
  // Only the bytes actually read are kept, so a short read adds just its part.
  if (n > 0) received.insert(received.end(), buffer.begin(), buffer.begin() + n);
}

void toolkit_without_display() {
  // The Xt context is made once per process and then reused. No display is opened, so only timers
  // and inputs run in it.
  if (app_context) return;
  XtToolkitInitialize();
  app_context = XtCreateApplicationContext();
}

// Dispatches timers and inputs until done() or the timeout.
bool pump_until(const std::function<bool()>& done, unsigned long ms = 10000) {
  // Static because the timeout callback is a captureless lambda, which converts to the plain
  // function pointer Xt takes. It is reset on every call.
  static bool expired;
  expired = false;
  // The timeout marks expiry. The loop then handles only timer and alternate-input events, as
  // there is no display.
  const XtIntervalId timer =
      XtAppAddTimeOut(app_context, ms, [](XtPointer, XtIntervalId*) { expired = true; }, nullptr);
  while (!done() && !expired) XtAppProcessEvent(app_context, XtIMTimer | XtIMAlternateInput);
  // When done() came first the timer is removed, so no stale timeout stays registered with the
  // context.
  if (!expired) XtRemoveTimeOut(timer);
  // Asked once more, so the result says whether the condition holds, not whether the time ran out.
  return done();
}

// A recording set-up on record device 0: rate, mask, the display's refresh.
void prepare_recording(float rate, int mask) {
  toolkit_without_display();
  // Order matters here. The probe fills the device table and the reset clears options; only then
  // are the rate and refresh set, and the fragment size is chosen from them.
  init_audio_devices();
  reset_audio_config();
  input_config.device_sample_rate = rate;
  options_applied.vertical_sync = 60.0f;
  choose_fragment_size(rate, 60);
  ASSERT_GE(record_device_count, 1);
  record_devices[0].enabled = 1;
  // Mask 3 means two channels, mask 0 one.
  set_record_channel_mask(0, mask);
  update_record_channel_count(0);
  // start_record_io uses this handler for the device's input, so the test sees the data.
  record_read_handler = test_reader;
  received.clear();
}

// Index of the first log line at or after `from` holding every word, or -1.
int find_line(const std::vector<std::string>& lines, const std::vector<std::string>& words, int from = 0) {
  // Searching from `from` lets callers chain searches, so each request must come after the one
  // found before it.
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    bool all = true;
    for (const auto& w : words) all = all && lines[i].find(w) != std::string::npos;
    if (all) return i;
  }
  return -1;
}

// The emulator's call log, inside the test's temporary directory.
std::string child_log(const testkit::temp_dir& dir) { return dir.file("calls.log"); }

}  // namespace

TEST(oss_io, configure_and_record_under_the_emulator) {
  testkit::temp_dir dir;
  oss_emulator_config c;
  c.log = child_log(dir);
  // The checks run in the child. This test only starts it under the emulator with a call log and
  // asks whether it passed.
  EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator("oss_io_child.record_stereo", c)));
}

TEST(oss_io_child, record_stereo) {
  EMULATED_ONLY();
  // Debug output is on and standard error captured, for the messages checked after stopping.
  settings_resources.debug = 1;
  testing::internal::CaptureStderr();
  // 44100 Hz with mask 3: the stereo case.
  prepare_recording(44100.0f, 3);
  ASSERT_EQ(record_devices[0].channels, 2);
  ASSERT_EQ(start_record_io(), 1);
  const record_device& d = record_devices[0];
  ASSERT_GE(d.fd, 0);
  EXPECT_NE(d.input_id, no_input_id);
  EXPECT_NE(::fcntl(d.fd, F_GETFL) & O_NONBLOCK, 0);  // never blocks the main loop
  // A 60 Hz display at 44100 Hz: 2048-byte fragments; the emulated device
  // buffer of 64 KiB holds 32 of them.
  EXPECT_EQ(d.frag_exponent, 11);
  EXPECT_EQ(d.fragment_bytes, 2048);
  // 65536 / 2048 = 32 fragments, and the drop threshold is one below that.
  EXPECT_EQ(d.fragment_count, 32);
  EXPECT_EQ(d.drop_threshold, 31);
  // A fresh device starts with the first-read check pending and no short reads counted.
  EXPECT_EQ(d.first_read_check, 1);
  EXPECT_EQ(d.short_reads, 0);

  // The reader gets the device's signal: a 1 kHz sine of amplitude 16384 in
  // 16-bit little-endian stereo frames, from the start trigger on.
  ASSERT_TRUE(pump_until([] { return received.size() >= 8 * 2048; }));
  for (int n = 0; n < 4096; ++n) {
    // Each sample is two bytes, low byte first; the int16_t cast restores the sign.
    const int left = static_cast<int16_t>(received[4 * n] | received[4 * n + 1] << 8);
    const int right = static_cast<int16_t>(received[4 * n + 2] | received[4 * n + 3] << 8);
    // Frame 0 is phase 0, so the first bytes read must be the first samples after the start
    // trigger. A slack of one step covers rounding.
    const int want = static_cast<int>(std::lrint(16384.0 * std::sin(2.0 * M_PI * 1000.0 * n / 44100.0)));
    ASSERT_NEAR(left, want, 1) << n;
    ASSERT_EQ(right, left) << n;
  }

  settings_resources.debugfragments = 1;
  // Tracing is on only around this call, so the trace line checked below comes from it.
  record_fragments_ready(d.fd, 0);
  settings_resources.debugfragments = 0;
  // Kept before the stop, which sets the stored descriptor back to -1.
  const int fd = d.fd;
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  EXPECT_EQ(record_devices[0].fd, -1);
  EXPECT_EQ(record_devices[0].input_id, no_input_id);
  const std::string err = testing::internal::GetCapturedStderr();
  settings_resources.debug = 0;

  // 44100 / 512 frames = 86.13 fragments per second, printed as 86.1, and each fragment lasts 512
  // / 44100 s = 11610 microseconds.
  EXPECT_NE(err.find("card interrupts/sec = 86.1  11610us  fragsize = 2048 bytes\n"), std::string::npos) << err;
  EXPECT_NE(err.find(std::to_string(fd) + " = open(0 0 44100 1 2 2048 0)\n"), std::string::npos) << err;
  // 32 fragments of 2048 bytes fill the 65536-byte buffer.
  EXPECT_NE(err.find("input buffer    :   32 fragments * 2048 = 65536 bytes\n"), std::string::npos) << err;
  // "-debugfragments": descriptor, device, direction, then the answer.
  char fd_text[8];
  // The trace pads the descriptor to two columns with "%2d", so the search must do the same.
  std::snprintf(fd_text, sizeof fd_text, "%2d", fd);
  const std::size_t trace = err.find(std::string("\n") + fd_text + " 0 i ");
  ASSERT_NE(trace, std::string::npos) << err;
  const std::string line = err.substr(trace + 1, err.find('\n', trace + 1) - trace - 1);
  int fragments = -1, total = -1, size = -1, bytes = -1;
  // The first 7 characters are the padded descriptor, device, direction and spaces. Then come
  // ready fragments, total, fragment size and bytes.
  ASSERT_EQ(std::sscanf(line.c_str() + 7, "%3d,%d @ %d  %d", &fragments, &total, &size, &bytes), 4) << line;
  // Ready fragments are right-aligned in three columns: 5 reads as "  5".
  EXPECT_EQ(line.substr(7, 3), fragments < 10 ? "  " + std::to_string(fragments)
                                              : fragments < 100 ? " " + std::to_string(fragments)
                                                                : std::to_string(fragments));
  EXPECT_EQ(total, 32);
  EXPECT_EQ(size, 2048);
  // The fragment count is the number of whole fragments in the byte count: 6244 bytes would be 3
  // fragments.
  EXPECT_EQ(bytes, fragments * 2048 + bytes % 2048) << line;

  // The requests in the order the device needs them.
  const auto lines = testkit::own_log_lines();
  const int open_at = find_line(lines, {"open /dev/audio O_RDONLY|O_NONBLOCK -> " + std::to_string(fd)});
  ASSERT_GE(open_at, 0);
  const std::string f = "ioctl " + std::to_string(fd) + " ";
  // The lower 16 bits are log2 of the fragment size (11, so 2048 bytes), and the upper 16 the most
  // fragments allowed, 0x7fff here. Each search starts where the previous one matched.
  const int frag = find_line(lines, {f + "SNDCTL_DSP_SETFRAGMENT " + std::to_string((0x7fff << 16) + 11)}, open_at);
  const int channels = find_line(lines, {f + "SNDCTL_DSP_CHANNELS 2 -> 0 2"}, frag);
  const int format = find_line(lines, {f + "SNDCTL_DSP_SETFMT 16 -> 0 16"}, channels);
  const int speed = find_line(lines, {f + "SNDCTL_DSP_SPEED 44100 -> 0 44100"}, format);
  const int space = find_line(lines, {f + "SNDCTL_DSP_GETISPACE"}, speed);
  const int hold = find_line(lines, {f + "SNDCTL_DSP_SETTRIGGER -2 "}, space);
  const int source = find_line(lines, {"SOUND_MIXER_WRITE_RECSRC 128 -> 0 128"}, hold);  // microphone
  const int start = find_line(lines, {f + "SNDCTL_DSP_SETTRIGGER 1 "}, source);
  const int closed = find_line(lines, {"close " + std::to_string(fd)}, start);
  // Strictly increasing positions prove the order. The fragment size comes first, then channels,
  // format, rate, the space query, the holding trigger and the record source. Only then comes the
  // start, with the close last.
  EXPECT_TRUE(frag > open_at && channels > frag && format > channels && speed > format && space > speed &&
              hold > space && source > hold && start > source && closed > start)
      << frag << " " << channels << " " << format << " " << speed << " " << space << " " << hold << " " << source
      << " " << start << " " << closed;
  // Mixers are closed on their own, after the devices are stopped.
  close_mixers();
}

// How the device's answer to the rate request is judged: within 7% (both
// ends included) it is accepted, else recording does not start.
TEST(oss_io, rate_tolerance) {
  // Rate 0 lets the emulator answer the requested 48000 plus the offset. A nonzero rate is the
  // answer whatever is asked.
  struct row {
    int rate, offset;
    const char* expect;
  } rows[] = {
      {0, -10, "ok"},
      {0, 3360, "ok"},  // 48000 x 0.07 = 3360
      {0, -3360, "ok"},
      {0, 3361, "fail"},
      {44100, 0, "fail"},  // below 48000 - 3360
  };
  for (const auto& r : rows) {
    testkit::temp_dir dir;
    oss_emulator_config c;
    c.rate = r.rate;
    c.rate_offset = r.offset;
    // The expectation reaches the child through its environment.
    testkit::env_changes extra;
    extra.put("KESTROVA_EXPECT", r.expect);
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator("oss_io_child.rate_answer", c, extra)))
        << r.rate << " " << r.offset;
  }
}

TEST(oss_io_child, rate_answer) {
  EMULATED_ONLY();
  // The child reads the verdict its row expects; "ok" means the device opens.
  const bool ok = std::string(std::getenv("KESTROVA_EXPECT")) == "ok";
  testing::internal::CaptureStderr();
  prepare_recording(48000.0f, 3);
  const int result = start_record_io();
  const std::string err = testing::internal::GetCapturedStderr();
  if (ok) {
    EXPECT_EQ(result, 1) << err;
    EXPECT_GE(record_devices[0].fd, 0);
  } else {
    // A refused rate returns -1 and leaves no descriptor and no input registered.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(record_devices[0].fd, -1);
    EXPECT_EQ(record_devices[0].input_id, no_input_id);
    // Without KOSS_RATE the failing row is the offset one, which answers 48000 + 3361 = 51361.
    const char* answer = std::getenv("KOSS_RATE") ? "44100" : "51361";
    EXPECT_NE(err.find(std::string("ioctl SNDCTL_DSP_SPEED requested 48000 +/- 0.070000 tolerance != ") + answer +
                       "\n"),
              std::string::npos)
        << err;
  }
  // Cleanup runs whether or not the device opened.
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

// The device refuses what is asked: each case runs in its own child.
TEST(oss_io, device_policies) {
  struct row {
    const char* test;
    oss_emulator_config config;
  };
  oss_emulator_config mono;
  // The device answers two channels when asked for one.
  mono.refuse_mono = true;
  oss_emulator_config big;
  // A 256 KiB buffer fits 64 fragments of 4096 bytes; the child checks that the program asks again
  // for 32.
  big.buffer = 256 * 1024;
  // A driver that grants its own fragment size: one the program lays out
  // is taken; a 16-byte one (4 stereo frames) is not.
  oss_emulator_config forced;
  forced.fragsize = 1024;
  oss_emulator_config tiny;
  tiny.fragsize = 16;
  oss_emulator_config busy;
  // As in the probe scenario, device 0 is busy.
  busy.busy = "0";
  busy.dsps = "";
  oss_emulator_config no_trigger;
  // No capability bits: the device offers no trigger.
  no_trigger.caps = 0;
  oss_emulator_config silent;
  // The device stops delivering after 8192 bytes.
  silent.stop_after = 8192;
  const row rows[] = {
      {"oss_io_child.mono_refused_becomes_stereo", mono},
      {"oss_io_child.oversized_buffer_is_asked_again", big},
      {"oss_io_child.fragment_size_granted_otherwise_is_taken", forced},
      {"oss_io_child.fragment_size_not_granted", tiny},
      {"oss_io_child.busy_device_does_not_start", busy},
      {"oss_io_child.device_without_trigger_is_primed", no_trigger},
      {"oss_io_child.silent_device_never_blocks", silent},
      {"oss_io_child.jack_input_opens_no_device", oss_emulator_config{}},
  };
  // Each row runs in its own child, with a fresh call log for that child alone.
  for (const auto& r : rows) {
    testkit::temp_dir dir;
    oss_emulator_config c = r.config;
    c.log = child_log(dir);
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator(r.test, c))) << r.test;
  }
}

TEST(oss_io_child, mono_refused_becomes_stereo) {
  EMULATED_ONLY();
  // Mask 0 prepares a mono recording.
  prepare_recording(44100.0f, 0);
  ASSERT_EQ(record_devices[0].channels, 1);
  ASSERT_EQ(start_record_io(), 1);
  // The refused mono request ends in a stereo recording with the full 2048-byte fragment.
  EXPECT_EQ(record_devices[0].channels, 2);
  EXPECT_EQ(record_devices[0].fragment_bytes, 2048);
  const auto lines = testkit::own_log_lines();
  // Mono asks for half the fragment; the reopen asks for the stereo size.
  const int first = find_line(lines, {"SNDCTL_DSP_SETFRAGMENT " + std::to_string((0x7fff << 16) + 10)});
  const int refused = find_line(lines, {"SNDCTL_DSP_CHANNELS 1 -> 0 2"}, first);
  const int second = find_line(lines, {"SNDCTL_DSP_SETFRAGMENT " + std::to_string((0x7fff << 16) + 11)}, refused);
  EXPECT_TRUE(first >= 0 && refused > first && second > refused) << first << " " << refused << " " << second;
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

TEST(oss_io_child, oversized_buffer_is_asked_again) {
  EMULATED_ONLY();
  prepare_recording(44100.0f, 3);
  // Set after prepare_recording, whose own fragment choice used the default, so the size must be
  // chosen again: exponent 12, 4096 bytes.
  output_settings.fragsize_exponent = 12;
  choose_fragment_size(44100.0, 60);
  ASSERT_EQ(start_record_io(), 1);
  // 64 fragments of 4096 bytes exceed 128 KiB: the second request asks for 32.
  EXPECT_EQ(record_devices[0].fragment_count, 32);
  EXPECT_EQ(record_devices[0].fragment_bytes, 4096);
  const auto lines = testkit::own_log_lines();
  // The second request names its count: 32 in the upper half, exponent 12 in the lower.
  EXPECT_GE(find_line(lines, {"SNDCTL_DSP_SETFRAGMENT " + std::to_string((32 << 16) + 12)}), 0);
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

TEST(oss_io_child, fragment_size_granted_otherwise_is_taken) {
  EMULATED_ONLY();
  prepare_recording(44100.0f, 3);
  ASSERT_EQ(start_record_io(), 1);
  // 2048 bytes asked for, 1024 granted: the second request asks for 1024.
  EXPECT_EQ(record_devices[0].fragment_bytes, 1024);
  EXPECT_EQ(record_devices[0].frag_exponent, 10);
  // The granted size also replaces the program's own setting.
  EXPECT_EQ(output_settings.fragment_bytes, 1024);
  const auto lines = testkit::own_log_lines();
  const int first = find_line(lines, {"SNDCTL_DSP_SETFRAGMENT " + std::to_string((0x7fff << 16) + 11)});
  const int second = find_line(lines, {"SNDCTL_DSP_SETFRAGMENT " + std::to_string((0x7fff << 16) + 10)}, first);
  EXPECT_TRUE(first >= 0 && second > first) << first << " " << second;
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

TEST(oss_io_child, fragment_size_not_granted) {
  EMULATED_ONLY();
  testing::internal::CaptureStderr();
  prepare_recording(44100.0f, 3);
  // The device keeps granting 16 bytes, outside the range of 32 to 8192, so the start fails.
  EXPECT_EQ(start_record_io(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kestrova: /dev/audio requested fragsize ignored\n"), std::string::npos) << err;
  EXPECT_NE(err.find("kestrova: /dev/audio grants fragments of 16 bytes, not the 2048 asked for, and only 32 to 8192 "
                     "will do: the device is not used\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(record_devices[0].fd, -1);
  const auto lines = testkit::own_log_lines();
  // The probe's open, then one per attempt.
  EXPECT_EQ(testkit::log_lines_with(lines, {"open /dev/audio O_RDONLY|O_NONBLOCK -> "}).size(), 4u);
  // Three attempts each ask for a fragment size; the probe asks for none.
  EXPECT_EQ(testkit::log_lines_with(lines, {"SNDCTL_DSP_SETFRAGMENT"}).size(), 3u);
  close_mixers();
}

TEST(oss_io_child, busy_device_does_not_start) {
  EMULATED_ONLY();
  testing::internal::CaptureStderr();
  prepare_recording(44100.0f, 3);
  EXPECT_EQ(start_record_io(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The open's error is reported with the system's text for EBUSY, and no input is registered.
  EXPECT_NE(err.find("kestrova: /dev/audio " + std::string(std::strerror(EBUSY))), std::string::npos) << err;
  EXPECT_EQ(record_devices[0].input_id, no_input_id);
  close_mixers();
}

TEST(oss_io_child, device_without_trigger_is_primed) {
  EMULATED_ONLY();
  settings_resources.debug = 1;
  testing::internal::CaptureStderr();
  prepare_recording(44100.0f, 3);
  ASSERT_EQ(start_record_io(), 1);
  // Without triggers, the device counts as duplex kind 1.
  EXPECT_EQ(record_devices[0].can_trigger, 0);
  EXPECT_EQ(record_devices[0].duplex, 1);
  // Data still arrives, 4096 bytes of it, though no trigger call was ever made.
  ASSERT_TRUE(pump_until([] { return received.size() >= 4096; }));
  const std::string err = testing::internal::GetCapturedStderr();
  settings_resources.debug = 0;
  // With debug on, the priming path says so.
  EXPECT_NE(err.find("no triggering, record priming\n"), std::string::npos) << err;
  const auto lines = testkit::own_log_lines();
  EXPECT_TRUE(testkit::log_lines_with(lines, {"SNDCTL_DSP_SETTRIGGER"}).empty());
  // Yet the emulator logged that recording started.
  EXPECT_FALSE(testkit::log_lines_with(lines, {"starts recording"}).empty());
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

TEST(oss_io_child, silent_device_never_blocks) {
  EMULATED_ONLY();
  prepare_recording(44100.0f, 3);
  ASSERT_EQ(start_record_io(), 1);
  // 8192 bytes is all the device gives.
  ASSERT_TRUE(pump_until([] { return received.size() >= 8192; }));
  // The device has gone silent: nothing is ready and a read returns at once.
  const int fd = record_devices[0].fd;
  EXPECT_EQ(record_fragments_ready(fd, 0), 0);
  char byte;
  // Cleared so that the EAGAIN seen comes from this read.
  errno = 0;
  // O_NONBLOCK makes the read return at once with EAGAIN instead of waiting.
  EXPECT_EQ(::read(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Nothing beyond the 8192 bytes reached the reader.
  EXPECT_EQ(received.size(), 8192u);
  stop_audio_io({.reset_play = true, .reset_input = true, .clear_device_counters = true});
  close_mixers();
}

TEST(oss_io, play_devices_under_the_emulator) {
  testkit::temp_dir dir;
  oss_emulator_config c;
  c.log = child_log(dir);
  // As for recording, the checks run in the child.
  EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator("oss_io_child.play_output", c)));
}

TEST(oss_io_child, play_output) {
  EMULATED_ONLY();
  toolkit_without_display();
  init_audio_devices();
  reset_audio_config();
  ASSERT_EQ(play_device_count, 1);
  play_devices[0].enabled = 1;
  // Mode 0, 48000 Hz output and a 60 Hz display: 48000 / 60 = 800, giving 2048-byte fragments.
  output_settings.output_mode = 0;
  output_settings.output_sample_rate = 48000.0;
  options_applied.vertical_sync = 60.0f;
  ASSERT_EQ(start_play_io(0), 1);
  const play_device& p = play_devices[0];
  ASSERT_GE(p.fd, 0);
  EXPECT_EQ(p.fragment_bytes, 2048);  // log2(800) = 9.64: 10, + 1
  EXPECT_EQ(p.fragment_count, 16);    // "-outfrags" 16
  // Right after the start, all 16 fragments are free.
  EXPECT_EQ(play_fragments_free(p.fd, 0), 16);
  // Kept before the reset and the stop clear it.
  const int fd = p.fd;
  // The reset comes before the stop, so the log shows it ahead of the close.
  reset_play_devices();
  stop_audio_io({.reset_play = true});
  EXPECT_EQ(play_devices[0].fd, -1);
  const auto lines = testkit::own_log_lines();
  const std::string f = "ioctl " + std::to_string(fd) + " ";
  const int opened = find_line(lines, {"open /dev/audio O_WRONLY|O_NONBLOCK -> " + std::to_string(fd)});
  // Playback names its fragment count, 16 in the upper half, where recording asks for up to
  // 0x7fff.
  const int frag = find_line(lines, {f + "SNDCTL_DSP_SETFRAGMENT " + std::to_string((16 << 16) + 11)}, opened);
  const int hold = find_line(lines, {f + "SNDCTL_DSP_SETTRIGGER -3 "}, frag);
  const int start = find_line(lines, {f + "SNDCTL_DSP_SETTRIGGER 2 "}, hold);
  const int reset = find_line(lines, {f + "SNDCTL_DSP_RESET"}, start);
  const int closed = find_line(lines, {"close " + std::to_string(fd)}, reset);
  // Order: fragment request, holding trigger, start trigger, reset, close.
  EXPECT_TRUE(opened >= 0 && frag > opened && hold > frag && start > hold && reset > start && closed > reset)
      << opened << " " << frag << " " << hold << " " << start << " " << reset << " " << closed;
  close_mixers();
}

TEST(oss_io_child, jack_input_opens_no_device) {
  EMULATED_ONLY();
  prepare_recording(44100.0f, 3);
  // A pipe stands in for standard input; its read end is the stream's descriptor.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // With JACK input on, the record device is skipped, yet start_record_io still reports success.
  jack_input.enabled = 1;
  stdin_stream.enabled = 1;
  stdin_stream.fd = pipe_ends[0];
  ASSERT_EQ(start_record_io(), 1);
  // JACK brings the input: no record device is opened, standard input still starts.
  EXPECT_EQ(record_devices[0].fd, -1);
  EXPECT_EQ(record_devices[0].input_id, no_input_id);
  EXPECT_NE(stdin_stream.input_id, no_input_id);
  EXPECT_EQ(testkit::log_lines_with(testkit::own_log_lines(), {"open /dev/audio O_RDONLY"}).size(), 1u);  // the probe's
  // Even a stop with only the play reset removes standard input's registration.
  stop_audio_io({.reset_play = true});
  EXPECT_EQ(stdin_stream.input_id, no_input_id);
  // The globals are restored, then both pipe ends are closed.
  jack_input.enabled = 0;
  stdin_stream.enabled = 0;
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  close_mixers();
}
