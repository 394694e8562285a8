// Pacing markers: only the program's own marker message counts as one
// coming back; other client messages and other events leave the count.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include "views/spectrogram/history_blit.h"
#include "engine/sample_fetch.h"

namespace {

TEST(pacing_markers, only_the_programs_own_marker_is_counted) {
  const Atom ping = 4242;
  const Atom saved_atom = display_pacing.ping_atom;
  const int saved_flight = display_pacing.markers_in_flight;
  display_pacing.ping_atom = ping;
  auto message = [&](Atom type, int format, long cookie) {
    XEvent e{};
    e.type = ClientMessage;
    e.xclient.message_type = type;
    e.xclient.format = format;
    e.xclient.data.l[0] = cookie;
    return e;
  };
  const long own = static_cast<long>(getpid());
  struct row {
    XEvent event;
    int counted;
  } rows[] = {
      {message(ping, 32, own), 1},
      {message(ping + 1, 32, own), 0},   // another message type
      {message(ping, 32, own + 1), 0},   // another client's marker
      {message(ping, 8, own), 0},        // another format
  };
  for (const row& r : rows) {
    display_pacing.markers_in_flight = 1;
    EXPECT_EQ(pacing_message_arrived(&r.event), r.counted);
    EXPECT_EQ(display_pacing.markers_in_flight, 1 - r.counted);
  }
  XEvent key{};
  key.type = KeyPress;
  display_pacing.markers_in_flight = 1;
  EXPECT_EQ(pacing_message_arrived(&key), 0);
  EXPECT_EQ(pacing_message_arrived(nullptr), 0);
  EXPECT_EQ(display_pacing.markers_in_flight, 1);
  // None in flight: a late marker does not make the count negative.
  display_pacing.markers_in_flight = 0;
  EXPECT_EQ(pacing_message_arrived(&rows[0].event), 1);
  EXPECT_EQ(display_pacing.markers_in_flight, 0);
  display_pacing.ping_atom = saved_atom;
  display_pacing.markers_in_flight = saved_flight;
}

}  // namespace
