// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "kestrova_config.h"

#include "audio/jack_client.h"


TEST(jack_client, available_only_in_the_jack_build) {
  jack_init();
#ifdef KESTROVA_JACK
  EXPECT_EQ(jack_available, 1);
#else
  EXPECT_EQ(jack_available, 0);
#endif
  // No client is ever opened at start-up; locking without one is a no-op
  // and closing is always safe.
  EXPECT_EQ(jack_has_client(), 0);
  jack_lock();
  jack_unlock();
  jack_schedule_connect();
  jack_unwatch_pipe();
  EXPECT_EQ(jack_close(), 0);
  EXPECT_EQ(jack_close(), 0);
}

TEST(jack_client, port_masks_and_scale) {
  struct row {
    int n, mask;
  } rows[] = {{0, 0}, {1, 1}, {2, 3}, {8, 255}, {30, 0x3fffffff}, {31, 0x7fffffff}, {99, 0x7fffffff}, {-1, 0}};
  for (const auto& r : rows) EXPECT_EQ(all_ports_mask(r.n), r.mask) << r.n;

  set_jack_scale(0.0f);
  EXPECT_EQ(jack_scale, 32767.0f);
  EXPECT_EQ(jack_scale_is_one, 0);
  set_jack_scale(1.0f);
  EXPECT_EQ(jack_scale_is_one, 1);
  EXPECT_EQ(jack_scale_inverse, 1.0f);
  set_jack_scale(2.0f);
  EXPECT_EQ(jack_scale_inverse, 0.5f);
  EXPECT_EQ(jack_scale_is_one, 0);
}
