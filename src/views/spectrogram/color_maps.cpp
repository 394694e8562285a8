/*
 * Owns the program's X colour resources. These are the colour maps, each with a GC and colour per
 * entry plus a text GC, an erase GC and three swatch pixmaps; the fixed program GCs; and colours
 * made later for averages, stipples and the picker. Channel ramps are computed from per-component
 * gain and exponent tables, while palette maps come from palette_map_table. init_program_colors
 * must run first: it fills color_maps_target (display, colormap, drawable, depth), which every
 * other function draws on and free_color_maps clears. On 8-bit visuals, maps that no enabled input
 * mapping or open picker uses are released again. Palette edits are collected as flags and applied
 * together by a 30 ms timer.
 */
#include "views/spectrogram/color_maps.h"

#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

#include "core/display_handles.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_aperture_window.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/palettes.h"
#include "analysis/average.h"
#include "views/common/window_links.h"
#include "engine/input_mapping.h"
#include "core/screen.h"
#include "core/debug.h"

color_map color_maps[color_map_max];
// Incremented whenever a map or program GC is freed, recoloured or assigned to a channel batch.
unsigned color_map_generation = 0;
// Starts with only the channel ramps counted.
int color_map_count = channel_ramp_count;
int palette_maps_in_use = 0;
int color_picker_shown = 0;
program_color_set program_colors;
color_target color_maps_target;
later_color_set later_colors;
palette_update_state palette_updates;
// These hooks stay nullptr until set elsewhere, and apply_color_updates checks each one before
// calling it.
void (*palette_plot_redraw)(int n) = nullptr;
void (*palette_ramp_redraw)(int n) = nullptr;
void (*color_maps_changed_hook)(int diagram, int spectrogram) = nullptr;

// One row per map, one value per component (red, green, blue): the value reached at step 127, in
// X's 0..65535 range.
float color_map_gains[color_map_max][3] = {
    {65535, 0, 0},         {0, 65535, 0},         {0, 0, 65535},         {47000, 0, 65535},
    {0, 65535, 45000},     {65535, 65535, 0},     {65535, 0, 65535},     {0, 65535, 65535},
    {65535, 65535, 65535}, {65535, 65535, 65535}, {65535, 43520, 65535}, {46848, 32640, 63872},
};
// Exponent per component: value(i) = gain * (i / 127)^exponent. An exponent of 0 gives a flat
// component at its gain. A negative one falls toward the gain as i rises and clamps at 65535 where
// it would exceed it. Map 0's red at step 64 is about 65535 * 0.5076, roughly 33,300.
float color_map_exponents[color_map_max][3] = {
    {0.99f, 0, 0},         {0, 0.99f, 0},         {0, 0, 0.99f},          {0.99f, 0, 0.99f},
    {0, 0.99f, 0.99f},     {0.99f, 0.99f, 0},     {0.99f, 0, 0.99f},      {0, 0.99f, 0.99f},
    {0.99f, 0.99f, 0.99f}, {0, 0, 0},             {0.8f, 0, -0.4f},       {0.75f, 0.96f, 0.42f},
};

namespace {

// The built-in map per role, restored by validate_default_colors when a stored choice is out of
// range.
constexpr int builtin_default_colors[default_color_roles] = {4, 1, 3, 0, 1, 2};
// Roles: 0 for a single map, 1 and 2 for a pair's members, and 3..5 for the triple's three
// members.
constexpr int role_single = 0, role_pair_first = 1, role_pair_second = 2, role_triple = 3;

// An unset depth of 0 also counts as 8-bit.
bool eight_bit() { return color_maps_target.depth <= 8; }

// The value is rounded to the nearest integer. Zero and negative values give 0, and infinity
// clamps to 65535.
uint16_t clamp_component(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v > 65535.0f) return 65535;
  return static_cast<uint16_t>(std::nearbyintf(v));
}

// Among five sample steps, the one whose R+G+B sum is largest wins, with the earlier step winning
// ties. Its entry index, 127 - step, is returned, so a brightest step of 119 gives entry 8. That
// entry's colour becomes the map's text colour.
int palette_text_entry(const uint16_t table[3][color_map_entries]) {
  constexpr int steps[5] = {9, 25, 64, 103, 119};
  int best = steps[0];
  long best_sum = -1;
  for (int s : steps) {
    long sum = static_cast<long>(table[0][s]) + table[1][s] + table[2][s];
    if (sum > best_sum) {
      best_sum = sum;
      best = s;
    }
  }
  return 127 - best;
}

// The generation rises only if a GC was actually held. The handle is cleared even when there is no
// display.
void free_gc(Display* d, GC& gc) {
  if (gc != nullptr && d != nullptr) XFreeGC(d, gc);
  if (gc != nullptr) ++color_map_generation;
  gc = nullptr;
}

// Colour cells go back to the colormap only on 8-bit visuals. The record's pixel is zeroed in
// every case.
void free_pixel(Display* d, Colormap cmap, XColor& c) {
  if (c.pixel != 0 && d != nullptr && eight_bit()) XFreeColors(d, cmap, &c.pixel, 1, 0);
  c.pixel = 0;
}

// Palette maps count as used whenever the picker is shown. Any map counts as used when an enabled
// input mapping names it as its colour key.
bool map_in_use(int map) {
  if (map >= channel_ramp_count && color_picker_shown) return true;
  for (int i = 0; i < input_mapping_count && i < input_mapping_max; ++i)
    if (input_mappings[i].enabled && input_mappings[i].color_key == map) return true;
  return false;
}

}  // namespace

