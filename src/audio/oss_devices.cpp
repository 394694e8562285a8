#include "audio/oss_devices.h"

#include <glob.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/jack_client.h"
#include "core/spawn.h"
#include "core/sysinfo.h"

record_device record_devices[audio_device_max];
play_device play_devices[audio_device_max];
int record_device_count = 0;
int play_device_count = 0;

namespace {
constexpr const char* no_source = "null";
}

void init_audio_devices() {
  // No device driver is opened in this build: the machine has no sound
  // devices as far as the program knows.
  for (auto& d : record_devices) d = record_device{};
  for (auto& d : play_devices) d = play_device{};
  for (int i = 0; i < audio_device_max; ++i) {
    record_devices[i].left_input_channel = 2 * i;
    record_devices[i].right_input_channel = 2 * i + 1;
    play_devices[i].left_position = 2 * i;
    play_devices[i].right_position = 2 * i + 1;
  }
  record_device_count = 0;
  play_device_count = 0;
}

void close_mixers() {}

void assign_dsp_to_mixer(int, int) {}

void pair_audio_devices_one_to_one() {}

int parse_record_source_option(int device, const char* word) {
  if (device < 0 || device >= record_device_count || !word) return -1;
  return -1;
}

int record_channel_mask(int device) {
  if (device < 0 || device >= record_device_count) return 0;
  return record_devices[device].channel_mask;
}

void set_record_channel_mask(int device, int mask) {
  if (device < 0 || device >= audio_device_max || mask < 0 || mask > 3) return;
  record_devices[device].channel_mask = mask;
}

void update_record_channel_count(int device) {
  if (device < 0 || device >= audio_device_max) return;
  record_devices[device].channels = record_devices[device].channel_mask != 0 ? 2 : 1;
}

const char* record_source_name(int, int, int) { return no_source; }

void set_play_channel_mask(int, int) {}

const char* audio_device_label(int index, int kind) {
  static char label[32];
  if (kind < -1 || kind > 2) return label;
  if (index == -1) {
    label[0] = '\0';
    return label;
  }
  if (index < 0 || index >= audio_device_max) {
    label[0] = '\0';
    return label;
  }
  int number = index;
  if (kind == 0 || kind == 2) number = record_devices[index].device_number;
  else if (kind == 1) number = play_devices[index].device_number;
  if (number == 0) std::snprintf(label, sizeof label, "/dev/audio");
  else std::snprintf(label, sizeof label, "/dev/audio%d", number);
  return label;
}

int record_fragments_ready(int fd, int device) {
  if (fd < 0 || device < 0 || device >= record_device_count) return 0;
  audio_buf_info info{};
  if (::ioctl(fd, SNDCTL_DSP_GETISPACE, &info) < 0) return 0;
  int ready = info.fragments < 0 ? 1 : info.fragments;
  const int most = record_devices[device].fragment_count;
  return most > 0 && ready > most ? most : ready;
}

void poll_record_inputs() {}

int current_output() {
  for (int i = 0; i < play_device_count; ++i)
    if (play_devices[i].enabled) return i;
  if (jack_output.enabled && jack_available) return output_jack;
  if (stdout_stream.enabled) return output_stdout;
  return output_none;
}

int start_record_io() {
  stop_audio_io(0, 0, 0);
  // Standard input and JACK are the only live sources without devices; their
  // readers are not part of this build yet.
  return -1;
}

int start_play_io(int) {
  stop_audio_io(0, 0, 0);
  return -1;
}

void stop_audio_io(int, int rearm, int) {
  for (int i = 0; i < audio_device_max; ++i) {
    if (record_devices[i].input_id != no_input_id) XtRemoveInput(record_devices[i].input_id);
    record_devices[i].input_id = no_input_id;
    if (record_devices[i].fd >= 0) ::close(record_devices[i].fd);
    record_devices[i].fd = -1;
    if (play_devices[i].input_id != no_input_id) XtRemoveInput(play_devices[i].input_id);
    play_devices[i].input_id = no_input_id;
    if (play_devices[i].fd >= 0) ::close(play_devices[i].fd);
    play_devices[i].fd = -1;
  }
  if (stdin_stream.input_id != no_input_id) XtRemoveInput(stdin_stream.input_id);
  stdin_stream.input_id = no_input_id;
  if (stdout_stream.input_id != no_input_id) XtRemoveInput(stdout_stream.input_id);
  stdout_stream.input_id = no_input_id;
  jack_unwatch_pipe();
  if (rearm) stdout_stream.capture = stdout_stream.enabled;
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
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = spawn_command(argv.data(), -1, -1, -1);
  if (pid > 0) wait_child(pid);
  ::globfree(&found);
}

}  // namespace

void print_audio_device_report(int) {
  // The probe opens no device in this build, so the report is always the
  // one for a machine where nothing could be opened.
  print_separator();
  std::printf("Probing audio devices ...\n\n");
  std::printf("/dev counts mixers=%d audio=%d\n", 0, 0);
  std::printf("Can't open devices, check permissions and ownerships.\n");
  for (const char* pattern : {"/dev/audio*", "/dev/mixer*", "/dev/sound/*"}) {
    std::printf("\n");
    list_device_files(pattern);
  }
  std::printf("\n");
  std::fflush(stdout);
}
