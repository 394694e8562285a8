// The average spectrum dialog built in this process with the real Motif
// widgets: its bank menu holds F1 to F12 as the banks' colour swatches with
// their key names, a separator and " ALL" with "F#"; the equalization
// dialog has no bank menu; both have window icons.
#include <gtest/gtest.h>

#include <Xm/LabelG.h>
#include <Xm/SeparatoG.h>
#include <Xm/Xm.h>

#include <memory>
#include <string>

#include "views/analysis/average_window.h"
#include "core/display_handles.h"
#include "views/spectrogram/color_maps.h"
#include "views/files/file_dialog_windows.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/screen.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

// The Motif toolkit and the program colours are set up once for the whole suite, and the X server
// is kept in server until the suite ends.
class spectrum_dialogs_gui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
    init_program_colors(screen_number);
    ASSERT_TRUE(program_colors.made);
  }
  static void TearDownTestSuite() { server.reset(); }

  // Reads an XmString resource as plain text, giving "" when the resource is unset; both the
  // unparsed text and the string fetched from the widget are freed before returning.
  static std::string text_of(Widget w, const char* resource) {
    XmString s = nullptr;
    XtVaGetValues(w, resource, &s, nullptr);
    if (s == nullptr) return "";
    char* t = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string r = t != nullptr ? t : "";
    XtFree(t);
    XmStringFree(s);
    return r;
  }
};

TEST_F(spectrum_dialogs_gui, bank_menu_shows_the_bank_swatches) {
  // The client data picks the dialog: with 1 the average spectrum dialog is built, and its entry
  // in file_dialogs is read next.
  open_spectrum_file_dialog(nullptr, reinterpret_cast<XtPointer>(1), nullptr);
  Widget dialog = file_dialogs[file_dialog_average].widget;
  ASSERT_NE(dialog, nullptr);
  Widget menu = XtNameToWidget(dialog, "*average_spectrum");
  ASSERT_NE(menu, nullptr);
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  // 14 children: the 12 bank entries F1 to F12, then the separator, then " ALL".
  ASSERT_EQ(count, 14u);
  for (int b = 0; b < 12; ++b) {
    SCOPED_TRACE(b);
    unsigned char type = 0;
    Pixmap pixmap = 0;
    // Each bank entry must be a pixmap label whose pixmap is that bank's own swatch in
    // average_bank_looks, with "F1" to "F12" as its accelerator text.
    XtVaGetValues(children[b], XmNlabelType, &type, XmNlabelPixmap, &pixmap, nullptr);
    EXPECT_EQ(type, XmPIXMAP);
    EXPECT_NE(pixmap, 0u);
    EXPECT_EQ(pixmap, average_bank_looks[b].swatch);
    EXPECT_EQ(text_of(children[b], XmNacceleratorText), "F" + std::to_string(b + 1));
  }
  // Two banks, two colours.
  XImage* first = XGetImage(the_display, average_bank_looks[0].swatch, 0, 0, 30, 15, AllPlanes, ZPixmap);
  XImage* second = XGetImage(the_display, average_bank_looks[1].swatch, 0, 0, 30, 15, AllPlanes, ZPixmap);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The centre pixel (15, 7) of each 30 by 15 swatch is compared, so two banks drawn in the same
  // colour would fail here.
  EXPECT_NE(XGetPixel(first, 15, 7), XGetPixel(second, 15, 7));
  XDestroyImage(first);
  XDestroyImage(second);
  EXPECT_TRUE(XmIsSeparatorGadget(children[12]));
  EXPECT_EQ(text_of(children[13], XmNlabelString), " ALL");
  EXPECT_EQ(text_of(children[13], XmNacceleratorText), "F#");

  // With client data 3 the equalization dialog is built; the search below must find no bank menu
  // anywhere under it.
  open_spectrum_file_dialog(nullptr, reinterpret_cast<XtPointer>(3), nullptr);
  Widget equalization = file_dialogs[file_dialog_equalization].widget;
  ASSERT_NE(equalization, nullptr);
  EXPECT_EQ(XtNameToWidget(equalization, "*average_spectrum"), nullptr);

  // Each dialog has a window icon.
  for (Widget d : {dialog, equalization}) {
    Pixmap icon = 0;
    // The icon is read from each dialog's parent shell, where the window manager's icon pixmap
    // resource is held.
    XtVaGetValues(XtParent(d), XmNiconPixmap, &icon, nullptr);
    EXPECT_NE(icon, 0u);
  }
}

}  // namespace