// Deeper visuals OR channel points, so overlapping channels combine their pixel bits. On 8-bit
// visuals the points are copied.
int channel_gc_function() { return eight_bit() ? GXcopy : GXor; }

// Fills steps [first, end) of all three components. first is raised to 0 and end lowered to
// color_map_entries. An unknown map leaves the table untouched.
void build_channel_ramp(int m, int first, int end, uint16_t table[3][color_map_entries]) {
  if (m < 0 || m >= color_map_max) return;
  if (first < 0) first = 0;
  if (end > color_map_entries) end = color_map_entries;
  for (int c = 0; c < 3; ++c) {
    const float g = color_map_gains[m][c];
    const float p = color_map_exponents[m][c];
    const float scale = g / std::pow(127.0f, p);
    for (int i = first; i < end; ++i)
      table[c][i] = clamp_component(std::pow(static_cast<float>(i), p) * scale);
  }
}

// Each component is the average of the two. All three flags are set so the result can go straight
// to an allocation.
void mix_colors(XColor* result, const XColor& a, const XColor& b) {
  result->red = static_cast<unsigned short>((a.red + b.red) / 2);
  result->green = static_cast<unsigned short>((a.green + b.green) / 2);
  result->blue = static_cast<unsigned short>((a.blue + b.blue) / 2);
  result->flags = DoRed | DoGreen | DoBlue;
}

// Says whether n maps can be shown together. Zero or one map is always valid. A pair is sorted in
// place first, so the caller's array may change. It is valid if its two maps are distinct
// primaries 0..2 or one of the listed pairs, so {3, 1} becomes {1, 3} and passes. A triple must
// hold three distinct values from 0..2. Any other n is invalid.
int valid_color_combination(int n, int* maps) {
  if (n == 0 || n == 1) return 1;
  if (n == 2) {
    if (maps[0] > maps[1]) {
      int t = maps[0];
      maps[0] = maps[1];
      maps[1] = t;
    }
    const int a = maps[0], b = maps[1];
    if (a == b) return 0;
    if (a >= 0 && b <= 2) return 1;
    constexpr int pairs[5][2] = {{1, 3}, {0, 4}, {2, 5}, {1, 6}, {0, 7}};
    for (const auto& p : pairs)
      if (a == p[0] && b == p[1]) return 1;
    return 0;
  }
  if (n == 3) {
    for (int i = 0; i < 3; ++i)
      if (maps[i] < 0 || maps[i] > 2) return 0;
    return maps[0] != maps[1] && maps[0] != maps[2] && maps[1] != maps[2];
  }
  return 0;
}

namespace {

// Role index into default_colors for member of a group, or -1.
int role_of(int member, int n, int a) {
  // A lone map takes the single role. A pair's first member takes role_pair_first only when a is 2
  // and the single role otherwise, and its second member takes role_pair_second. A triple's
  // members take roles 3, 4 and 5.
  if ((n == 0 || n == 1) && member == 0) return role_single;
  if (n == 2 && member == 0) return a == 2 ? role_pair_first : role_single;
  if (n == 2 && member == 1) return role_pair_second;
  if (n == 3 && member >= 0 && member <= 2) return role_triple + member;
  return -1;
}

}  // namespace

// A member/group combination with no role prints a message and gives map 0.
int return_default_color(int member, int n, int a) {
  int role = role_of(member, n, a);
  if (role < 0) {
    std::fprintf(stderr, "return_default_color(%d,%d,%d) bad case fall thru\n", member, n, a);
    return 0;
  }
  return colors.default_colors[role];
}

// remaining counts the members still to set, so member = n - remaining. With n = 3, remaining 3
// sets role 3 and remaining 1 sets role 5. Combinations without a role are ignored.
void set_default_color(int map, int n, int a, int remaining) {
  if (n < 0 || n > 3) return;
  int member = n - remaining;
  int role = role_of(member, n, a);
  if (role >= 0) colors.default_colors[role] = map;
}

// Any role whose map lies outside 0..color_map_count-1 gets its built-in default back. Valid
// choices are kept.
void validate_default_colors() {
  for (int r = 0; r < default_color_roles; ++r) {
    int v = colors.default_colors[r];
    if (v < 0 || v >= color_map_count) colors.default_colors[r] = builtin_default_colors[r];
  }
}

// i = 0 gives 127, i = 15 about 63, and i = 29 about 3.
int swatch_entry(int i) {
  // The step accumulates in single precision, as the ramp is drawn.
  float e = 127.0f;
  for (int k = 0; k < i; ++k) e -= 4.266667f;
  return static_cast<int>(std::nearbyintf(e));
}

// ---- X resources ----

void create_gc(Display* display, GC* where, int function, unsigned long fg, unsigned long bg) {
  *where = nullptr;
  // The slot was cleared above, so every early return leaves nullptr. The drawable is set by
  // init_program_colors.
  if (display == nullptr || color_maps_target.drawable == 0) return;
  XGCValues v;
  v.function = function;
  v.graphics_exposures = False;
  v.foreground = fg;
  v.background = bg;
  // A failed creation returns nullptr and is reported with the GC function code.
  GC gc = checked_create_gc(display, color_maps_target.drawable,
                            GCFunction | GCGraphicsExposures | GCForeground | GCBackground, &v);
  if (gc == nullptr) {
    std::fprintf(stderr, "XCreateGC BadAlloc f=%d\n", function);
    return;
  }
  *where = gc;
}

