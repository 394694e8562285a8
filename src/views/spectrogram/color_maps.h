// Colour maps (128 allocated colours, each with its own GC, so that an engine
// colour index selects a GC directly) and the fixed program colours and GCs
// that every window draws with. Main thread only; workers never touch these.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

inline constexpr int color_map_max = 12;
inline constexpr int color_map_entries = 128;
inline constexpr int channel_ramp_count = 9;  // maps 0..8; 9..11 are palette maps
inline constexpr int channel_text_entry = 9;  // entry of a ramp's text colour (step 118)

struct color_map {
  XColor colors[color_map_entries] = {};  // entry k holds ramp step 127 - k; pixel 0 unallocated
  Pixmap swatches[3] = {0, 0, 0};         // 30x30 across, 30x30 down, 30x15 small
  GC gcs[color_map_entries] = {};         // gcs[k] draws colors[k]
  GC text_gc = nullptr;                   // null while the map is not allocated
  GC text_entry_gc = nullptr;             // == gcs[text entry]
  GC erase_gc = nullptr;
  int text_entry = channel_text_entry;
};

extern color_map color_maps[color_map_max];
// Bumped whenever a map's GC is freed, recoloured or handed to a mapping, so
// that copies of the pixel values know when to be read again.
extern unsigned color_map_generation;
extern int color_map_count;  // 9 + palette maps in use
extern int palette_maps_in_use;  // 0..3
extern int color_picker_shown;   // palette maps count as in use while set

extern float color_map_gains[color_map_max][3];
extern float color_map_exponents[color_map_max][3];

// The fixed program colours and GCs, allocated by init_program_colors.
struct program_color_set {
  unsigned long plot_background = 0;  // black
  GC background_gc = nullptr;
  GC white_gc = nullptr;
  GC primary_gcs[3] = {};
  XColor primaries[3] = {};
  GC foreground_gc = nullptr;
  GC default_text_gc = nullptr;
  GC ui_background_gc = nullptr, ui_foreground_gc = nullptr;
  GC ui_top_shadow_gc = nullptr, ui_bottom_shadow_gc = nullptr, ui_select_gc = nullptr;
  GC ui_label_gc = nullptr;
  GC orange_gc = nullptr, grey_gc = nullptr;
  GC xor_white_gc = nullptr, xor_band_gc = nullptr, xor_dim_gc = nullptr;
  GC xor_tint_gc = nullptr, xor_full_gc = nullptr;
  XColor top_background = {}, top_foreground = {}, select_color = {};
  XColor select_tint_color = {}, select_pale_color = {};
  Pixmap default_swatch = 0;
  int color_text_map = -1;
  GC color_text_gc = nullptr;
  int made = 0;
};
extern program_color_set program_colors;

// Drawing target of colour maps: the display, its colormap and depth, and a
// drawable of that depth to create GCs and pixmaps on. Filled from the
// shared state by init_program_colors; tests may set it directly.
struct color_target {
  Display* display = nullptr;
  Colormap colormap = 0;
  Drawable drawable = 0;
  int depth = 24;
};
extern color_target color_maps_target;

// GXor above 8 bits per pixel (channels drawn over one another combine),
// GXcopy at 8.
int channel_gc_function();

// ---- pure colour arithmetic ----

// Steps first..end-1 of channel ramp m (0..8) into table[3][128] (red,
// green, blue): v = i^p * (g / 127^p) in single precision, clamped to
// 0..65535, rounded half to even.
void build_channel_ramp(int m, int first, int end, uint16_t table[3][color_map_entries]);
void mix_colors(XColor* result, const XColor& a, const XColor& b);
// Whether n channels of one group with these maps combine; sorts a pair.
int valid_color_combination(int n, int* maps);
// Default map of member `member` of a group with n enabled members of which
// a have a transform; an impossible case prints a line and gives 0.
int return_default_color(int member, int n, int a);
// Stores map as the default of the chosen member's role; remaining is the
// count of enabled members from the chosen one to the end of the group.
void set_default_color(int map, int n, int a, int remaining);
// Replaces defaults of -1 or not below color_map_count by the built-in ones.
void validate_default_colors();
// Entry of the swatch column i (0..29): 127 down to 3.
int swatch_entry(int i);

// ---- X resources ----

