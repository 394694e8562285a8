/*
 * Brings the program up and wires its layers together. open_display picks a visual and colormap on
 * a probe connection before open_toolkit passes them as the session shell's arguments.
 * read_resources may then end the run for help, version, system or benchmark reports.
 * start_program applies options, derives the configuration, starts the DSP threads, and either
 * draws on the root window or opens the main window and starts the first session from a file or
 * from live input. The install_* functions fill the engine, audio and file hook records with view
 * code, and the engine's idle steps run as toolkit work procedures in four slots.
 */
#include "app/startup.h"

#include "audio/input_kind.h"
#include "audio/input_routing.h"
#include "views/spectrogram/color_aperture_window.h"
#include "views/spectrogram/input_mapping_window.h"
#include "views/spectrogram/spectrum_panel.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/selection.h"

#include <Xm/Display.h>
#include <Xm/MainW.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/benchmark.h"
#include "app/shortcut_actions.h"
#include "app/window_table.h"
#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "app/config.h"
#include "app/defaults.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/options.h"
#include "core/pixmaps.h"
#include "core/shortcuts.h"
#include "analysis/line_feeds.h"
#include "views/analysis/average_window.h"
#include "views/analysis/equalization_window.h"
#include "audio/audio_hooks.h"
#include "views/sound/device_window_widgets.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "views/sound/tone_window_entries.h"
#include "app/apply_options.h"
#include "core/error_dialog.h"
#include "app/settings_file.h"
#include "core/shells.h"
#include "core/display_settings.h"
#include "core/progress.h"
#include "core/sysinfo.h"
#include "core/toolkit_options.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/error_dialog_widgets.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/history_rows.h"
#include "views/spectrogram/history_blit.h"
#include "views/spectrogram/progress_window.h"
#include "views/spectrogram/quit.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/scroll_control_window.h"
#include "views/spectrogram/stats.h"
#include "views/spectrogram/transport.h"
#include "engine/engine_hooks.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "audio/oss_io.h"
#include "audio/audio_config.h"
#include "views/spectrogram/windowing_window.h"
#include "files/audio_file.h"
#include "analysis/measurements.h"
#include "views/analysis/measurements_window.h"
#include "analysis/waveform.h"
#include "views/analysis/waveform_window.h"
#include "views/analysis/histogram_window.h"
#include "analysis/equalization.h"
#include "analysis/average.h"
#include "analysis/histogram.h"
#include "views/sound/device_windows.h"
#include "audio/tone_generator.h"
#include "dsp/fast_log.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "views/files/file_dialog_windows.h"
#include "views/analysis/measurements_window.h"
#include "files/bit_view.h"
#include "files/file_hooks.h"
#include "files/raw_params.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/machine.h"
#include "core/run_mode.h"
#include "core/screen.h"
#include "engine/current_file.h"
#include "views/common/self_resize.h"
#include "core/program.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_paste.h"
#include "core/applied_options.h"

namespace {

// How long the border probe waits for its test window to be mapped.
constexpr int border_probe_timeout_ms = 1000;

// Record devices, plus JACK input, plus standard input.
int record_source_total() {
  // start_first_session pauses a live start when this is zero. For example, two record devices
  // with JACK input enabled and standard input off give 2 + 1 + 0 = 3.
  return record_device_count + (jack_input.enabled ? 1 : 0) + (stdin_on ? 1 : 0);
}

// A Stop pressed during the start-up load does not stop the next operation.
void clear_progress_stop() { progress_state.stop_requested = 0; }

// The measurement band of the options (or of the settings file) names bins
// of the file named with them: that file's rate does not move it. A file
// opened later moves the band with the rate, so that it keeps its
// frequencies.
bool loading_start_file = false;

// Loads the file named by current_file_path and shows it paused: 1 when it
// was opened, -1 when it could not be (the loader has reported why).
int load_file_argument(int play) {
  // prepare_audio_file_load builds the decoder command into this buffer; being static, it stays
  // valid after this function returns.
  static char command[decoder_command_size];
  audio_file file;
  file.open_mode = file_open_mode::automatic;
  self_resize = 0;
  // The flag is true only while prepare_audio_file_load runs, so only that call's
  // frequency_range_moved hook (install_file_hooks) passes a ratio of 1.0 and leaves the band on
  // its bins.
  loading_start_file = true;
  const int prepared = prepare_audio_file_load(command, file);
  loading_start_file = false;
  // The run mode is left untouched on failure; start_first_session then falls back to a live
  // session.
  if (prepared != 1) return -1;
  // Recording is paused for the file, and the window is fitted with pending events processed and
  // requested windows opened, all before any sample is read.
  toggle_record_pause(record_switch::pause_for_file);
  fit_main_window();
  process_pending_events(1);
  open_requested_windows();
  read_audio_samples(file);
  if (play) start_play();
  return 1;
}

}  // namespace

