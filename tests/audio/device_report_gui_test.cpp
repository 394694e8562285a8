// The audio part of "-sysinfo" through the real program: without devices,
// and under the sound-device emulator with a busy device, a driver that
// knows three rates and a mixer with a channel above 24.
#include <gtest/gtest.h>

#include <string>

#include "support/oss_emulator.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

// An empty subclass of gui_test, so that the tests below run as TEST_F cases with the fixture's
// set-up and tear-down.
class device_report_gui_test : public gui_test {};

TEST_F(device_report_gui_test, without_devices_the_device_files_are_listed) {
  // No emulator environment is passed here, so the program finds no sound devices of its own.
  const auto r = run_kestrova({"-sysinfo"});
  ASSERT_TRUE(r.exited) << r.err;
  // The zero counts and the permissions hint are matched as one contiguous block, so their order
  // and the blank line between them count too.
  EXPECT_NE(r.out.find("Probing audio devices ...\n\n/dev counts mixers=0 audio=0\n"
                       "Can't open devices, check permissions and ownerships.\n"),
            std::string::npos)
      << r.out;
  // Each device-file pattern may be printed on either stream, so the search runs over standard
  // output and standard error joined.
  for (const char* pattern : {"/dev/audio*", "/dev/mixer*", "/dev/sound/*"})
    EXPECT_NE((r.out + r.err).find(pattern), std::string::npos) << pattern;
}

TEST_F(device_report_gui_test, every_device_and_mixer_has_its_block) {
  oss_emulator_config c;
  // Device 0 opens normally while device 1 reports busy; only three rates are offered, and bit 25
  // of the mask lies above the named channels and shows as "ch 25".
  c.dsps = "0";
  c.busy = "1";
  c.rates = "8000,11025,44100";
  c.devmask = (1 << 0) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 25);
  const auto r = run_kestrova({"-sysinfo"}, default_timeout, oss_emulator_env(c));
  ASSERT_TRUE(r.exited) << r.err;
  const std::string& o = r.out;
  // In the expected text the second rate line prints each rate the driver knows and a dot for
  // every other one.
  const char* expected[] = {
      "/dev/audio\n\nO_RDONLY\ncapabilities     : full duplex, triggering, \n",
      "num channels     : mono stereo \n",
      "sample rates     : 8000 11025 44100\n",
      "                 : . . 8000 11025 . . . . . 44100 . . . . . . \n",
      "O_WRONLY\n",
      "O_RDWR\n",
      "output buffer    :  ",
      "/dev/audio1\n\nCouldn't open for either read or write.\n"
      "The device may currently be in use by another program.\n",
      "/dev/mixer\n\noss version      = 3.9.3\ndevice type      = EMU, Emulated Codec\n"
      "primary control  = /dev/audio\n",
      "microphone   0x3232  ( ) mono\n",
      "ch 25        0x",
  };
  // Each fragment may sit anywhere in the output; a failure prints the fragment and the whole
  // report.
  for (const char* text : expected) EXPECT_NE(o.find(text), std::string::npos) << text << "\n---\n" << o;
  // Once any device opens, the permissions hint must not appear.
  EXPECT_EQ(o.find("Can't open devices"), std::string::npos);
}

}  // namespace