namespace {

// On a colormap of a 24-bit TrueColor visual with 8 bits per
// component the server's answer to AllocColor is fixed: each component
// keeps its top 8 bits, read back as that byte times 257. Computing it here
// saves a round trip per colour, hundreds while the maps are built.
bool resolve_true_color(Display* display, Colormap colormap, XColor* record) {
  const int screen = DefaultScreen(display);
  const Visual* v = nullptr;
  if (colormap != 0 && colormap == app_colormap && app_visual != nullptr && app_depth == 24)
    v = app_visual;
  else if (colormap == DefaultColormap(display, screen) && DefaultDepth(display, screen) == 24)
    v = DefaultVisual(display, screen);
  // Anything else, including a 24-bit visual with other masks, falls through to a real
  // XAllocColor.
  if (v == nullptr || v->c_class != TrueColor || v->bits_per_rgb != 8 || v->red_mask != 0xff0000 ||
      v->green_mask != 0xff00 || v->blue_mask != 0xff)
    return false;
  // For example, red 0xd7d7 keeps 0xd7, which gives pixel bits 0xd70000 and reads back as 0xd7 *
  // 257 = 0xd7d7.
  const unsigned r = record->red >> 8, g = record->green >> 8, b = record->blue >> 8;
  record->pixel = r << 16 | g << 8 | b;
  record->red = static_cast<unsigned short>(r * 257);
  record->green = static_cast<unsigned short>(g * 257);
  record->blue = static_cast<unsigned short>(b * 257);
  return true;
}

}  // namespace

// On failure the pixel is set to 0 and 0 is returned, so alloc_rgb_pixel then yields pixel 0.
int alloc_color(Display* display, Colormap colormap, XColor* record) {
  record->flags = DoRed | DoGreen | DoBlue;
  if (display != nullptr && resolve_true_color(display, colormap, record)) return 1;
  int r = display != nullptr ? XAllocColor(display, colormap, record) : 0;
  if (r == 0) {
    std::fprintf(stderr, "XAllocColor failure (%x,%x,%x)\n", record->red, record->green,
                 record->blue);
    record->pixel = 0;
  }
  return r;
}

unsigned long alloc_rgb_pixel(Display* display, Colormap colormap, int red, int green, int blue) {
  XColor c{};
  c.red = static_cast<unsigned short>(red);
  c.green = static_cast<unsigned short>(green);
  c.blue = static_cast<unsigned short>(blue);
  alloc_color(display, colormap, &c);
  return c.pixel;
}

// A GC with only its function and exposures set is made first and then coloured by set_gc_color.
// If the GC cannot be made, *where stays nullptr and no colour is allocated.
void alloc_color_gc(Display* display, Colormap colormap, GC* where, int red, int green, int blue,
                    int function, XColor* record, int free_previous) {
  *where = nullptr;
  if (display == nullptr || color_maps_target.drawable == 0) return;
  XGCValues v;
  v.function = function;
  v.graphics_exposures = False;
  GC gc = checked_create_gc(display, color_maps_target.drawable, GCFunction | GCGraphicsExposures, &v);
  if (gc == nullptr) {
    std::fprintf(stderr, "XCreateGC BadAlloc (%x,%x,%x) f=%d\n", red, green, blue, function);
    return;
  }
  *where = gc;
  set_gc_color(display, colormap, gc, red, green, blue, record, free_previous);
}

// With free_previous, the record's old cell is released (8-bit only) before the new one is
// allocated. The foreground changes only if the allocation succeeds. The background is always
// plot_background, which init_program_colors sets before its first coloured GC.
void set_gc_color(Display* display, Colormap colormap, GC gc, int red, int green, int blue, XColor* record,
                  int free_previous) {
  if (free_previous) free_pixel(display, colormap, *record);
  ++color_map_generation;
  record->red = static_cast<unsigned short>(red);
  record->green = static_cast<unsigned short>(green);
  record->blue = static_cast<unsigned short>(blue);
  if (alloc_color(display, colormap, record) != 0) XSetForeground(display, gc, record->pixel);
  XSetBackground(display, gc, program_colors.plot_background);
}

// Reads back the GC's foreground pixel and asks the server for its RGB, filling the record.
void query_gc_color(Display* display, Colormap colormap, GC gc, XColor* record) {
  if (display == nullptr || gc == nullptr) return;
  XGCValues v;
  XGetGCValues(display, gc, GCForeground, &v);
  record->pixel = v.foreground;
  XQueryColor(display, colormap, record);
}

// Returns nullptr if the GC could not be made.
GC alloc_mixed_color_gc(Display* display, Colormap colormap, const XColor& a, const XColor& b) {
  XColor mix{};
  mix_colors(&mix, a, b);
  GC gc = nullptr;
  alloc_color_gc(display, colormap, &gc, mix.red, mix.green, mix.blue, GXcopy, &mix, 0);
  return gc;
}

namespace {

// The map's step table: channel ramp, or the palette's result (its source
// read or computed again only when asked).
void map_table(int map, int rebuild, uint16_t table[3][color_map_entries]) {
  // Maps below channel_ramp_count are computed here. Palette maps are numbered from 0 after them.
  if (map < channel_ramp_count)
    build_channel_ramp(map, 0, color_map_entries, table);
  else
    palette_map_table(map - channel_ramp_count, rebuild, table);
}

}  // namespace