namespace {

// The debug resource chooses the detailed form of the audio device report.
void sysinfo_report() {
  // Mixer options first, so that "-fullduplex" and "-mixerN" shape the tables
  // that the report lists.
  apply_mixer_options(settings_resources);
  print_system_report_start();
  print_audio_device_report(settings_resources.debug ? 1 : 0);
  print_system_report_end();
}

// Thread and pipeline counts come from the resources and the processor count, with any messages
// going to standard error; the threads are started before the kernels are timed.
void benchmark_report() {
  // The benchmark times the kernels on the worker threads as configured.
  decide_thread_counts(settings_resources.threads, settings_resources.pipeline,
                       processor_count(0), dsp_thread_count, dsp_pipeline_size, stderr);
  start_dsp_threads();
  run_benchmark();
}

}  // namespace

// The report options are checked in the order help, version, sysinfo, benchmark, and only the
// first one set runs. Returns 1 when one ran and the program should end (start_program then cleans
// up and returns 0), else 0.
int read_resources(Widget app_shell) {
  fetch_resources(app_shell);
  if (settings_resources.help) {
    // The JACK lines only while a JACK client can be used.
    print_usage(jack_available != 0);
    return 1;
  }
  // The version line is written as it is, with no newline added here.
  if (settings_resources.version) {
    const std::string line = version_line();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 1;
  }
  if (settings_resources.sysinfo) {
    sysinfo_report();
    return 1;
  }
  if (settings_resources.benchmark) {
    benchmark_report();
    return 1;
  }
  return 0;
}

// Any argument starting with "-di" counts, so "-display" and "-di" both do, and the first match
// wins. The scan stops before the last argument, so a trailing "-display" with no value is
// ignored. With {"kestrova", "-display", ":1"} and argc 3, i = 1 matches and ":1" is returned.
const char* find_display_argument(int argc, char** argv) {
  for (int i = 1; i < argc - 1; ++i) {
    if (argv[i] != nullptr && std::strncmp(argv[i], "-di", 3) == 0) return argv[i + 1];
  }
  return nullptr;
}

// Used only to name the display in the failure message; with no DISPLAY variable the name prints
// as empty.
const char* display_name_tried(const char* given) {
  // Xlib takes an empty name as "use DISPLAY" too.
  if (given != nullptr && given[0] != 0) return given;
  const char* env = std::getenv("DISPLAY");
  return env != nullptr ? env : "";
}

// 1 when the screen has a visual of this depth and class, copied into out when out is given; 0
// otherwise.
int try_visual(Display* display, int screen, int depth, int wanted_class, XVisualInfo* out) {
  XVisualInfo info;
  if (!XMatchVisualInfo(display, screen, depth, wanted_class, &info)) return 0;
  if (out) *out = info;
  return 1;
}

// The decoration size is the difference between a mapped 30x30 test window and its top-level
// ancestor, plus twice that ancestor's border. For example, 30x30 inside a 32x52 frame with border
// 0 gives 2 and 22. When either attribute query fails, wm_border_width and wm_border_height keep
// their previous values.
void measure_wm_borders(Display* display) {
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  unsigned long black = BlackPixel(display, screen);
  Window test = XCreateSimpleWindow(display, root, 0, 0, 30, 30, 0, black, black);
  XSelectInput(display, test, StructureNotifyMask | PropertyChangeMask);
  XMapWindow(display, test);
  XFlush(display);
  // Without a window manager the map is immediate; with a slow one we give up
  // after a second rather than hang at start-up.
  XEvent event;
  wait_for_window_event(display, test, MapNotify, &event, border_probe_timeout_ms);

  // Without a window manager this ancestor can be the test window itself, which gives zero
  // borders.
  Window frame = top_level_ancestor(display, test);
  XWindowAttributes inner{}, outer{};
  if (XGetWindowAttributes(display, test, &inner) && XGetWindowAttributes(display, frame, &outer)) {
    wm_border_width = outer.width - inner.width + 2 * outer.border_width;
    wm_border_height = outer.height - inner.height + 2 * outer.border_width;
  }
  // The test window is unmapped and destroyed whether or not the measurement succeeded.
  XUnmapWindow(display, test);
  XDestroyWindow(display, test);
  XFlush(display);
}

