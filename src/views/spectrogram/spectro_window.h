// The main window: its widget tree, drawing window, popup menu and title;
// or, with "-root", the screen's root window as the drawing window.
#pragma once

#include <X11/Intrinsic.h>


// Builds and realizes the main window under top; 1, or -1 when a font is
// missing (the window exists all the same).
int spectro_create_main_window(Widget top);
// "-root": draws on the root window; no widget exists.
void spectro_attach_root_window();
// The main window's title from the zooms, selection, rate, size and file.
void update_spectro_title();
// The title text alone, for a width class of groups x transform size.
char* format_spectro_title(char* out, int active_groups, int transform_size_value, int recording_now,
                           double rate, int hz_scale_value, const char* file_name, const char* suffix);
// Structure and visibility events of the session shell.
void spectro_visibility_cb(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
// Resize callback of "drawing_area": the size is applied by a timer, once
// the resizes of a drag have settled.
void spectro_resize_cb(Widget w, XtPointer client, XtPointer call);
// Applies the drawing area's size at once (a pending timer is dropped).
void spectro_resize_now();
// Takes the drawing area's size (at most 2048 each way) as the window's.
void spectro_measure_window();
// Under "-debug", tells the size the window's layout now uses when it was
// not the last one told.
void tell_spectro_area_size();
// Manages the scroll bars and corner box as wanted and attaches them and the
// drawing area so that no edge names an unmanaged widget.
void attach_spectro_panels();
// Fits the shell to the full panel; forced (a new transform size), to the
// width asked for, no wider than the panel.
void spectro_fit_window(int force, int reallocate);
// The width asked for at start: the drawing width of shell_width (the
// toolkit's "-geometry" width, 0 when it gave none) on the screen, else the
// width the window started with when narrower than the panel.
void spectro_keep_start_width(int shell_width);
// The drawing width the frequency axis is laid out for: the drawing width,
// plus the border when the window fills the screen's width.
int screen_fit_width();
// The shell's maximum width from the full panel and the border for the
// scroll bar and ruler shown; its width the border plus the drawing width,
// within the screen.
void apply_width_limits(int scroll_bar, int ruler);
// After the border changed from old_border: a window that filled the screen
// keeps filling it, the drawing width stays within the full panel, and the
// frame stays where it was.
void refit_window_width(int scroll_bar, int ruler, int old_border);

// Puts the frame back at (x, y) after the shell was resized to width.
void correct_window_position(int x, int y, int width);

// The layout of the drawing area (spectrogram, divider, spectrum panel) and
// with the ruler flag the ruler segments, with the zoom flag the zoom limits.
void layout_spectro_panels(int ruler, int zoom);
// Splits the panel length among the active channel groups; returns the
// frequency scroll shift with layout_channels, else the last active group
// (-1 none).
int spectro_layout_panes(int move_pixels, int draw_separators, int layout_channels);
void spectro_layout_channels(int last_group);
// The time range of the time ruler, redrawn when the rulers are shown.
void update_time_ruler();
// The newest samples into the engine's windows (a wider waveform window's
// block into the second windows instead).
void fetch_latest_samples();
// With PSD units: the layout with its ruler segments again, and the level
// segment redrawn when the rulers show it.
void refresh_psd_layout();
// The notice instead of data when no display, input or mapping is on;
// returns 1 when a notice was drawn (or no drawing window exists), 0 when
// everything is on and force is 0.
int spectro_draw_disabled_notice(int force);
// The parts of the window a refresh draws again.
struct spectro_refresh_parts {
  bool separators = false;  // the lines between the panes
  bool lines = false;       // the spectrogram rows
  bool panel = false;       // the spectrum panel (or the readout at the cursor)
  bool relayout = false;    // panes and scales laid out first; implies the rows
  bool peak_reset = false;  // the smoothed peak hold starts over
  bool keep_cursor = false; // a relayout keeps the offset and the position
};
// Redraws the window from its own state: the spectrogram rows with lines
// (or relayout), the separators, after a relayout the scales first.
void spectro_refresh(spectro_refresh_parts p);

// Bins the frequency axis shows: transform_bins over the Hz factor.
int spectro_visible_bins();
// Pixels across all active groups at one pixel per bin with 2-pixel gaps;
// with cap at most 2048 and the screen width.
int spectro_full_panel_size(int cap);
int spectro_drawing_width();
int spectro_drawing_height();
// Pixels of one history line: the full panel without the cap, the Hz
// factor raised while that is wider than X makes a pixmap (and back once it
// fits); in root-window mode the stored panel length.
int spectro_history_line_pixels();
// The spectrogram's rows for the drawing area as it is now (the area less
// the spectrum panel): a file's history is fitted to them.
int spectro_history_rows();
// The scratch and ruler strip pixmaps grown to the drawing area's size.
void ensure_scratch_pixmaps();
void spectro_set_backing_store(int on);
// Background and border black, static bit gravity, the backing-store choice.
void set_spectro_window_attributes(Display* display, Window window);
// The main window's icon glyph.
void draw_spectro_icon(Drawable pixmap, Drawable mask);
// Controls of other windows whose sensitivity follows the run mode; each
// window sets its entry when it builds the control and clears it when the
// control goes.
struct run_mode_widgets_record {
  Widget waveform_timebase = nullptr;       // the waveform window's "timebase scaling"
  Widget zoom_spectrogram_scale = nullptr;  // the zoom control's "spectrogram"
  Widget zoom_waveform_scale = nullptr;     // and "waveform" scales
  Widget scroll_overlap_scale = nullptr;    // the scroll control's "overlap"
};
extern run_mode_widgets_record run_mode_widgets;
// The transport item's label from the run mode ("Record", "Pause", "Stop"),
// the run-mode sensitivities, then the run-mode hooks of the play deck and
// the analysis windows.
void update_mode_labels();