// Builds the GCs for steps [first, end) of a map. Table step s is stored at entry 127 - s, so
// entry 0 holds the step-127 colour.
void build_color_entries(Display* display, Colormap colormap, int map, int rebuild,
                         int free_previous, int first, int end) {
  if (map < 0 || map >= color_map_max) return;
  uint16_t table[3][color_map_entries];
  map_table(map, rebuild, table);
  color_map& cm = color_maps[map];
  const int function = channel_gc_function();
  // The map's GCs made in one checked run; one by one if that fails.
  GC made[color_map_entries] = {};
  // end is clipped here; first is not.
  const int last = end < color_map_entries ? end : color_map_entries;
  XGCValues v;
  v.function = function;
  v.graphics_exposures = False;
  // A batch is tried only for more than one GC and a non-negative first. If checked_create_gcs
  // fails, every GC is made on its own below.
  const bool batch = display != nullptr && first >= 0 && last - first > 1 &&
                     checked_create_gcs(display, color_maps_target.drawable, GCFunction | GCGraphicsExposures, &v,
                                        made, last - first);
  for (int step = first; step < last; ++step) {
    const int e = 127 - step;
    // Each old GC is freed before it is replaced, which also bumps the generation.
    free_gc(display, cm.gcs[e]);
    if (batch) {
      cm.gcs[e] = made[step - first];
      set_gc_color(display, colormap, cm.gcs[e], table[0][step], table[1][step], table[2][step], &cm.colors[e],
                   free_previous);
    } else {
      alloc_color_gc(display, colormap, &cm.gcs[e], table[0][step], table[1][step], table[2][step], function,
                     &cm.colors[e], free_previous);
    }
  }
  // Palette maps take their text entry from the fresh table. Channel ramps get a fixed one in
  // alloc_color_map.
  if (map >= channel_ramp_count) cm.text_entry = palette_text_entry(table);
}

// An already built map (text_gc set) is left alone unless reallocate is set. With reallocate,
// every GC is freed and old cells are released while rebuilding. Otherwise an existing entry 0, as
// init_color_maps makes on 8-bit visuals, is kept and only steps 0..126 are built.
void alloc_color_map(Display* display, Colormap colormap, int map, int rebuild, int reallocate) {
  if (map < 0 || map >= color_map_max) return;
  color_map& cm = color_maps[map];
  int end = color_map_entries;
  if (reallocate) {
    for (GC& gc : cm.gcs) free_gc(display, gc);
    free_gc(display, cm.text_gc);
    free_gc(display, cm.erase_gc);
  } else {
    if (cm.text_gc != nullptr) return;
    if (cm.gcs[0] != nullptr) end = color_map_entries - 1;  // step 127 is kept
  }
  build_color_entries(display, colormap, map, rebuild, reallocate, 0, end);
  if (map < channel_ramp_count) cm.text_entry = channel_text_entry;
  // text_entry_gc aliases an entry of gcs. text_gc draws in that entry's pixel on the plot
  // background.
  cm.text_entry_gc = cm.gcs[cm.text_entry];
  const unsigned long pixel = cm.colors[cm.text_entry].pixel;
  const unsigned long bg = program_colors.plot_background;
  create_gc(display, &cm.text_gc, GXcopy, pixel, bg);
  // On 8-bit visuals, erasing paints the background. Elsewhere GXandInverted clears the text
  // pixel's bits from the destination, which undoes an OR-ed draw.
  if (eight_bit())
    create_gc(display, &cm.erase_gc, GXcopy, bg, bg);
  else
    create_gc(display, &cm.erase_gc, GXandInverted, pixel, bg);
}

void draw_color_swatches(int map, int ramp) {
  Display* d = color_maps_target.display;
  if (d == nullptr || map < 0 || map >= color_map_max) return;
  color_map& cm = color_maps[map];
  GC bg = program_colors.background_gc;
  if (bg == nullptr) return;
  // Clears both 30x30 swatches; a swatch that was never made is skipped.
  for (int s = 0; s < 2; ++s)
    if (cm.swatches[s] != 0) XFillRectangle(d, cm.swatches[s], bg, 0, 0, 30, 30);
  // Swatch 0 gets 30 vertical lines and swatch 1 30 horizontal ones, with colours taken from
  // swatch_entry, from 127 down to about 3.
  if (ramp) {
    for (int i = 0; i < 30; ++i) {
      GC gc = cm.gcs[swatch_entry(i)];
      if (gc == nullptr) continue;
      if (cm.swatches[0] != 0) XDrawLine(d, cm.swatches[0], gc, i, 0, i, 30);
      if (cm.swatches[1] != 0) XDrawLine(d, cm.swatches[1], gc, 0, i, 30, i);
    }
  }
  if (cm.swatches[2] == 0) return;
  XFillRectangle(d, cm.swatches[2], bg, 0, 0, 30, 15);
  // The 30x15 swatch gets entry 0's colour on 8-bit visuals. Otherwise it copies the top half of
  // swatch 0.
  if (eight_bit()) {
    if (cm.gcs[0] != nullptr) XFillRectangle(d, cm.swatches[2], cm.gcs[0], 0, 0, 30, 15);
  } else if (cm.swatches[0] != 0) {
    XCopyArea(d, cm.swatches[0], cm.swatches[2], bg, 0, 0, 30, 15, 0, 0);
  }
}