// Returns 1 with app_visual, visual_class, app_depth, app_colormap and the border sizes set, or -1
// when the display cannot be opened or is shallower than 8 bits. probe_display stays open;
// start_program closes it on an early exit.
int open_display(int argc, char** argv) {
  const char* given = find_display_argument(argc, argv);
  if (given != nullptr) {
    // If the allocation fails, display_name becomes null while the given name is still used to
    // open the display.
    char* copy = static_cast<char*>(std::malloc(std::strlen(given) + 1));
    if (copy) std::strcpy(copy, given);
    display_name = copy;
  }
  probe_display = XOpenDisplay(given);
  if (probe_display == nullptr) {
    std::fprintf(stderr, "ERROR, XOpenDisplay(%s) failed\n", display_name_tried(given));
    return -1;
  }
  int screen = DefaultScreen(probe_display);
  Window root = RootWindow(probe_display, screen);
  // Visuals are tried in order of preference, 24-bit TrueColor first, then 32-bit, then 16-bit
  // TrueColor, then 8-bit PseudoColor. The first match gets its own colormap, which is installed
  // and flushed.
  struct {
    int depth, klass;
  } const choices[] = {{24, TrueColor}, {32, TrueColor}, {16, TrueColor}, {8, PseudoColor}};
  bool matched = false;
  for (const auto& c : choices) {
    XVisualInfo info;
    if (try_visual(probe_display, screen, c.depth, c.klass, &info)) {
      app_visual = info.visual;
      visual_class = info.c_class;
      app_depth = info.depth;
      app_colormap = XCreateColormap(probe_display, root, app_visual, AllocNone);
      XInstallColormap(probe_display, app_colormap);
      XFlush(probe_display);
      matched = true;
      break;
    }
  }
  // With no preferred visual, the screen's default visual, depth and colormap are used, and
  // nothing is created or installed.
  if (!matched) {
    app_visual = DefaultVisual(probe_display, screen);
    visual_class = app_visual->c_class;
    app_depth = DefaultDepth(probe_display, screen);
    app_colormap = DefaultColormap(probe_display, screen);
  }
  // The depth and class are printed to standard output before the error so that the refused
  // display can be identified.
  if (app_depth < 8) {
    print_depth_and_class();
    std::fflush(stdout);
    std::fprintf(stderr, "kestrova requires a display with 8 or more bits per pixel\n");
    return -1;
  }
  measure_wm_borders(probe_display);
  return 1;
}

// The display is probed first because the visual, colormap and depth chosen there must be given to
// the shell at creation. Returns -1 when open_display fails, else 1.
int open_toolkit(int* argc, char** argv) {
  if (open_display(*argc, argv) < 0) return -1;

  XtSetLanguageProc(nullptr, nullptr, nullptr);
  XrmOptionDescRec* options = nullptr;
  int option_count = toolkit_option_table(&options);

  // Room for exactly the eleven arguments set below.
  Arg args[11];
  int n = 0;
  // No position until a stored place sets one (open_main_window) or
  // "-geometry" gives one: the window manager places the window.
  XtSetArg(args[n], XmNx, shell_position_not_given); ++n;
  XtSetArg(args[n], XmNy, shell_position_not_given); ++n;
  XtSetArg(args[n], XmNminWidth, 1); ++n;
  XtSetArg(args[n], XmNminHeight, 1); ++n;
  // A base size of 0 so that a "-geometry" size is taken as given, not
  // counted from the minimum.
  XtSetArg(args[n], XmNbaseWidth, 0); ++n;
  XtSetArg(args[n], XmNbaseHeight, 0); ++n;
  // The shell can never be sized beyond 2048 pixels in either direction.
  XtSetArg(args[n], XmNmaxWidth, 2048); ++n;
  XtSetArg(args[n], XmNmaxHeight, 2048); ++n;
  XtSetArg(args[n], XmNvisual, app_visual); ++n;
  XtSetArg(args[n], XmNcolormap, app_colormap); ++n;
  XtSetArg(args[n], XmNdepth, app_depth); ++n;
  // The toolkit removes the options it recognizes from argc and argv, so start_program later finds
  // the file name at argv[1].
  app_shell = XtOpenApplication(&app_context, program_name, options,
                                static_cast<Cardinal>(option_count), argc, argv,
                                fallback_resources, sessionShellWidgetClass, args,
                                static_cast<Cardinal>(n));
  the_display = XtDisplay(app_shell);
  apply_geometry_request(app_shell);
  screen_number = DefaultScreen(the_display);
  Screen* screen = ScreenOfDisplay(the_display, screen_number);
  root_window = RootWindowOfScreen(screen);
  screen_width = WidthOfScreen(screen);
  screen_height = HeightOfScreen(screen);
  // DoesBackingStore gives NotUseful (0), WhenMapped or Always, so any backing store at all counts
  // as true for the spectrogram.
  backing_store = DoesBackingStore(screen);

  Widget xm_display = XmGetXmDisplay(the_display);
  if (xm_display) {
    // Drag and drop are turned off in both directions, along with the toggle, etched-menu and
    // thin-thickness looks of the Motif display object.
    XtVaSetValues(xm_display, XmNdragInitiatorProtocolStyle, XmDRAG_NONE,
                  XmNdragReceiverProtocolStyle, XmDRAG_NONE, XmNenableToggleVisual, False,
                  XmNenableEtchedInMenu, False, XmNenableThinThickness, False, nullptr);
  }
  spectro_set_backing_store(backing_store != 0);
  return 1;
}

