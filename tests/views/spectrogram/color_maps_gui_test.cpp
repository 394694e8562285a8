// Colours of the maps on a real Xvfb: on a 24-bit TrueColor colormap the
// pixel and the colour read back are what the server's AllocColor answers,
// without asking it; a map's GCs are made in one checked run.
#include <gtest/gtest.h>

#include "support/testkit.h"

#include <X11/Xutil.h>

#include "core/display_handles.h"
#include "core/screen.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"

using namespace testkit;

namespace {

class color_alloc : public gui_test {};

TEST_F(color_alloc, true_color_pixels_match_the_server_without_a_request) {
  Display* d = x();
  ASSERT_NE(d, nullptr);
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  ASSERT_EQ(visual->c_class, TrueColor);
  // The program's own colormap on the visual, as start-up makes it, and the
  // screen's default one.
  const Colormap own = XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
  app_colormap = own;
  app_visual = visual;
  app_depth = 24;
  const unsigned short values[] = {0, 1, 127, 128, 255, 256, 257, 383, 384, 32767, 32768, 65279, 65280, 65534, 65535};
  for (Colormap cmap : {own, DefaultColormap(d, screen)}) {
    for (unsigned short r : values)
      for (unsigned short g : {values[0], values[4], values[9], values[14]}) {
        XColor ours{}, server{};
        ours.red = server.red = r;
        ours.green = server.green = g;
        ours.blue = server.blue = static_cast<unsigned short>(65535 - r);
        server.flags = DoRed | DoGreen | DoBlue;
        const unsigned long before = NextRequest(d);
        ASSERT_EQ(alloc_color(d, cmap, &ours), 1);
        EXPECT_EQ(NextRequest(d), before) << "no request for " << r;
        ASSERT_NE(XAllocColor(d, cmap, &server), 0);
        EXPECT_EQ(ours.pixel, server.pixel) << r << " " << g;
        EXPECT_EQ(ours.red, server.red) << r;
        EXPECT_EQ(ours.green, server.green) << g;
        EXPECT_EQ(ours.blue, server.blue) << r;
      }
  }
  XFreeColormap(d, own);
  app_colormap = 0;
  app_visual = nullptr;
}

TEST_F(color_alloc, a_run_of_gcs_is_checked_once_and_refused_whole) {
  Display* d = x();
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XGCValues v{};
  v.function = GXor;
  v.graphics_exposures = False;
  GC made[128] = {};
  const unsigned long before = NextRequest(d);
  ASSERT_TRUE(checked_create_gcs(d, root, GCFunction | GCGraphicsExposures, &v, made, 128));
  // 128 creations and a round trip on each side.
  EXPECT_LE(NextRequest(d) - before, 128u + 2u);
  for (GC gc : made) {
    ASSERT_NE(gc, nullptr);
    XGCValues back{};
    ASSERT_NE(XGetGCValues(d, gc, GCFunction, &back), 0);
    EXPECT_EQ(back.function, GXor);
    XFreeGC(d, gc);
  }
  // A drawable that is gone: nothing is handed out.
  const Pixmap gone = XCreatePixmap(d, root, 4, 4, static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  XFreePixmap(d, gone);
  XSync(d, False);
  EXPECT_FALSE(checked_create_gcs(d, gone, GCFunction, &v, made, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(made[i], nullptr);
}

}  // namespace