// Makes any missing swatch pixmaps for each counted map. Deeper visuals build and draw each map
// fully. On 8-bit visuals only entry 0 is made when missing, and the ramp lines are drawn only if
// the map is already built; refresh_color_maps builds the rest for maps in use.
void init_color_maps() {
  Display* d = color_maps_target.display;
  Colormap cmap = color_maps_target.colormap;
  if (d == nullptr) return;
  const unsigned depth = static_cast<unsigned>(color_maps_target.depth);
  for (int m = 0; m < color_map_count && m < color_map_max; ++m) {
    color_map& cm = color_maps[m];
    const int sizes[3][2] = {{30, 30}, {30, 30}, {30, 15}};
    for (int s = 0; s < 3; ++s)
      if (cm.swatches[s] == 0)
        cm.swatches[s] = checked_create_pixmap(d, color_maps_target.drawable, sizes[s][0],
                                               sizes[s][1], depth);
    if (!eight_bit()) {
      alloc_color_map(d, cmap, m, 1, 0);
      draw_color_swatches(m, 1);
    } else {
      if (cm.gcs[0] == nullptr)
        build_color_entries(d, cmap, m, 1, 0, color_map_entries - 1, color_map_entries);
      draw_color_swatches(m, cm.text_gc != nullptr);
    }
  }
}

void refresh_color_maps() {
  Display* d = color_maps_target.display;
  Colormap cmap = color_maps_target.colormap;
  if (d == nullptr) return;
  // On 8-bit visuals, every built map beyond color_map_count or not in use first gives back its
  // cells.
  if (eight_bit()) {
    for (int m = 0; m < color_map_max; ++m) {
      color_map& cm = color_maps[m];
      if (cm.text_gc == nullptr || (m < color_map_count && map_in_use(m))) continue;
      // The loop stops at entry 1, so entry 0 survives as the map's single colour.
      for (int e = color_map_entries - 1; e >= 1; --e) {
        free_gc(d, cm.gcs[e]);
        free_pixel(d, cmap, cm.colors[e]);
      }
      free_gc(d, cm.text_gc);
      free_gc(d, cm.erase_gc);
      cm.text_entry_gc = nullptr;
    }
  }
  // Then every map in use that is not yet built is built, at any depth.
  for (int m = 0; m < color_map_count && m < color_map_max; ++m) {
    if (!map_in_use(m) || color_maps[m].text_gc != nullptr) continue;
    alloc_color_map(d, cmap, m, 1, 0);
    // On 8-bit visuals the swatches are redrawn only when the input-mapping shell exists.
    if (eight_bit() && shell_table[shell_input_mapping] != nullptr) draw_color_swatches(m, 1);
  }
}

void assign_channel_color_map(int map, int mapping) {
  if (map < 0 || map >= color_map_max || mapping < 0 || mapping >= input_mapping_max) return;
  // The batch points at the map's own GC array, so later rebuilds, which replace the entries in
  // place, are seen through it.
  point_batches[mapping].gc_table = color_maps[map].gcs;
  ++color_map_generation;
}

void set_text_color_map(int map) {
  // A map out of range or not built falls back to the default text GC, with -1 as the map.
  if (map >= 0 && map < color_map_max && color_maps[map].text_gc != nullptr) {
    program_colors.color_text_map = map;
    program_colors.color_text_gc = color_maps[map].text_gc;
  } else {
    program_colors.color_text_map = -1;
    program_colors.color_text_gc = program_colors.default_text_gc;
  }
}

// Text takes the colour key of the first enabled mapping with a valid key. With none, it takes the
// default.
void apply_mapping_color_maps() {
  refresh_color_maps();
  int first = -1;
  for (int i = 0; i < input_mapping_count && i < input_mapping_max; ++i) {
    if (!input_mappings[i].enabled) continue;
    int key = input_mappings[i].color_key;
    if (key < 0 || key >= color_map_count) continue;
    assign_channel_color_map(key, i);
    if (first < 0) first = key;
  }
  set_text_color_map(first);
}