// An absolute path or one starting with "~" is copied as given, with no tilde expansion. Any other
// path is joined to cwd, or to getcwd when cwd is null. For example, file "a.wav" with cwd "/tmp"
// gives "/tmp/a.wav". When getcwd fails the prefix is empty, giving "/a.wav". A null file gives an
// empty string; every copy is bounded by out + size.
char* make_file_path(const char* file, const char* cwd, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return out;
  out[0] = 0;
  if (file == nullptr) return out;
  char* end = out + size;
  if (file[0] == '/' || file[0] == '~') {
    string_copy_bounded(out, file, end);
    return out;
  }
  char here[1024];
  if (cwd == nullptr) {
    if (getcwd(here, sizeof here) == nullptr) here[0] = 0;
    cwd = here;
  }
  char* p = string_copy_bounded(out, cwd, end);
  p = string_append_bounded(p, "/", end);
  string_append_bounded(p, file, end);
  return out;
}

namespace {

// The shell width the toolkit's "-geometry" gave, or 0.
int geometry_request_width() {
  // 0 when there is no shell, no geometry string, the string does not parse, or it carries no
  // width.
  String text = nullptr;
  if (app_shell != nullptr) XtVaGetValues(app_shell, XtNgeometry, &text, nullptr);
  const window_geometry_text g = read_window_geometry(text);
  return g.parsed && g.has_width ? static_cast<int>(g.width) : 0;
}

}  // namespace

// Shared by the file load and the live start. The start width handed to spectro_keep_start_width
// is the one requested with "-geometry", or 0 when there is none.
void fit_main_window() {
  self_resize = 0;
  spectro_measure_window();
  spectro_fit_window(0, 0);
  spectro_keep_start_width(geometry_request_width());
}

// Returns allocate_buffers's result and pauses a running session when it is -1. The title and
// requested windows are updated either way, and the final XSync has the server process them before
// this returns.
int prepare_live_session() {
  antialias_zoom_slices(0);
  fit_main_window();
  int rc = allocate_buffers(ring_action::reallocate, history_mode::budget, 1);
  update_spectro_title();
  if (rc == -1) pause_if_running();
  open_requested_windows();
  if (the_display) XSync(the_display, False);
  return rc;
}

// Returns 1 when the display or toolkit cannot be opened, 0 when a report option was handled
// (mixers closed, application context destroyed, probe display closed), and -1 once the program is
// set up to run.
int start_program(int& argc, char** argv) {
  install_engine_hooks();
  install_audio_hooks();
  install_file_hooks();
  install_line_consumers();
  install_view_hooks();

  // The sound devices are probed before any display exists.
  init_audio_devices();
  // Module states are reset before the X error handler is installed and the toolkit is opened.
  init_module_states();

  install_x_error_handler();
  if (open_toolkit(&argc, argv) < 0) return 1;

  jack_init();
  set_default_settings();
  if (read_resources(app_shell) != 0) {
    close_mixers();
    XtDestroyApplicationContext(app_context);
    if (probe_display != nullptr) XCloseDisplay(probe_display);
    std::fflush(stdout);
    return 0;
  }

  top_window = XtVaCreateManagedWidget("top_window", xmMainWindowWidgetClass, app_shell, nullptr);
  shell_table[shell_top_window] = top_window;

  processor_total = processor_count(0);
  physical_memory = physical_memory_mb(0);

  int memory_request = -1;
  char pause = 0, play = 0, record = 0, tone_generator = 0;
  // apply_options sets the memory request and the four start flags from the options and the
  // settings.
  apply_options(memory_request, pause, play, record, tone_generator);
  dsp_thread_count = options_applied.dsp_thread_count;
  dsp_pipeline_size = options_applied.dsp_pipeline_size;

  derive_sample_rate();

  // The first argument the toolkit left is the file; further ones are ignored.
  const char* file = argc > 1 ? argv[1] : nullptr;
  // The time scroll bar starts shown for a file start or a paused start.
  spectro.time_scrollbar_shown = file != nullptr ? 1 : (pause ? 1 : 0);

  // The memory budget and the configuration must be settled before the window sizes are limited to
  // the screen and the transform plans are sized.
  set_memory_budget(memory_request);
  derive_configuration(tone_generator);
  limit_window_sizes(screen_width, screen_height);

  // The plans and the analysis window for the configured size.
  change_transform_size(geometry.transform_size);
  load_custom_equalization();

  start_dsp_threads();

  create_wm_atoms();
  ensure_scratch_pixmaps();

  // In root window mode no main window is created and no file argument is loaded.
  if (root_window_mode) {
    spectro_attach_root_window();
    start_root_mode();
  } else {
    open_main_window();
    start_first_session(file, pause, play, tone_generator);
  }
  return -1;
}