// GC on the target drawable with function, graphics exposures off, fg and
// bg. A refused request (seen by the error handler) prints
// "XCreateGC BadAlloc f=%d\n" and leaves null.
void create_gc(Display* display, GC* where, int function, unsigned long fg, unsigned long bg);
// GC plus colour: fills record, frees the previous pixel when asked,
// allocates the colour; a failed allocation prints "XAllocColor failure
// (%x,%x,%x)\n" and leaves pixel 0.
void alloc_color_gc(Display* display, Colormap colormap, GC* where, int red, int green, int blue,
                    int function, XColor* record, int free_previous);
// The colour part of alloc_color_gc, for a GC made beforehand.
void set_gc_color(Display* display, Colormap colormap, GC gc, int red, int green, int blue, XColor* record,
                  int free_previous);
int alloc_color(Display* display, Colormap colormap, XColor* record);
unsigned long alloc_rgb_pixel(Display* display, Colormap colormap, int red, int green, int blue);
void query_gc_color(Display* display, Colormap colormap, GC gc, XColor* record);
GC alloc_mixed_color_gc(Display* display, Colormap colormap, const XColor& a, const XColor& b);

// Allocates colours and GCs of steps first..end-1 of map.
void build_color_entries(Display* display, Colormap colormap, int map, int rebuild,
                         int free_previous, int first, int end);
void alloc_color_map(Display* display, Colormap colormap, int map, int rebuild, int reallocate);
void init_color_maps();
// Allocates the maps in use and, at 8 bits per pixel, gives back the others
// (all but entry 0).
void refresh_color_maps();
void draw_color_swatches(int map, int ramp);
// Fixed colours and GCs; then the input mappings get their colour maps.
void init_program_colors(int screen);
// Allocates the maps in use (refresh_color_maps), copies each enabled
// mapping's map (its colour key) into its drawing records and sets the text
// colour map to the first enabled mapping's map.
void apply_mapping_color_maps();
// Copies the map's GCs into the mapping's point batches.
void assign_channel_color_map(int map, int mapping);
void set_text_color_map(int map);

// Made on first use of their windows.
struct later_color_set {
  GC mixed_fg_gc = nullptr, mixed_select_gc = nullptr, stipple_gc = nullptr;
  Pixmap stipple = 0;
  unsigned long primary_shade_pixels[3][3] = {};  // per primary: dark, light, pure
  XColor bank_colors[12] = {};
  int banks_made = 0, stipples_made = 0, picker_made = 0;
};
extern later_color_set later_colors;

// The 12 average bank colours (GXor above 8 bits) and their 30x15 swatches;
// the average window's grid then draws with grey_gc.
void init_average_bank_colors();
// The waveform window's XOR highlight.
void init_highlight_gc();
// mixed_fg_gc, mixed_select_gc and the checkerboard stipple_gc; the single
// role's map gets pure green's GC when it has no text-entry GC yet.
void init_stipple_gcs();
// Every palette map and the primaries' shade pixels.
void init_picker_colors();

// What a change of palette map n shows again.
struct palette_change {
  bool recolor = false;      // the map's colours allocated again
  bool rebuild = false;      // ... in new cells
  bool plot = false;         // the picker's plot of the map
  bool ramp = false;         // the picker's colour ramp
  bool spectrogram = false;  // the spectrogram in the new colours (with recolor, map in use)
};
// Deferred palette changes: raises the palette map's flags and arms one
// 30 ms timer (a pending timer absorbs further requests).
void request_color_update(int n, palette_change c);
struct palette_update_state {
  int recolor[3] = {}, rebuild[3] = {}, plot[3] = {}, ramp[3] = {}, spectrogram[3] = {};
  int timer_pending = 0;
  int rebuilds = 0;  // palette maps reallocated so far
};
extern palette_update_state palette_updates;
// What the timer runs; public so that a caller may apply at once.
void apply_color_updates();
// Redraw hooks of the colour picker and of the spectrogram, set by their
// owners (null: nothing to redraw).
extern void (*palette_plot_redraw)(int n);
extern void (*palette_ramp_redraw)(int n);
extern void (*color_maps_changed_hook)(int diagram, int spectrogram);

// Frees every GC, colour and pixmap made here (at quit, before the display
// closes) and forgets them.
void free_color_maps();
