/*
 * Gives tests an outside view of X windows: it walks the window tree from the root to find windows
 * by name and class patterns, reads their properties and geometry, and captures their contents as
 * rgb pictures. The picture readers here (steady_picture, crop, menu_entries, find_text) then work
 * on those copied pixels, not on the server. unreachable_reason climbs from a window to the root,
 * checking stacking and clipping the way the screen shows them to a user. Pointer moves, clicks
 * and typing go through xdotool runs, while key() synthesizes key events on a display of its own.
 * The only shared state is the pair of process-wide error counters, which fill once
 * install_tolerant_x_error_handler has run.
 */
#include "support/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <regex>

#include "support/process.h"

namespace testkit {

namespace {

// Shared by every display in the process, since XSetErrorHandler installs one handler for all of
// them; read through x_errors_caught and last_x_error_code.
std::atomic<int> errors_caught{0};
std::atomic<int> last_error{0};

// Returning 0 lets Xlib carry on, where its default handler would end the whole test process on
// the first error.
int tolerant_handler(Display*, XErrorEvent* e) {
  ++errors_caught;
  last_error = e->error_code;
  return 0;
}

// An empty pattern matches anything, and a pattern std::regex cannot compile matches nothing
// instead of throwing out of the search; regex_search finds the pattern anywhere, so "main"
// matches the title "main window 2".
bool matches(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return true;
  try {
    return std::regex_search(text, std::regex(pattern));
  } catch (const std::regex_error&) {
    return false;
  }
}

// Copies the children XQueryTree reports, bottom to top in stacking order, and frees Xlib's list;
// a failed query or a childless window gives an empty vector.
std::vector<Window> children_of(Display* d, Window w) {
  Window root_ret = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root_ret, &parent, &kids, &n) && kids) {
    out.assign(kids, kids + n);
  }
  if (kids) XFree(kids);
  return out;
}

// Depth-first walk below w that appends every descendant whose name and class match the query, an
// empty pattern being no constraint. With only_viewable set, unmapped windows and everything under
// them are skipped. A window whose attributes cannot be read, e.g. one destroyed during the walk,
// is neither kept nor descended into.
void search(Display* d, Window w, const window_query& q, std::vector<Window>& out) {
  for (Window c : children_of(d, w)) {
    XWindowAttributes a;
    bool have = XGetWindowAttributes(d, c, &a) != 0;
    if (have && (!q.only_viewable || a.map_state == IsViewable)) {
      bool ok = true;
      if (!q.name.empty()) {
        auto n = window_name(d, c);
        ok = n && matches(q.name, *n);
      }
      if (ok && !q.class_name.empty()) {
        auto k = window_class(d, c);
        // Either part of WM_CLASS, the class or the instance name, may satisfy the class pattern.
        ok = k && (matches(q.class_name, k->class_name) || matches(q.class_name, k->instance));
      }
      if (ok) out.push_back(c);
    }
    // Unviewable parents hide their children, so only descend where it matters.
    if (have && (!q.only_viewable || a.map_state == IsViewable)) search(d, c, q, out);
  }
}

}  // namespace

// The handler is process-wide and stays installed; the counters only ever grow, so callers compare
// them before and after the step they check.
void install_tolerant_x_error_handler() { XSetErrorHandler(tolerant_handler); }
int x_errors_caught() { return errors_caught; }
int last_x_error_code() { return last_error; }

void sync(Display* d) {
  if (d) XSync(d, False);
}

// Maps an override-redirect black window over the whole screen and destroys it again, so every
// window under it gets an expose and redraws. Override-redirect keeps a window manager from
// framing or placing it. The first XSync makes the server map the cover before the destroy is
// sent. False only for a null display or a cover that could not be created.
bool expose_screen(Display* d) {
  if (!d) return false;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, screen);
  const Window cover = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                                     static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  if (!cover) return false;
  XMapRaised(d, cover);
  XSync(d, False);
  XDestroyWindow(d, cover);
  XSync(d, False);
  return true;
}

// Syncs first so windows the program has just made are on the server before the tree is read;
// results come in walk order, each parent before its children.
std::vector<Window> find_windows(Display* d, const window_query& query) {
  std::vector<Window> out;
  if (!d) return out;
  XSync(d, False);
  search(d, DefaultRootWindow(d), query, out);
  return out;
}