// Each module's shared state is returned to its start state; every module is reset each time this
// runs.
void init_module_states() {
  fft_plan_use_buffer(nullptr, nullptr);
  fastlog_init();
  vector_ops_init();
  init_play_engine();
  init_bit_view();
  reset_deferred_drift();
  input_devices_init();
  input_mapping_init();
  measure_init();
  output_devices_init();
  noise_init();
  raw_params_init();
  tone_generator_init();
  reset_selections();
}

// The shell's position is set before the window is created. The session callbacks and the
// visibility handler are attached to the application shell.
void open_main_window() {
  // A place partly off the top or left edge is a place like any other.
  set_shell_position(app_shell, spectro.placement.x, spectro.placement.y);
  spectro_create_main_window(top_window);
  add_session_callbacks(app_shell);
  XtAddEventHandler(app_shell, StructureNotifyMask | VisibilityChangeMask, False, spectro_visibility_cb,
                    nullptr);
  // The main window destroyed by another client ends the program as its close does.
  watch_shell_destroyed(app_shell, quit_cb, nullptr);
}

// With a file: paused mode, an absolute path, then the load. If the load fails, the program falls
// back to a live session that is paused at once, and reraise_error_dialog is called after that
// setup. Without a file: recording unless pause or play was asked for.
void start_first_session(const char* file, int pause, int play, int tone_generator) {
  jack_schedule_connect();
  if (file != nullptr) {
    set_run_mode_pause();
    char path[file_path_size];
    make_file_path(file, nullptr, path, sizeof path);
    set_current_file_path(path);
    if (load_file_argument(play) == 1) {
      clear_progress_stop();
      return;
    }
    set_run_mode_record();
    prepare_live_session();
    pause_if_running();
    reraise_error_dialog();
  } else {
    if (pause || play)
      set_run_mode_pause();
    else
      set_run_mode_record();
    // A recording start with no input channel (tone generator included) or no record source is
    // paused, unless the tone generator feeds standard output. For example, no record devices, no
    // JACK input and no standard input give b = 0, so the session pauses.
    if (!paused) {
      int a = count_input_channels() + (tone_generator ? 1 : 0);
      int b = record_source_total();
      if ((a == 0 || b == 0) && !(stdout_on && tone_generator)) set_run_mode_pause();
    }
    int rc = prepare_live_session();
    // I/O starts only when the buffers were allocated and recording still stands; otherwise
    // toggle_record_pause puts the session in pause without a record stop.
    if (rc == 1 && !paused) {
      if (start_record_io() == -1) {
        pause_if_running();
        reraise_error_dialog();
      } else {
        restart_rate_measurement(1, 1);
      }
    } else {
      toggle_record_pause(record_switch::pause_without_record_stop);
    }
  }
  clear_progress_stop();
}

// Root mode always starts recording. No record device, failed buffer allocation or failed device
// I/O prints its message, and quit_program_status is then called with (0, 1).
void start_root_mode() {
  set_run_mode_record();
  jack_schedule_connect();
  const char* failure = nullptr;
  if (record_device_count == 0)
    failure = "Can't find any sound cards.\n";
  else if (allocate_buffers(ring_action::reallocate, history_mode::budget, 1) == -1)
    failure = "ERROR allocating pix and wav buffers\n";
  else if (start_record_io() == -1)
    failure = "ERROR opening audio device\n";
  if (failure != nullptr) {
    std::fputs(failure, stderr);
    // A start that could not draw anything is a failure, not a quiet exit.
    quit_program_status(0, 1);
  }
  ensure_scratch_pixmaps();
  spectro_clear_root(screen_width, screen_height);
  self_resize = 0;
  clear_progress_stop();
}

// ---------------------------------------------------------------------------
// The engine's calls upwards.

namespace {

// The engine's idle steps as toolkit work procedures (the client is the slot).
constexpr int idle_slots = 4;
// A step returns 0 to be called again and nonzero when it is finished; a null entry marks a free
// slot.
int (*idle_steps[idle_slots])() = {};
XtWorkProcId idle_ids[idle_slots] = {};

// For the toolkit, True removes the work procedure and False keeps it. An unknown or emptied slot
// is removed at once, and a finished step frees its slot.
Boolean run_idle_step(XtPointer client) {
  const auto slot = data_int(client);
  if (slot < 0 || slot >= idle_slots || idle_steps[slot] == nullptr) return True;
  if (idle_steps[slot]() == 0) return False;
  idle_steps[slot] = nullptr;
  idle_ids[slot] = 0;
  return True;
}

// Takes the first free slot and returns the toolkit's id. Returns 0 when there is no application
// context, the step is null, or all four slots are busy.
unsigned long add_idle_step(int (*step)()) {
  if (app_context == nullptr || step == nullptr) return 0;
  for (int slot = 0; slot < idle_slots; ++slot) {
    if (idle_steps[slot] != nullptr) continue;
    idle_steps[slot] = step;
    idle_ids[slot] = XtAppAddWorkProc(app_context, run_idle_step, int_data(slot));
    return idle_ids[slot];
  }
  return 0;
}

// The id is matched against the slots so that a step removed before it finished frees its slot
// too; an id of 0 is ignored.
void remove_idle_step(unsigned long id) {
  if (id == 0) return;
  XtRemoveWorkProc(id);
  // The slot is free again for the next step.
  for (int slot = 0; slot < idle_slots; ++slot)
    if (idle_ids[slot] == id) idle_steps[slot] = nullptr, idle_ids[slot] = 0;
}

// The points of a pipeline job go into the history rows unchanged.
void batch_into_history(const pipeline_job& job) {
  store_line_row(job.mapping, job.row_op, job.color_line, job.line_length, job.start_column, job.history_row);
}

}  // namespace