void init_program_colors(int screen) {
  Display* d = the_display;
  if (d == nullptr) return;
  if (program_colors.made) {  // allocated once; later calls only reassign
    assign_mapping_colors();
    return;
  }
  color_target& t = color_maps_target;
  t.display = d;
  // The application's colormap and depth take precedence over the screen defaults. The root window
  // is the drawable for creating GCs.
  t.colormap = app_colormap != 0 ? app_colormap : DefaultColormap(d, screen);
  t.drawable = RootWindow(d, screen);
  t.depth = app_depth > 0 ? app_depth : DefaultDepth(d, screen);
  // GCs serve drawables of the chosen visual's depth, which need not be the
  // root's (a 32-bit visual on a 16-bit screen): made on a pixmap of it.
  if (t.depth != DefaultDepth(d, screen)) {
    const Pixmap gc_drawable = checked_create_pixmap(d, t.drawable, 1, 1, static_cast<unsigned>(t.depth));
    // If that pixmap cannot be made, the root stays the drawable.
    if (gc_drawable) t.drawable = gc_drawable;
  }
  load_palette_settings();  // the palette maps' start choices
  program_color_set& p = program_colors;
  const Colormap cmap = t.colormap;

  Pixel top_bg = 0, top_fg = 0;
  bool have_top = top_window != nullptr;
  if (have_top) XtVaGetValues(top_window, XmNbackground, &top_bg, XmNforeground, &top_fg, nullptr);
  else {
    top_bg = alloc_rgb_pixel(d, cmap, 0xd7d7, 0xd7d7, 0xd7d7);
    top_fg = alloc_rgb_pixel(d, cmap, 0, 0, 0);
  }

  XColor black{};
  // A zeroed XColor is black, so the plot background is black.
  alloc_color(d, cmap, &black);
  p.plot_background = black.pixel;
  create_gc(d, &p.background_gc, GXcopy, p.plot_background, p.plot_background);
  XColor white{};
  alloc_color_gc(d, cmap, &p.white_gc, 65535, 65535, 65535, GXcopy, &white, 0);
  // Primaries use the channel function, so they combine the way channel points do.
  const int primary_function = channel_gc_function();
  const int rgb[3][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}};
  for (int i = 0; i < 3; ++i)
    alloc_color_gc(d, cmap, &p.primary_gcs[i], rgb[i][0], rgb[i][1], rgb[i][2], primary_function,
                   &p.primaries[i], 0);
  create_gc(d, &p.foreground_gc, GXcopy, top_bg, p.plot_background);
  create_gc(d, &p.default_text_gc, GXcopy, p.primaries[1].pixel, p.plot_background);

  Pixel fg = top_fg, top_shadow = top_bg, bottom_shadow = top_fg, select = top_bg;
  // XmGetColors derives the shadows and the select colour from the background. With no top widget
  // they stay copies of the foreground and background.
  if (have_top) XmGetColors(ScreenOfDisplay(d, screen), cmap, top_bg, &fg, &top_shadow, &bottom_shadow, &select);
  create_gc(d, &p.ui_background_gc, GXcopy, top_bg, top_fg);
  create_gc(d, &p.ui_foreground_gc, GXcopy, top_fg, top_bg);
  create_gc(d, &p.ui_top_shadow_gc, GXcopy, top_shadow, top_bg);
  create_gc(d, &p.ui_bottom_shadow_gc, GXcopy, bottom_shadow, top_bg);
  create_gc(d, &p.ui_select_gc, GXcopy, select, top_bg);
  create_gc(d, &p.ui_label_gc, GXcopy, top_fg, top_bg);
  if (p.ui_foreground_gc != nullptr) {
    // The 5x7 font is loaded at most once per process and kept in a static. If it is missing, the
    // GC keeps its default font.
    static XFontStruct* small_font = nullptr;
    if (small_font == nullptr) small_font = XLoadQueryFont(d, "5x7");
    if (small_font != nullptr) XSetFont(d, p.ui_foreground_gc, small_font->fid);
  }
  XColor orange{}, grey{};
  alloc_color_gc(d, cmap, &p.orange_gc, 53052, 33287, 24965, primary_function, &orange, 0);
  alloc_color_gc(d, cmap, &p.grey_gc, 20480, 20480, 20480, GXcopy, &grey, 0);
  create_gc(d, &p.xor_white_gc, GXxor, WhitePixel(d, screen), p.plot_background);
  XColor band{}, full{};
  alloc_color_gc(d, cmap, &p.xor_band_gc, 32768, 32768, 32768, GXxor, &band, 0);
  alloc_color_gc(d, cmap, &p.xor_full_gc, 65535, 65535, 65535, GXxor, &full, 0);
  // The top-level colours are read back from the server so their RGB values can be mixed below.
  query_gc_color(d, cmap, p.ui_foreground_gc, &p.top_foreground);
  query_gc_color(d, cmap, p.ui_background_gc, &p.top_background);
  query_gc_color(d, cmap, p.ui_select_gc, &p.select_color);
  // The select tint is half select colour and half background. The pale colour mixes that again
  // with the background, giving a quarter select and three quarters background.
  mix_colors(&p.select_tint_color, p.select_color, p.top_background);
  alloc_color(d, cmap, &p.select_tint_color);
  if (eight_bit()) {
    // On 8-bit visuals the dim and tint XOR GCs alias xor_full_gc. free_color_maps unlinks them
    // before freeing.
    p.xor_dim_gc = p.xor_full_gc;
    p.xor_tint_gc = p.xor_full_gc;
    p.select_pale_color = p.select_tint_color;
  } else {
    XColor dim{}, tint{};
    alloc_color_gc(d, cmap, &p.xor_dim_gc, 24576, 24576, 24576, GXxor, &dim, 0);
    alloc_color_gc(d, cmap, &p.xor_tint_gc, 43690, 48059, 52428, GXxor, &tint, 0);
    mix_colors(&p.select_pale_color, p.select_tint_color, p.top_background);
    alloc_color(d, cmap, &p.select_pale_color);
  }
  p.default_swatch = checked_create_pixmap(d, t.drawable, 30, 15, static_cast<unsigned>(t.depth));
  // The default swatch shows the top-level background colour through foreground_gc.
  if (p.default_swatch != 0 && p.foreground_gc != nullptr)
    XFillRectangle(d, p.default_swatch, p.foreground_gc, 0, 0, 30, 15);
  // made is set last. Every later call only reassigns the mapping colours.
  p.made = 1;
  assign_mapping_colors();
}

