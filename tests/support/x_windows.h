// Reading and driving X windows from tests: finding viewable windows by name
// or class, properties, geometry, the window tree, pixels, the window
// manager's close request, and pointer/key input through xdotool.
//
// All functions take the test's own Display connection (xvfb_server::
// connection()). X errors caused by windows vanishing under a query are
// caught by a tolerant handler and turn into empty results.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break gtest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/wait.h"

namespace testkit {

// Installs the tolerant X error handler (done by xvfb_server::connection()).
void install_tolerant_x_error_handler();
// Number of X errors caught so far, and the last error code.
int x_errors_caught();
int last_x_error_code();

struct window_query {
  std::string name;        // ECMAScript regex searched in WM_NAME; empty: any
  std::string class_name;  // regex searched in WM_CLASS class or instance; empty: any
  bool only_viewable = true;  // like xdotool --onlyvisible
};

// Every window under the root (depth first) that matches.
std::vector<Window> find_windows(Display* d, const window_query& query);
// The first match, waiting up to timeout; 0 when none appeared.
Window wait_for_window(Display* d, const window_query& query,
                       std::chrono::milliseconds timeout = default_timeout);
// Waits until the window is destroyed or no longer viewable.
bool wait_for_window_gone(Display* d, Window w,
                          std::chrono::milliseconds timeout = default_timeout);
bool window_exists(Display* d, Window w);
bool window_viewable(Display* d, Window w);

// ---- properties ----
std::optional<std::string> window_name(Display* d, Window w);  // WM_NAME
struct window_class_hint {
  std::string instance;  // res_name
  std::string class_name;  // res_class
};
std::optional<window_class_hint> window_class(Display* d, Window w);
std::optional<std::string> icon_name(Display* d, Window w);  // WM_ICON_NAME
// The title (WM_NAME), empty when there is none.
std::string title(Display* d, Window w);
// True when the title holds text.
bool title_has(Display* d, Window w, const std::string& text);
// The whole number written after key in the title (e.g. " timebase=" in
// "... timebase=16X"), 0 when key is absent.
int title_number(Display* d, Window w, const std::string& key);

struct property_value {
  Atom type = None;
  int format = 0;              // 8, 16 or 32
  std::vector<long> items;     // format 16/32 items (as Xlib returns them)
  std::string bytes;           // format 8 data
};
// Any property by name; nullopt when absent.
std::optional<property_value> get_property(Display* d, Window w, const std::string& name);
// Text of a STRING/UTF8_STRING/COMPOUND_TEXT property; list items joined by '\n'.
std::optional<std::string> get_text_property(Display* d, Window w, const std::string& name);
// Names of the atoms of an ATOM-list property (e.g. WM_PROTOCOLS).
std::vector<std::string> get_atom_list(Display* d, Window w, const std::string& name);
std::string atom_name(Display* d, Atom a);

// ---- geometry and tree ----
struct window_geometry {
  int x = 0, y = 0;           // of the top-left inside the border, relative to the root
  int width = 0, height = 0;
  int border = 0;
  int depth = 0;
  bool viewable = false;
};
std::optional<window_geometry> geometry(Display* d, Window w);
// The position a window announces of its own in WM_NORMAL_HINTS (program
// or user given), or nullopt.
std::optional<std::pair<int, int>> announced_position(Display* d, Window w);
// The window manager's frame around a client window: its ancestor that is
// a child of the root (w itself when unframed); 0 when w is gone.
Window frame_of(Display* d, Window w);

struct tree_node {
  Window id = 0;
  std::string name;  // WM_NAME or empty
  window_geometry geom;
  std::vector<tree_node> children;
};
// The tree under w (root when 0), like xwininfo -tree -root.
tree_node window_tree(Display* d, Window w = 0);
// Count of nodes in the tree (the node itself included).
int tree_size(const tree_node& node);

// ---- what a user can reach ----
// A rectangle in root coordinates.
struct screen_rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Why a user cannot reach the area (x, y, width, height) of window w, or an
// empty text when it is reachable: w is viewable, the area lies wholly inside
// w, inside every window it sits in up to the screen, and no window stacked
// above it on the way (a sibling of w or of an ancestor, or a child of w when
// `children_cover`, as for a gadget drawn in its parent's window) covers any
// of it. A negative width or height means the whole of w.
std::string unreachable_reason(Display* d, Window w, int x = 0, int y = 0, int width = -1, int height = -1,
                               bool children_cover = false);

// ---- window manager's close request ----
// True when WM_PROTOCOLS lists WM_DELETE_WINDOW.
bool supports_wm_delete(Display* d, Window w);
// Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a window manager does. False when
// the window does not exist.
bool send_wm_delete(Display* d, Window w);

// ---- pixels ----
struct rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};
std::string to_hex(rgb c);  // "rrggbb"