// Installs the view parts the engine reaches: window rows and links, error dialogs, progress
// display, the popup hook and the settings save at quit.
void install_view_hooks() {
  install_window_rows();
  install_window_links();
  install_error_dialogs();
  install_progress_display();
  // A popup posted during a drag takes its release: every drag ends here.
  set_popup_prepare_hook([] {
    // While paused, both selection bands are refreshed with zero arguments before every mouse mode
    // ends.
    if (paused) {
      refresh_spectro_selection_band(0, 0);
      refresh_waveform_selection_band(0, 0, 0);
    }
    end_all_mouse_modes();
  });
  // The save's result is ignored, so a failed write does not stop the quit.
  quit_hooks.save_settings = [] { save_settings_file(); };
}

// Points each engine hook at the view code that answers it and restores the default shortcut
// actions. Each file dialog and the measurement window follow the busy cursor.
void install_engine_hooks() {
  add_busy_cursor_hook([](Cursor c) {
    for (const file_dialog& d : file_dialogs) set_window_cursor(d.widget, c);
  });
  add_busy_cursor_hook(measure_set_window_cursor);
  shortcut_action_table = default_shortcut_actions();
  engine_hooks_record& h = engine_hooks;
  h.batch_line_points = batch_into_history;
  // Image rows are written by their workers side by side; points share the
  // mapping's batches.
  h.hand_over_unlocked = [] { return line_row_path() != row_path_points ? 1 : 0; };
  h.flush_point_batches = flush_line_rows;
  h.prepare_history_line = prepare_line_row;
  h.blit_row = blit_history_row;
  h.flush_all_point_batches = flush_all_line_rows;
  h.reset_point_batches = reset_point_batches;
  h.reset_peak_hold = reset_peak_hold;
  h.wait_and_flush_lines = wait_and_flush_lines;
  h.scroll_in_new_lines = scroll_in_new_lines;
  h.flush_display = flush_display;
  h.sync_display = [] {
    if (the_display != nullptr) XSync(the_display, False);
  };
  h.set_peak_decay_step = sync_peak_decay;
  h.levels_recalibrated = [] { update_aperture_ruler(1); };
  h.input_kind_changed = relabel_mapping_channels;
  h.output_positions_changed = sync_output_positions;
  h.alloc_input_buffers = alloc_input_buffers;
  h.apply_frequency_offset = [] { compute_frequency_offset(input_kind, 1); };
  h.stop_auto_collect = stop_auto_collect;
  h.load_custom_equalization = load_custom_equalization;
  average_autosave_hook = average_autosave_now;
  h.update_spectrum_panel = [] {
    if (spectro.spectrum_on || spectro.peak_smoothing)
      draw_spectrum_panel(spectro_mouse.overlay_active);
    else
      measure_at_cursor();
  };
  h.panel_wants_spectrum = [] { return recording ? spectrum_panel_wants_live_copy() : 0; };

  h.spectrogram_visible = [] { return spectro_window.visible; };
  h.spectrogram_exists = [] {
    return spectro_window.drawing_area != nullptr || spectro_window.spectro_drawable > 0 ? 1 : 0;
  };
  h.spectrogram_width = [] { return spectro_window.width; };
  h.spectrogram_height = spectro_rows_above_panel;
  h.scroll_offset = spectro_scroll_offset;
  h.progress_operation_active = progress_active;
  h.input_waiting = [] { return the_display != nullptr && XEventsQueued(the_display, QueuedAfterReading) > 0 ? 1 : 0; };
  // Long pastes: the shared progress dialog, with Stop.
  h.progress_open = open_progress_bar;
  // The total is clamped to 0..INT_MAX for the dialog. With the dialog active, the step size from
  // progress_set_total is returned; otherwise total/100 with a minimum of 1 is used, so 250 gives
  // 2 and 50 gives 1.
  h.progress_set_total = [](long long total, int share) -> long long {
    const int per = progress_set_total(static_cast<int>(std::clamp<long long>(total, 0, INT_MAX)), share);
    return progress_active() ? per : std::max(1LL, total / 100);
  };
  h.progress_steps_done = [] { return static_cast<long long>(progress_steps_done()); };
  // 0 means continue; 1 when no dialog is active or progress_update returns zero.
  h.progress_update = [](long long done) { return progress_active() && progress_update(done) ? 0 : 1; };
  h.progress_close = progress_close;
  h.busy_cursor = set_busy_cursor;
  h.scroll_to_offset = [] {
    manage_scrolling_display(spectro_scroll_offset(), scroll_axis::spectrogram, scroll_reason::scroll_to);
  };
  h.time_rows_changed = [] {
    spectro_time.ruler_changed = 1;
    spectro_time.last_offset = -1;
    spectro_time.last_panel_position = -1;
  };
  h.forget_scroll_position = [] { spectro_time.last_offset = -1; };
  h.mark_full_redraw = [] { spectro_time.full_redraw = 1; };
  h.update_time_ruler = update_time_ruler;
  h.relayout_and_refresh = [] {
    if (spectro_window.drawing_area == nullptr) return;
    layout_spectro_panels(1, 0);
    spectro_refresh({.separators = true, .lines = true, .panel = true});
  };
  h.layout_panes = [] { spectro_layout_panes(0, 0, 0); };
  h.layout_channels = [] { spectro_layout_channels(spectro_layout_panes(0, 0, 0)); };
  h.draw_disabled_notice = [](int force) { spectro_draw_disabled_notice(force); };
  h.force_display_refresh = force_display_refresh;
  h.fit_window = spectro_fit_window;
  h.update_title = update_spectro_title;
  h.clear_history_row = clear_line_row;
  h.clear_display_row = clear_display_row;
  h.duplicate_display_row = duplicate_display_row;
  h.copy_display_row = copy_display_row;
  h.copy_history_rows = copy_history_rows;
  h.copy_history_rows_requested = copy_history_rows_requested;
  h.copy_history_rows_placeholder = copy_history_rows_placeholder;
  h.blit_history_rows_zoomed = blit_history_rows_zoomed;
  h.scroll_history_view = scroll_history_view;
  h.history_line_pixels = spectro_history_line_pixels;
  // A file named at start is sized before the start's first fit: its rows
  // are those the window shows once the width the toolkit gave it (a
  // "-geometry" request) is fitted and the Hz scroll bar has come or gone.
  h.history_rows = [] {
    // Before the window has been measured, a realized drawing area is measured, fitted and
    // measured again, because the fit can bring or remove the Hz scroll bar and change the rows.
    Widget area = spectro_window.drawing_area;
    if (!spectro_window.size_measured && area != nullptr && XtIsRealized(area)) {
      spectro_measure_window();
      spectro_fit_window(0, 0);
      spectro_measure_window();
    }
    return spectro_history_rows();
  };
  h.clear_new_history = [](int width, int lines, int first_rows) {
    defer_history_clear(history_pixmap, width, lines, first_rows);
  };
  h.show_capture_time = scroll_control_show_capture_time;
  h.reset_selections = reset_selections;

  h.count_active_groups = count_active_groups;
  h.default_color = return_default_color;
  h.apply_mapping_color_maps = apply_mapping_color_maps;

  h.beta_sensitive = windowing_preview_sensitivity;

  h.add_idle_work = add_idle_step;
  h.remove_idle_work = remove_idle_step;
  // The per-row stall counters are always cleared; the device stream counters are cleared only on
  // request.
  h.reset_frame_counters = [](int clear_device_counters) {
    for (long long& frames : stats_rows.stall_check_frames) frames = 0;
    if (clear_device_counters) reset_stream_counters();
  };
  h.pause_if_running = pause_if_running;
  h.note_potential_drop = note_potential_drop;
  h.count_stall = stats_count_stall;
  // The static id keeps at most one watch. Any earlier watch is removed first, and with on set and
  // an application context present, a write-ready watch on standard output's descriptor calls
  // stdout_queue_writable.
  h.watch_stdout_writable = [](int on) {
    static XtInputId watch = 0;
    if (watch != 0) XtRemoveInput(watch);
    watch = 0;
    if (on && app_context != nullptr)
      watch = XtAppAddInput(app_context, stdout_stream.fd, int_data(XtInputWriteMask),
                            [](XtPointer, int*, XtInputId*) { stdout_queue_writable(); }, nullptr);
  };
  h.hold_stdin_input = hold_stdin_input;
  h.show_slide_size = scroll_control_show_overlap;
  h.jump_step_changed = stats_show_jump_step;
  h.toggle_record_pause = [] { toggle_record_pause(record_switch::toggle); };
  h.lock_input_fifos = jack_lock;
  h.unlock_input_fifos = jack_unlock;
  // -1 when the tone input is not idle, else its channel.
  h.idle_tone_channel = [] { return tone_input_idle ? tone_input_channel : -1; };
}