// Made once. Only the first min(average_bank_count, 12) banks get colours from the table.
void init_average_bank_colors() {
  Display* d = color_maps_target.display;
  if (d == nullptr || later_colors.banks_made) return;
  constexpr int bank_rgb[12][3] = {
      {63454, 0, 12482},     {16643, 61374, 0},     {46810, 0, 65535},     {65535, 42649, 0},
      {0, 20804, 65535},     {65535, 0, 52011},     {12482, 61374, 61374}, {61374, 35368, 61374},
      {65535, 32247, 31207}, {63454, 63454, 0},     {0, 60333, 42649},     {32247, 31207, 65535}};
  const Colormap cmap = color_maps_target.colormap;
  // Copied, not OR-ed: where curves cross or meet the grid each keeps its
  // bank's colour, the later bank (F12 last) on top.
  for (int b = 0; b < average_bank_count && b < 12; ++b) {
    alloc_color_gc(d, cmap, &window_links.average_bank_gc(b), bank_rgb[b][0], bank_rgb[b][1], bank_rgb[b][2],
                   GXcopy, &later_colors.bank_colors[b], 0);
    // A bank's swatch pixmap is created only once and refilled here.
    if (window_links.average_bank_swatch(b) == 0)
      window_links.average_bank_swatch(b) = checked_create_pixmap(d, color_maps_target.drawable, 30, 15,
                                                      static_cast<unsigned>(color_maps_target.depth));
    if (window_links.average_bank_swatch(b) != 0 && program_colors.background_gc != nullptr) {
      XFillRectangle(d, window_links.average_bank_swatch(b), program_colors.background_gc, 0, 0, 30, 15);
      if (window_links.average_bank_gc(b) != nullptr)
        XFillRectangle(d, window_links.average_bank_swatch(b), window_links.average_bank_gc(b), 0, 0, 30, 15);
    }
  }
  // The grid GC aliases grey_gc instead of having its own.
  window_links.average_grid_gc() = program_colors.grey_gc;
  later_colors.banks_made = 1;
}

void init_highlight_gc() {
  Display* d = color_maps_target.display;
  // Made once. The XOR highlight is skipped if it already exists.
  if (d == nullptr || window_links.waveform_highlight_gc() != nullptr) return;
  XColor c{};
  alloc_color_gc(d, color_maps_target.colormap, &window_links.waveform_highlight_gc(), 53248, 32768, 24576,
                 GXxor, &c, 0);
}

void init_stipple_gcs() {
  Display* d = color_maps_target.display;
  if (d == nullptr || later_colors.stipples_made) return;
  const Colormap cmap = color_maps_target.colormap;
  program_color_set& p = program_colors;
  later_colors.mixed_fg_gc = alloc_mixed_color_gc(d, cmap, p.top_foreground, p.top_background);
  later_colors.mixed_select_gc = alloc_mixed_color_gc(d, cmap, p.select_color, p.top_background);
  // 16 x 16 checkerboard: rows alternate 1010... and 0101...
  later_colors.stipple = checked_create_pixmap(d, color_maps_target.drawable, 16, 16, 1);
  if (later_colors.stipple != 0) {
    XGCValues v;
    v.foreground = 1;
    v.background = 0;
    v.graphics_exposures = False;
    GC bits_gc = checked_create_gc(d, later_colors.stipple,
                                   GCForeground | GCBackground | GCGraphicsExposures, &v);
    if (bits_gc != nullptr) {
      // The new pixmap's contents are undefined, so it is cleared to 0 before the set bits are
      // drawn.
      XSetForeground(d, bits_gc, 0);
      XFillRectangle(d, later_colors.stipple, bits_gc, 0, 0, 16, 16);
      XSetForeground(d, bits_gc, 1);
      for (int y = 0; y < 16; ++y)
        for (int x = y % 2; x < 16; x += 2) XDrawPoint(d, later_colors.stipple, bits_gc, x, y);
      XFreeGC(d, bits_gc);
    }
  }
  // With FillStippled, set stipple bits are drawn in the plot background and clear bits leave the
  // destination unchanged.
  create_gc(d, &later_colors.stipple_gc, GXcopy, p.plot_background,
            WhitePixel(d, DefaultScreen(d)));
  if (later_colors.stipple_gc != nullptr && later_colors.stipple != 0) {
    XSetStipple(d, later_colors.stipple_gc, later_colors.stipple);
    XSetFillStyle(d, later_colors.stipple_gc, FillStippled);
  }
  // If the single-role map has no text entry GC yet, it borrows primary 1's GC.
  const int single = colors.default_colors[0];
  if (single >= 0 && single < color_map_max && color_maps[single].text_entry_gc == nullptr)
    color_maps[single].text_entry_gc = p.primary_gcs[1];
  later_colors.stipples_made = 1;
}

void init_picker_colors() {
  Display* d = color_maps_target.display;
  if (d == nullptr) return;
  const Colormap cmap = color_maps_target.colormap;
  // Up to three palette maps in use are built on every call. The shade pixels below are made only
  // once.
  for (int n = 0; n < palette_maps_in_use && n < 3; ++n)
    alloc_color_map(d, cmap, channel_ramp_count + n, 1, 0);
  if (later_colors.picker_made) return;
  for (int p = 0; p < 3; ++p) {
    // For primary p, dark and light set only component p, to 31207 and 57213. The slots are dark,
    // light and pure. On 8-bit visuals they are the bottom-shadow pixel, pure and pure.
    int dark[3] = {0, 0, 0}, light[3] = {0, 0, 0};
    dark[p] = 31207;
    light[p] = 57213;
    unsigned long pure = program_colors.primaries[p].pixel;
    if (eight_bit()) {
      XColor bottom{};
      query_gc_color(d, cmap, program_colors.ui_bottom_shadow_gc, &bottom);
      later_colors.primary_shade_pixels[p][0] = bottom.pixel;
      later_colors.primary_shade_pixels[p][1] = pure;
    } else {
      later_colors.primary_shade_pixels[p][0] = alloc_rgb_pixel(d, cmap, dark[0], dark[1], dark[2]);
      later_colors.primary_shade_pixels[p][1] = alloc_rgb_pixel(d, cmap, light[0], light[1], light[2]);
    }
    later_colors.primary_shade_pixels[p][2] = pure;
  }
  later_colors.picker_made = 1;
}

namespace {

void color_update_timer_cb(XtPointer, XtIntervalId*) { apply_color_updates(); }

}  // namespace