struct window_image {
  int width = 0, height = 0;
  std::vector<rgb> pixels;  // row-major
  rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Number of pixels equal to c.
  long count(rgb c) const;
};
// Lit: brighter than a dark background (sum of the channels above `above`).
inline bool lit(rgb c, int above = 60) { return c.r + c.g + c.b > above; }
// Lit pixels of row y in columns x_from..x_to-1, and of column x in rows
// y_from..y_to-1 (ends clipped to the image; a negative end means the edge).
int lit_in_row(const window_image& img, int y, int x_from = 0, int x_to = -1, int above = 60);
int lit_in_column(const window_image& img, int x, int y_from = 0, int y_to = -1, int above = 60);
// Number of pixels that differ between two pictures (of the same size).
long differing_pixels(const window_image& a, const window_image& b);
// With VIEWS_DUMP set, img is written to path as a PPM file, for a look
// after a failure; else nothing.
void dump_if_asked(const std::optional<window_image>& img, const std::string& path);
// The part of img at (x, y) of width by height (clipped to img).
window_image crop(const window_image& img, int x, int y, int width, int height);
// Windows of exactly width x height under node (node itself included).
std::vector<Window> windows_of_size(const tree_node& node, int width, int height);

// Reads the window's pixels (XGetImage; the colour map resolves PseudoColor).
// The window must be viewable. nullopt on failure.
std::optional<window_image> capture(Display* d, Window w);
// A picture that has stopped changing: what take gives once two takes with
// a round trip to the server between them agree (the second); nullopt when
// they still differ after the timeout.
std::optional<window_image> steady_picture(Display* d, const std::function<std::optional<window_image>()>& take,
                                           std::chrono::milliseconds timeout = default_timeout);
// The same for the whole window.
std::optional<window_image> steady_picture(Display* d, Window w,
                                           std::chrono::milliseconds timeout = default_timeout);
// One pixel, or nullopt.
std::optional<rgb> pixel(Display* d, Window w, int x, int y);
// Where text drawn as an image string in a core font (e.g. "7x13") stands in
// img, light on a black ground: the top-left corner of its ink box, searched
// with its top in rows top_from..top_to. Every pixel of the box must match
// (ink not black, the rest black). nullopt when not found or no such font.
std::optional<std::pair<int, int>> find_text(Display* d, const window_image& img, const std::string& font,
                                             const std::string& text, int top_from, int top_to);
// Text drawn by the test as an image string in font, white on black, on a
// pixmap width wide and the font's height tall: whether each pixel is ink,
// row-major. Empty when the server gives no picture back.
std::vector<bool> drawn_ink(Display* d, XFontStruct* font, const std::string& text, int width);
// The entries of a posted menu, top to bottom: bands of rows holding label
// text in columns 4 .. min(right, width - 4) - 1 (separators are too thin
// to count). Labels are black when sensitive, a mid grey when not.
struct menu_entry {
  int row = 0;  // the band's centre
  bool sensitive = false;
};
std::vector<menu_entry> menu_entries(Display* d, Window menu, int right = 60);
// Their rows only.
std::vector<int> menu_entry_rows(Display* d, Window menu, int right = 60);
// PNG capture through `import` (ImageMagick); false when it failed.
bool capture_png(const std::string& display, Window w, const std::string& path);

// ---- input through xdotool (synthetic events reach Motif) ----
// Runs xdotool with args on display; true when it exited 0.
bool xdotool(const std::string& display, const std::vector<std::string>& args);
// Moves the pointer into w at (x, y) (window-relative) and clicks button.
bool click(const std::string& display, Window w, int x, int y, int button = 1);
// Moves the pointer into w (focus is PointerRoot) and sends one key press
// and release as synthetic events (like xdotool key --window), e.g. "ctrl+q",
// "shift+F1", "comma", "Return". A key that closes the window still counts
// as sent.
bool key(const std::string& display, Window w, const std::string& keys);
// The same on an open connection (modifiers: ctrl, shift, alt/mod1, super/mod4).
bool send_keys(Display* d, Window w, const std::string& keys);
// Types text into w (xdotool type).
bool type_text(const std::string& display, Window w, const std::string& text);
// Window id as xdotool wants it.
std::string window_id_text(Window w);

// Flushes and syncs the connection (so queries see the server's latest state).
void sync(Display* d);

// Maps a window over the whole screen and takes it away again: every
// viewable window under it gets Expose events, as after a window manager
// moved something off it. False when the server refused the window.
bool expose_screen(Display* d);

// The first record row's calibrate button in the input devices window in:
// of the viewable windows placed at x 284 in the topmost row (mixer texts,
// the button, the rate text), the tallest, as the texts have no frame.
// Zero when there is none; height gets its height.
Window first_calibrate_button(Display* d, Window in, int* height);

}  // namespace testkit