// Points each audio hook at the views of selection, scrolling, levels, tone window, pan layout,
// filters, averages and the JACK menus.
void install_audio_hooks() {
  audio_hooks_record& h = audio_hooks;
  h.refresh_selection_band = refresh_spectro_selection_band;
  h.shift_selection_band = shift_spectro_selection_band;
  h.select_all = select_all;
  h.resync_selection_state = resync_selection_state;
  h.follow_position = [](int position) {
    manage_scrolling_display(position, scroll_axis::waveform, scroll_reason::follow_position);
  };
  // Forgetting the last offsets and the waveform position makes the next draw start fresh before
  // scrolling back to the spectrogram's own offset.
  h.play_stopped = [] {
    spectro_time.last_offset = -1;
    spectro_time.last_panel_position = -1;
    waveform_state.last_position = -1;
    waveform_state.redraw = 1;
    manage_scrolling_display(spectro_time.scroll_offset, scroll_axis::spectrogram, scroll_reason::scroll_to);
  };
  h.update_mode_labels = update_mode_labels;
  h.measure_rates = measure_rates;
  h.restart_rate_measurement = restart_rate_measurement;
  h.redraw_after_fade = [] {
    draw_spectrum_panel(spectro_mouse.overlay_active);
    if (waveform_state.shown) waveform_draw(1);
    measure_update_all(1);
  };
  h.show_clip = show_clip;
  h.output_rate_changed = output_devices_show_rate_menu;
  h.reset_play_needle = reset_play_needle;

  h.record_levels_shown = [] { return input_devices_shown() || play_deck_state.shown ? 1 : 0; };
  h.play_levels_shown = [] { return output_devices_shown() || play_deck_state.shown ? 1 : 0; };
  h.show_input_level = show_input_level;
  h.show_output_level = show_output_level;
  h.show_tone_mix_level = tone_show_mix_level;
  h.show_gain_level = show_gain_level;

  h.tone_window_exists = tone_window_exists;
  h.tone_frequencies_changed = tone_window_show_frequencies;
  h.tone_main_shown = tone_window_show_main;
  h.tone_modulation_changed = tone_window_show_modulation_rows;
  h.tone_wave_changed = tone_sync_modulation_menu;

  h.set_pan_layout = set_pan_layout;
  h.sync_input_device_toggles = sync_input_device_toggles;
  h.refresh_filter_labels = [] { refresh_filter_labels(); };
  h.average_hz_axis_moved = [] { update_average_window({.hz_axis = true}); };

  h.jack_input_rate = set_input_sample_rate;
  h.jack_connect_menu = update_jack_connect_menu;
}