// n outside 0..2 is ignored. Requests within the 30 ms merge into one apply, because timer_pending
// blocks new timers until apply_color_updates clears it.
void request_color_update(int n, palette_change c) {
  if (n < 0 || n >= 3) return;
  palette_update_state& u = palette_updates;
  // Flags are only raised here; the timer clears them.
  u.recolor[n] |= c.recolor ? 1 : 0;
  u.rebuild[n] |= c.rebuild ? 1 : 0;
  u.plot[n] |= c.plot ? 1 : 0;
  u.ramp[n] |= c.ramp ? 1 : 0;
  u.spectrogram[n] |= c.spectrogram ? 1 : 0;
  if (u.timer_pending) return;
  u.timer_pending = 1;
  if (app_context != nullptr) XtAppAddTimeOut(app_context, 30, color_update_timer_cb, nullptr);
}

void apply_color_updates() {
  palette_update_state& u = palette_updates;
  Display* d = color_maps_target.display;
  int used_changed = 0, redraw_spectrogram = 0, rebuilt = 0;
  // Flags for n at or beyond palette_maps_in_use are not applied and stay raised.
  for (int n = 0; n < palette_maps_in_use && n < 3; ++n) {
    const int map = channel_ramp_count + n;
    if (u.recolor[n]) {
      // recolor reallocates the whole map, releasing old cells, and the rebuild flag decides
      // whether the palette source is read again. The pass counts as a rebuild even without a
      // display.
      if (d != nullptr) alloc_color_map(d, color_maps_target.colormap, map, u.rebuild[n], 1);
      ++u.rebuilds;
      rebuilt = 1;
      u.rebuild[n] = 0;
      if (shell_table[shell_input_mapping] != nullptr) draw_color_swatches(map, 1);
      // Only a palette that a mapping or the open picker uses makes the aperture and the hook
      // redraw. Its spectrogram flag alone decides the hook's second argument.
      if (map_in_use(map)) {
        used_changed = 1;
        if (u.spectrogram[n]) redraw_spectrogram = 1;
      }
      u.recolor[n] = 0;
      u.spectrogram[n] = 0;
    }
    if (u.plot[n]) {
      if (palette_plot_redraw != nullptr) palette_plot_redraw(n);
      u.plot[n] = 0;
    }
    if (u.ramp[n]) {
      if (palette_ramp_redraw != nullptr) palette_ramp_redraw(n);
      u.ramp[n] = 0;
    }
  }
  // Set again because a rebuilt map's text_gc was replaced. A map that is no longer built falls
  // back to the default.
  set_text_color_map(program_colors.color_text_map);
  if (rebuilt && spectro_debug()) std::fprintf(stderr, "palette maps rebuilt %d\n", u.rebuilds);
  if (used_changed) request_aperture_redraw();
  if (used_changed && color_maps_changed_hook != nullptr) color_maps_changed_hook(1, redraw_spectrogram);
  u.timer_pending = 0;
}

void free_color_maps() {
  Display* d = color_maps_target.display;
  if (d == nullptr) return;
  // Batches lose their GC tables first, so none keeps pointers into the arrays being freed.
  for (auto& b : point_batches) b.gc_table = nullptr;
  ++color_map_generation;
  for (color_map& cm : color_maps) {
    for (GC& gc : cm.gcs) free_gc(d, gc);
    free_gc(d, cm.text_gc);
    free_gc(d, cm.erase_gc);
    cm.text_entry_gc = nullptr;
    for (Pixmap& s : cm.swatches) {
      if (s != 0) XFreePixmap(d, s);
      s = 0;
    }
    for (XColor& c : cm.colors) c.pixel = 0;
  }
  program_color_set& p = program_colors;
  // The aliases are cleared so the shared XOR GC is freed only once.
  if (p.xor_dim_gc == p.xor_full_gc) p.xor_dim_gc = nullptr;
  if (p.xor_tint_gc == p.xor_full_gc) p.xor_tint_gc = nullptr;
  for (GC* g : {&p.background_gc, &p.white_gc, &p.primary_gcs[0], &p.primary_gcs[1],
                &p.primary_gcs[2], &p.foreground_gc, &p.default_text_gc, &p.ui_background_gc,
                &p.ui_foreground_gc, &p.ui_top_shadow_gc, &p.ui_bottom_shadow_gc, &p.ui_select_gc,
                &p.ui_label_gc, &p.orange_gc, &p.grey_gc, &p.xor_white_gc, &p.xor_band_gc,
                &p.xor_dim_gc, &p.xor_tint_gc, &p.xor_full_gc})
    free_gc(d, *g);
  if (p.default_swatch != 0) XFreePixmap(d, p.default_swatch);
  // The program colour set is reset to a default-constructed one.
  p = program_color_set{};
  for (GC* g : {&later_colors.mixed_fg_gc, &later_colors.mixed_select_gc, &later_colors.stipple_gc})
    free_gc(d, *g);
  if (later_colors.stipple != 0) XFreePixmap(d, later_colors.stipple);
  later_colors = later_color_set{};
  for (int b = 0; b < average_bank_count; ++b) {
    free_gc(d, window_links.average_bank_gc(b));
    if (window_links.average_bank_swatch(b) != 0) XFreePixmap(d, window_links.average_bank_swatch(b));
    window_links.average_bank_swatch(b) = 0;
  }
  free_gc(d, window_links.waveform_highlight_gc());
  // With a null display, the functions here that read color_maps_target.display return early.
  color_maps_target = color_target{};
}