// Polls every 20 ms and keeps the first match of the first successful walk; 0 when nothing matched
// before the timeout.
Window wait_for_window(Display* d, const window_query& query, std::chrono::milliseconds timeout) {
  Window found = 0;
  wait_until(
      [&] {
        auto all = find_windows(d, query);
        if (!all.empty()) found = all.front();
        return found != 0;
      },
      timeout, 20ms);
  return found;
}

// The sync lets requests already queued, such as a destroy, take effect before the attributes are
// asked for; for a gone window XGetWindowAttributes fails.
bool window_exists(Display* d, Window w) {
  XWindowAttributes a;
  XSync(d, False);
  return XGetWindowAttributes(d, w, &a) != 0;
}

// IsViewable means mapped with every ancestor mapped too, not merely mapped itself.
bool window_viewable(Display* d, Window w) {
  XWindowAttributes a;
  XSync(d, False);
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

// A destroyed window counts as gone as well, since a window whose attributes cannot be read is not
// viewable.
bool wait_for_window_gone(Display* d, Window w, std::chrono::milliseconds timeout) {
  return wait_until([&] { return !window_viewable(d, w); }, timeout, 20ms);
}

// WM_NAME as 8-bit text; nullopt when the property is absent or of another format.
std::optional<std::string> window_name(Display* d, Window w) {
  return get_text_property(d, w, "WM_NAME");
}

std::optional<std::string> icon_name(Display* d, Window w) {
  return get_text_property(d, w, "WM_ICON_NAME");
}

// Empty when the window has no name, so title_has then only finds the empty text.
std::string title(Display* d, Window w) { return window_name(d, w).value_or(""); }

bool title_has(Display* d, Window w, const std::string& text) {
  return title(d, w).find(text) != std::string::npos;
}

// The integer right after the first occurrence of key, e.g. key "rows " in "view rows 12" gives
// 12; 0 when key is absent, and atoi also gives 0 when no digits follow it.
int title_number(Display* d, Window w, const std::string& key) {
  const std::string t = title(d, w);
  const size_t at = t.find(key);
  return at == std::string::npos ? 0 : std::atoi(t.c_str() + at + key.size());
}

// Copies both WM_CLASS strings, empty for a missing one, before freeing Xlib's copies.
std::optional<window_class_hint> window_class(Display* d, Window w) {
  XClassHint hint{nullptr, nullptr};
  if (!XGetClassHint(d, w, &hint)) return std::nullopt;
  window_class_hint out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

// None has no name, so it maps to an empty string without a round trip to the server.
std::string atom_name(Display* d, Atom a) {
  if (a == None) return {};
  char* n = XGetAtomName(d, a);
  std::string out = n ? n : "";
  if (n) XFree(n);
  return out;
}

// Only looks the atom up (only_if_exists True): a name no client has interned cannot name a
// property anywhere, and no atom gets created as a side effect. Reads up to 1 << 24 units of 32
// bits, the length unit XGetWindowProperty counts in, and gives nullopt when the property is
// absent, which Xlib reports as type None.
std::optional<property_value> get_property(Display* d, Window w, const std::string& name) {
  Atom prop = XInternAtom(d, name.c_str(), True);
  if (prop == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1L << 24, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  if (type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  property_value v;
  v.type = type;
  v.format = format;
  // count is in items of the format, not in bytes: format 8 goes to bytes, formats 16 and 32 go to
  // items, and other formats leave both empty.
  if (data) {
    if (format == 8) {
      v.bytes.assign(reinterpret_cast<char*>(data), count);
    } else if (format == 16) {
      auto* p = reinterpret_cast<short*>(data);
      v.items.assign(p, p + count);
    } else if (format == 32) {
      auto* p = reinterpret_cast<long*>(data);  // Xlib hands 32-bit items as longs
      v.items.assign(p, p + count);
    }
    XFree(data);
  }
  return v;
}

// A NUL-separated list reads one entry a line, e.g. "name\0Class\0" becomes "name\nClass".
std::optional<std::string> get_text_property(Display* d, Window w, const std::string& name) {
  auto v = get_property(d, w, name);
  if (!v || v->format != 8) return std::nullopt;
  std::string s = v->bytes;
  // Lists are separated by NULs; the last one may end with a NUL too.
  if (!s.empty() && s.back() == '\0') s.pop_back();
  for (char& c : s)
    if (c == '\0') c = '\n';
  return s;
}

// Names of every atom in a format-32 property such as WM_PROTOCOLS; empty when the property is
// absent or has another format.
std::vector<std::string> get_atom_list(Display* d, Window w, const std::string& name) {
  std::vector<std::string> out;
  auto v = get_property(d, w, name);
  if (!v || v->format != 32) return out;
  for (long a : v->items) out.push_back(atom_name(d, static_cast<Atom>(a)));
  return out;
}

// Climbs parents to the window just under the root: with a reparenting window manager that is the
// frame around w, without one it is w itself; 0 when a query fails.
Window frame_of(Display* d, Window w) {
  for (;;) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// The position the client put in WM_NORMAL_HINTS, given only when PPosition or USPosition is set,
// since otherwise the x and y fields carry nothing.
std::optional<std::pair<int, int>> announced_position(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, &hints, &supplied)) return std::nullopt;
  if (!(hints.flags & (PPosition | USPosition))) return std::nullopt;
  return std::pair{hints.x, hints.y};
}

// x and y are the window's inside corner in root coordinates, translated through every ancestor,
// so they and the width and height leave the border out.
std::optional<window_geometry> geometry(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  window_geometry g;
  Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, a.root, 0, 0, &rx, &ry, &child);
  g.x = rx;
  g.y = ry;
  g.width = a.width;
  g.height = a.height;
  g.border = a.border_width;
  g.depth = a.depth;
  g.viewable = a.map_state == IsViewable;
  return g;
}

namespace {

// Edges are half-open: a at x 0 width 10 and b at x 10 touch but do not overlap.
bool overlaps(const screen_rect& a, const screen_rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
bool contains(const screen_rect& outer, const screen_rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}
// The window's area in root coordinates, its border included when asked.
std::optional<screen_rect> root_rect(Display* d, Window w, bool with_border) {
  // The border grows the box on each side: a 100x50 window at 10,20 with border 1 gives 9,19
  // 102x52.
  const auto g = geometry(d, w);
  if (!g) return std::nullopt;
  const int b = with_border ? g->border : 0;
  return screen_rect{g->x - b, g->y - b, g->width + 2 * b, g->height + 2 * b};
}
// e.g. "0x40000a at 10,20 100x50"; 96 characters hold any window id and four ints.
std::string describe(Window w, const screen_rect& r) {
  char t[96];
  std::snprintf(t, sizeof t, "0x%lx at %d,%d %dx%d", static_cast<unsigned long>(w), r.x, r.y, r.width, r.height);
  return t;
}

}  // namespace

// Empty when a user could reach the area of w at x,y of width by height (the whole window when
// either size is negative), else the first obstacle found. In order it checks that w is viewable,
// that the area lies inside w, optionally that no viewable child of w overlaps it, and then, at
// each level up to the root, that no viewable sibling stacked above overlaps it and that the
// parent does not clip it.
std::string unreachable_reason(Display* d, Window w, int x, int y, int width, int height, bool children_cover) {
  if (!window_viewable(d, w)) return "window not viewable";
  const auto whole = root_rect(d, w, false);
  if (!whole) return "window gone";
  // Offsets are from w's inside corner, e.g. x 5 in a window at root x 100 gives root x 105.
  const screen_rect area = width < 0 || height < 0 ? *whole
                                                     : screen_rect{whole->x + x, whole->y + y, width, height};
  const std::string what = "area " + describe(w, area);
  if (!contains(*whole, area)) return what + " outside its window " + describe(w, *whole);
  // For gadgets, which draw in their parent's window, where any child window on top hides them.
  if (children_cover) {
    for (Window c : children_of(d, w)) {
      const auto r = root_rect(d, c, true);
      if (r && window_viewable(d, c) && overlaps(*r, area)) return what + " covered by child " + describe(c, *r);
    }
  }
  // Climbs one parent at a time from w until the root, checking the siblings and the clipping at
  // each level.
  for (Window cur = w;;) {
    Window root_ret = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, cur, &root_ret, &parent, &kids, &n)) return "window gone";
    if (kids) XFree(kids);
    if (parent == 0) break;  // cur is the root: the screen
    const std::vector<Window> siblings = children_of(d, parent);
    // Children are listed bottom to top: everything after cur is above it.
    const auto at = std::find(siblings.begin(), siblings.end(), cur);
    // When cur is not among its parent's children, iteration starts at the end and nothing counts
    // as above it.
    for (auto it = at == siblings.end() ? at : at + 1; it != siblings.end(); ++it) {
      const auto r = root_rect(d, *it, true);
      if (r && window_viewable(d, *it) && overlaps(*r, area)) return what + " covered by " + describe(*it, *r);
    }
    const auto p = root_rect(d, parent, false);
    if (!p) return "window gone";
    // An ancestor clips its descendants, so an area past its edge cannot be seen.
    if (!contains(*p, area)) return what + " outside " + describe(parent, *p);
    cur = parent;
  }
  return {};
}

// Snapshot of the whole tree under w (the root for 0), with each name and geometry read once; a
// window gone mid-walk keeps an empty name and a default geometry.
tree_node window_tree(Display* d, Window w) {
  tree_node node;
  node.id = w ? w : DefaultRootWindow(d);
  if (auto n = window_name(d, node.id)) node.name = *n;
  if (auto g = geometry(d, node.id)) node.geom = *g;
  for (Window c : children_of(d, node.id)) node.children.push_back(window_tree(d, c));
  return node;
}

// Counts the node itself and every descendant.
int tree_size(const tree_node& node) {
  int n = 1;
  for (const auto& c : node.children) n += tree_size(c);
  return n;
}

// Whether the client announced WM_DELETE_WINDOW among its WM_PROTOCOLS.
bool supports_wm_delete(Display* d, Window w) {
  for (const auto& a : get_atom_list(d, w, "WM_PROTOCOLS"))
    if (a == "WM_DELETE_WINDOW") return true;
  return false;
}

// Sends the ClientMessage a window manager sends when the user closes a window: type WM_PROTOCOLS,
// first datum the WM_DELETE_WINDOW atom. An empty event mask delivers it to the client that
// created the window. True when the send request was accepted, which does not say whether the
// program reacted.
bool send_wm_delete(Display* d, Window w) {
  if (!window_exists(d, w)) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  Status s = XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  return s != 0;
}

// Six lowercase hex digits, e.g. {255, 128, 0} gives "ff8000"; the 8-byte buffer holds them and
// the terminator.
std::string to_hex(rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Counts the pixels exactly equal to c, across the whole picture.
long window_image::count(rgb c) const {
  long n = 0;
  for (const auto& p : pixels) n += p == c;
  return n;
}

namespace {

// Scales a masked channel value to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Finds the mask's lowest set bit, shifts the field down and scales it to 0..255, rounding to
  // nearest: mask 0xf800 with field 16 gives (16 * 255 + 15) / 31 = 132. With a zero mask the
  // shift loop would never end, hence the early 0.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

// Reads the whole window as rgb, and only while it is viewable, since XGetImage fails on an
// unviewable window. TrueColor and DirectColor pixels are split by the visual's masks; other
// visuals look each pixel up in a colormap table queried once for all entries.
std::optional<window_image> capture(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  XSync(d, False);
  if (!img) return std::nullopt;
  window_image out;
  out.width = a.width;
  out.height = a.height;
  out.pixels.resize(static_cast<size_t>(a.width) * a.height);
  const int cls = a.visual->c_class;
  const bool direct = cls == TrueColor || cls == DirectColor;
  std::vector<XColor> table;
  if (!direct) {
    int entries = a.visual->map_entries;
    table.resize(entries);
    for (int i = 0; i < entries; ++i) table[i].pixel = i;
    // A window without its own colormap uses the screen's default one.
    Colormap cmap = a.colormap != None ? a.colormap : DefaultColormap(d, DefaultScreen(d));
    XQueryColors(d, cmap, table.data(), entries);
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      rgb c;
      if (direct) {
        c = {channel(p, a.visual->red_mask), channel(p, a.visual->green_mask), channel(p, a.visual->blue_mask)};
      } else if (p < table.size()) {
        c = {static_cast<uint8_t>(table[p].red >> 8), static_cast<uint8_t>(table[p].green >> 8),
             static_cast<uint8_t>(table[p].blue >> 8)};
      }
      out.pixels[static_cast<size_t>(y) * a.width + x] = c;
    }
  }
  XDestroyImage(img);
  return out;
}

// Takes two pictures with a sync between them and accepts when they match pixel for pixel, so a
// picture still being drawn is not read half done; retries until the timeout. Gives the second
// picture, or nullopt when no two pictures agreed or take kept failing.
std::optional<window_image> steady_picture(Display* d, const std::function<std::optional<window_image>()>& take,
                                           std::chrono::milliseconds timeout) {
  std::optional<window_image> first, second;
  const bool steady = wait_until(
      [&] {
        first = take();
        sync(d);
        second = take();
        return first && second && first->pixels == second->pixels;
      },
      timeout);
  return steady ? second : std::nullopt;
}

std::optional<window_image> steady_picture(Display* d, Window w, std::chrono::milliseconds timeout) {
  return steady_picture(d, [&] { return capture(d, w); }, timeout);
}

// Lit pixels in row y from x_from up to x_to exclusive; a negative or too large x_to means the
// right edge, a negative x_from starts at 0, and a row outside the picture counts 0.
int lit_in_row(const window_image& img, int y, int x_from, int x_to, int above) {
  if (y < 0 || y >= img.height) return 0;
  if (x_to < 0 || x_to > img.width) x_to = img.width;
  int n = 0;
  for (int x = std::max(x_from, 0); x < x_to; ++x) n += lit(img.at(x, y), above);
  return n;
}

// As lit_in_row, but down column x from y_from up to y_to exclusive, with the same edge rules.
int lit_in_column(const window_image& img, int x, int y_from, int y_to, int above) {
  if (x < 0 || x >= img.width) return 0;
  if (y_to < 0 || y_to > img.height) y_to = img.height;
  int n = 0;
  for (int y = std::max(y_from, 0); y < y_to; ++y) n += lit(img.at(x, y), above);
  return n;
}

// Compares position by position over the shorter pixel list only, so pictures of different sizes
// compare the common part of their row-major lists, not aligned areas.
long differing_pixels(const window_image& a, const window_image& b) {
  long n = 0;
  for (size_t k = 0; k < a.pixels.size() && k < b.pixels.size(); ++k) n += a.pixels[k] == b.pixels[k] ? 0 : 1;
  return n;
}

// Clamps the box to the picture: x -5 width 20 on a 10-wide picture gives columns 0 to 9, width
// 10; a box wholly outside gives an empty picture.
window_image crop(const window_image& img, int x, int y, int width, int height) {
  const int x0 = std::clamp(x, 0, img.width), y0 = std::clamp(y, 0, img.height);
  const int x1 = std::clamp(x + width, x0, img.width), y1 = std::clamp(y + height, y0, img.height);
  window_image part;
  part.width = x1 - x0;
  part.height = y1 - y0;
  part.pixels.reserve(static_cast<size_t>(part.width) * part.height);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) part.pixels.push_back(img.at(xx, yy));
  return part;
}

// Every window in the tree whose inside size is exactly width by height, depth first with parents
// before children.
std::vector<Window> windows_of_size(const tree_node& node, int width, int height) {
  std::vector<Window> out;
  if (node.geom.width == width && node.geom.height == height) out.push_back(node.id);
  for (const tree_node& c : node.children) {
    auto more = windows_of_size(c, width, height);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Splits a menu picture into bands of rows holding text, meaning pure black or an equal-channel
// mid grey (61..149) between x 4 and the smaller of right and width - 4. A band of at least 4 rows
// gives an entry at its middle row, e.g. rows 10..17 give row 13, marked black when any of its
// rows had pure black. y runs one past the last row so a band reaching the bottom is closed too.
std::vector<menu_entry> menu_entries(Display* d, Window menu, int right) {
  std::vector<menu_entry> entries;
  auto img = capture(d, menu);
  if (!img) return entries;
  int start = -1;
  bool black = false;
  for (int y = 0; y <= img->height; ++y) {
    bool text = false, dark = false;
    for (int xx = 4; y < img->height && xx < right && xx < img->width - 4; ++xx) {
      const rgb p = img->at(xx, y);
      if (p == rgb{0, 0, 0}) dark = true;
      if (p == rgb{0, 0, 0} || (p.r == p.g && p.g == p.b && p.r > 60 && p.r < 150)) text = true;
    }
    if (text && start < 0) {
      start = y;
      black = false;
    }
    if (text) black = black || dark;
    if (!text && start >= 0) {
      if (y - start >= 4) entries.push_back({(start + y - 1) / 2, black});
      start = -1;
    }
  }
  return entries;
}

// Only the middle rows of menu_entries, top to bottom.
std::vector<int> menu_entry_rows(Display* d, Window menu, int right) {
  std::vector<int> rows;
  for (const menu_entry& e : menu_entries(d, menu, right)) rows.push_back(e.row);
  return rows;
}

// Captures the whole window to read one pixel; nullopt when the window is unviewable or x,y lies
// outside it.
std::optional<rgb> pixel(Display* d, Window w, int x, int y) {
  auto img = capture(d, w);
  if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height) return std::nullopt;
  return img->at(x, y);
}

// Decimal window id, the form xdotool and import accept.
std::string window_id_text(Window w) { return std::to_string(static_cast<unsigned long>(w)); }

// Runs ImageMagick's import with DISPLAY set; true only when it exited normally with status 0.
bool capture_png(const std::string& display, Window w, const std::string& path) {
  process_options o;
  o.env.put("DISPLAY", display);
  auto r = run_process({"import", "-window", window_id_text(w), path}, o);
  return r.exited && r.exit_code == 0;
}

// Runs xdotool with DISPLAY set to display; false unless it exited normally with status 0.
bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_options o;
  o.env.put("DISPLAY", display);
  auto r = run_process(argv, o);
  return r.exited && r.exit_code == 0;
}

// One xdotool run moves the pointer to x,y relative to w and then clicks the button, so the click
// lands where the pointer was put.
bool click(const std::string& display, Window w, int x, int y, int button) {
  return xdotool(display, {"mousemove", "--window", window_id_text(w), std::to_string(x), std::to_string(y),
                           "click", std::to_string(button)});
}

// Synthesizes a press and a release of one key with modifiers on w. "ctrl+shift+a" gives
// ControlMask and ShiftMask with a; "ctrl++" gives control with plus. False for an unknown
// modifier, or a key with no keysym or keycode.
bool send_keys(Display* d, Window w, const std::string& keys) {
  if (!d || !window_exists(d, w)) return false;
  // "ctrl+shift+a": every part but the last is a modifier.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = keys.find('+', start);
    // A trailing "+" alone (e.g. "ctrl++") names the plus key.
    if (plus == start && plus + 1 == keys.size()) plus = std::string::npos;
    // For "ctrl++" the first pass takes "ctrl", and the second, starting at the last "+", takes
    // that "+" itself.
    parts.push_back(keys.substr(start, plus == std::string::npos ? plus : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  unsigned int state = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    if (m == "ctrl" || m == "control") state |= ControlMask;
    else if (m == "shift") state |= ShiftMask;
    else if (m == "alt" || m == "mod1" || m == "meta") state |= Mod1Mask;
    else if (m == "super" || m == "mod4") state |= Mod4Mask;
    else return false;
  }
  // A lone "+" part goes by the keysym name "plus"; other parts are keysym names such as "Return"
  // or "a".
  KeySym sym = XStringToKeysym(parts.back() == "+" ? "plus" : parts.back().c_str());
  if (sym == NoSymbol) return false;
  KeyCode code = XKeysymToKeycode(d, sym);
  if (!code) return false;
  // Keys on the shifted level need the shift modifier.
  if (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym) state |= ShiftMask;
  XEvent e{};
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.subwindow = None;
  e.xkey.time = CurrentTime;
  e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
  e.xkey.state = state;
  e.xkey.keycode = code;
  e.xkey.same_screen = True;
  e.type = KeyPress;
  // With propagate True the event can pass up to ancestors that select key events when w does not.
  bool ok = XSendEvent(d, w, True, KeyPressMask, &e) != 0;
  e.type = KeyRelease;
  // The press may end the program: a vanished window is not a failure here.
  XSendEvent(d, w, True, KeyReleaseMask, &e);
  // The sync puts both events on the server before returning, so any error from them reaches the
  // handler now.
  XSync(d, False);
  return ok;
}

// Moves the pointer into w first, then sends from a display of its own. The tolerant handler goes
// in before that display opens, so the window vanishing on the key press does not end the test
// process.
bool key(const std::string& display, Window w, const std::string& keys) {
  if (!xdotool(display, {"mousemove", "--window", window_id_text(w), "5", "5"})) return false;
  install_tolerant_x_error_handler();
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool ok = send_keys(d, w, keys);
  XCloseDisplay(d);
  return ok;
}

// Moves the pointer into w, then lets xdotool type the text at it; the typing is skipped when the
// move fails, and false comes back when either run fails.
bool type_text(const std::string& display, Window w, const std::string& text) {
  return xdotool(display, {"mousemove", "--window", window_id_text(w), "5", "5"}) &&
         xdotool(display, {"type", "--window", window_id_text(w), text});
}


// Draws text white on black into a scratch pixmap of the given width and the font's full height,
// baseline at the ascent, and reads it back as row-major ink flags. Empty when the image cannot be
// read back. The GC and pixmap are freed before returning.
std::vector<bool> drawn_ink(Display* d, XFontStruct* font, const std::string& text, int width) {
  const int height = font->ascent + font->descent;
  const int screen = DefaultScreen(d);
  Pixmap p = XCreatePixmap(d, RootWindow(d, screen), static_cast<unsigned>(width), static_cast<unsigned>(height),
                           static_cast<unsigned>(DefaultDepth(d, screen)));
  XGCValues v;
  v.foreground = WhitePixel(d, screen);
  v.background = BlackPixel(d, screen);
  v.font = font->fid;
  GC gc = XCreateGC(d, p, GCForeground | GCBackground | GCFont, &v);
  // An image string fills its background as well, so every pixel of the box outside the strokes
  // reads as background.
  XDrawImageString(d, p, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
  XImage* img = XGetImage(d, p, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<bool> ink;
  if (img != nullptr) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ink.push_back(XGetPixel(img, x, y) != v.background);
    XDestroyImage(img);
  }
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  return ink;
}

// The first top-left corner, scanning tops from top_from to top_to and each top from the left,
// where the box of the text drawn in font matches img: non-black exactly where the font's strokes
// are and black everywhere else, i.e. light text on black. nullopt when the font does not load or
// nothing matches.
std::optional<std::pair<int, int>> find_text(Display* d, const window_image& img, const std::string& font,
                                             const std::string& text, int top_from, int top_to) {
  XFontStruct* f = XLoadQueryFont(d, font.c_str());
  if (f == nullptr) return std::nullopt;
  const int w = XTextWidth(f, text.c_str(), static_cast<int>(text.size()));
  const int h = f->ascent + f->descent;
  std::vector<bool> ink = drawn_ink(d, f, text, w);
  // With no picture of the text back the box searched for is empty.
  if (ink.empty()) ink.assign(static_cast<size_t>(w) * h, false);
  // The font is freed only after its width, height and ink have been read.
  XFreeFont(d, f);
  const rgb black{0, 0, 0};
  for (int top = std::max(top_from, 0); top <= top_to && top + h <= img.height; ++top)
    for (int left = 0; left + w <= img.width; ++left) {
      bool match = true;
      for (int y = 0; y < h && match; ++y)
        for (int x = 0; x < w && match; ++x)
          match = (img.at(left + x, top + y) != black) == ink[static_cast<size_t>(y) * w + x];
      if (match) return std::make_pair(left, top);
    }
  return std::nullopt;
}

// Searches below `in` for the parent windows that have a viewable child at x 284, keeping the one
// whose origin sits highest in in's coordinates. It returns that parent's tallest viewable child
// at x 284 and writes the child's height to height. Both are 0 when no such row exists.
Window first_calibrate_button(Display* d, Window in, int* height) {
  Window row = 0;
  int row_y = -1;
  std::function<void(Window)> find_row = [&](Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.x == 284 && a.map_state == IsViewable) {
        int ax = 0, ay = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, in, 0, 0, &ax, &ay, &child);
        // Only a strictly higher origin replaces the row, so among rows at the same height the
        // first found in the walk stays.
        if (row_y < 0 || ay < row_y) row = w, row_y = ay;
      }
      find_row(children[i]);
    }
    if (children) XFree(children);
  };
  find_row(in);
  Window button = 0;
  int button_height = 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (row != 0 && XQueryTree(d, row, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      // The tallest candidate wins; equal heights keep the earlier one in stacking order.
      if (XGetWindowAttributes(d, children[i], &a) && a.x == 284 && a.map_state == IsViewable &&
          (button == 0 || a.height > button_height))
        button = children[i], button_height = a.height;
    }
    if (children) XFree(children);
  }
  if (height) *height = button_height;
  return button;
}

// Writes the picture as a binary PPM (P6) only when VIEWS_DUMP is set in the environment; a file
// that cannot be opened is skipped without a word.
void dump_if_asked(const std::optional<window_image>& img, const std::string& path) {
  if (!img || std::getenv("VIEWS_DUMP") == nullptr) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6 %d %d 255\n", img->width, img->height);
  for (const rgb& p : img->pixels) std::fwrite(&p, 1, 3, f);
  std::fclose(f);
}

}  // namespace testkit