// Connects the file loader and saver to input switching, rates, level scales, history rows and
// clip counting.
void install_file_hooks() {
  file_hooks_record& h = file_hooks;
  h.switch_to_file_input = [] { switch_input_kind(input_kind_file); };
  // The play rate follows the file only while JACK output is off; the output rate and fade rate
  // always follow it.
  h.rate_changed = [](double rate) {
    if (!jack_output.enabled) choose_play_rate(rate);
    update_output_rate(rate, 1);
    set_fade_rate(static_cast<float>(rate));
  };
  h.channels_loaded = [](int count) { stdin_stream.channels = count; };
  // During the start file's load the ratio is replaced by 1.0, so the range stays on the bins
  // named by the options.
  h.frequency_range_moved = [](float ratio) { update_frequency_range(loading_start_file ? 1.0f : ratio); };
  h.open_failed = [] {
    raw_params_close_if_shown();
    force_display_refresh();
  };
  h.levels_changed = [] {
    refresh_psd_layout();
    average_refresh_scales();
    if (waveform_state.shown) waveform_layout();
    if (histogram_window_state.shown) histogram_refresh({.refit = true, .clear = true, .amp_axis = true, .strips = true});
  };
  h.bins_moved = [] {
    average_size_changed(-1, 0);
    restore_custom_curve_for_rate();
  };
  h.view_file_end = [] { spectro_time.scroll_offset = spectro_file_end_offset(); };
  h.decoding_starts = [] {
    finish_history_clear();
    begin_rows_in_place();
  };
  h.samples_loaded = [](const int16_t* samples, int n, int channel) {
    if (measure_requests.clip_counting) count_clips_int16(samples, n, channel);
  };
  // Rows written in place end before the histogram is cleared and the clip counts are shown.
  h.loaded = [] {
    end_rows_in_place();
    // Counts of the file before describe nothing now loaded.
    histogram_clear();
    if (measure_requests.clip_counting) show_clip_counts();
    // Where a decoder gave less than it promised, the file's end has moved
    // back since its rows were requested.
    show_loaded_file_end();
  };
  // Clip counting during a save runs only when clip counting was requested.
  h.samples_saved = [](const int16_t* samples, int frames, int channels) {
    if (measure_requests.clip_counting) count_clips_int16_interleaved(samples, frames, channels);
  };
  h.save_ended = [] {
    if (measure_requests.clip_counting) measure_update_all(1);
  };
}
