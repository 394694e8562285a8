/*
 * Prints the system report to standard output: processors and the cpuinfo model, speed and
 * bogomips, architecture and kernel from uname, memory, tick rate and version, then the X
 * display's release, size, depth, visual class, refresh rate, backing store and the visuals of
 * each depth. print_system_report_start runs the machine section, then the screen section when
 * the_display or probe_display is open. print_system_report_end closes with a separator and a
 * flush. Commands run through run_command_first_line with a two-second limit per wait.
 */
#include "core/sysinfo.h"

#include <X11/extensions/xf86vmode.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/clock.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/screen.h"
#include "core/spawn.h"

namespace {

constexpr int command_timeout_ms = 2000;

// The text after the first ":" of a cpuinfo line, one blank skipped,
// without its newline.
void copy_value(const char* line, char* out, std::size_t size) {
  out[0] = 0;
  const char* colon = std::strchr(line, ':');
  if (colon == nullptr) return;
  const char* v = colon + 1;
  if (*v == ' ') ++v;
  // For "cpu MHz\t: 2400.000\n" the value is "2400.000"; longer values are cut to size - 1.
  std::size_t n = std::strcspn(v, "\n");
  if (n >= size) n = size - 1;
  std::memcpy(out, v, n);
  out[n] = 0;
}

// The key before ":" is "cpu", blanks aside.
bool key_is_cpu(const char* line) {
  // Called only on lines already known to start with "cpu" in any case, so the first three
  // characters are skipped.
  const char* p = line + 3;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == ':';
}

}  // namespace

char* format_version(char* buffer) {
  char* p = int_to_str(1, 0, buffer);
  p = string_append(p, ".");
  return padded_int_to_str(6, 0, 1, 2, p);
}

void print_cpuinfo_lines(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return;
  char line[100];
  char model[100] = "", speed[100] = "", bogomips[100] = "";
  bool have_model = false, have_speed = false, have_bogomips = false;
  // Lines longer than 99 characters arrive in pieces; a later processor's line overwrites the
  // earlier value, so the last one listed is shown.
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (strncasecmp(line, "cpu", 3) == 0) {
      if (strncasecmp(line, "cpu MHz", 7) == 0) {
        copy_value(line, speed, sizeof speed);
        have_speed = true;
      } else if (key_is_cpu(line)) {
        // Only the key "cpu" itself names the model ("cpu family" and
        // "cpu cores" are numbers).
        copy_value(line, model, sizeof model);
        have_model = true;
      }
    } else if (strncasecmp(line, "model name", 10) == 0) {
      copy_value(line, model, sizeof model);
      have_model = true;
    } else if (strncasecmp(line, "bogomips", 8) == 0) {
      copy_value(line, bogomips, sizeof bogomips);
      have_bogomips = true;
    }
  }
  std::fclose(f);
  if (have_model) {
    std::printf("cpu              = ");
    // Rounded to the nearest MHz: 2399.6 prints 2400.
    if (have_speed) std::printf("%d MHz  ", static_cast<int>(std::atof(speed) + 0.5));
    std::printf("%s\n", model);
  }
  if (have_bogomips) std::printf("bogomips         = %s\n", bogomips);
}

int processor_count(int print) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // A failing sysconf (-1) or 0 is taken as one processor.
  int count = n < 1 ? 1 : static_cast<int>(n);
  if (print) {
    std::printf("processors       = %d\n", count);
    print_cpuinfo_lines("/proc/cpuinfo");
  }
  return count;
}

int physical_memory_mb(int print) {
  long long pages = sysconf(_SC_PHYS_PAGES);
  long long page_size = sysconf(_SC_PAGESIZE);
  // Shifting by 20 turns bytes into MB: 4,194,304 pages of 4096 bytes give 16384; values above the
  // int range are clamped.
  long long mb = pages > 0 && page_size > 0 ? (pages * page_size) >> 20 : 0;
  int value = mb > 0x7fffffff ? 0x7fffffff : static_cast<int>(mb);
  if (print) std::printf("memory           = %d MB\n", value);
  return value;
}

void print_command_line(const char* label, const char* const* argv, int newline) {
  char line[100];
  std::fflush(stdout);
  int n = run_command_first_line(argv, line, sizeof line, command_timeout_ms);
  // Nothing is printed when the command could not start or wrote no line; with newline 0 the
  // line's own newline ends the output.
  if (n <= 0) return;
  std::printf("%s%s", label, line);
  if (newline) std::printf("\n");
}

void print_separator() {
  char line[68];
  std::memset(line, '-', 67);
  line[67] = 0;
  std::printf("%s\n", line);
}

const char* visual_class_name(int c) {
  switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return nullptr;
  }
}

void print_visual_class(int c) {
  const char* name = visual_class_name(c);
  if (name != nullptr)
    std::printf("%s\n", name);
  else
    std::printf("unknown %d\n", c);
}

void print_depth_and_class() {
  std::printf("depth            = %d bpp\n", app_depth);
  std::printf("color class      = ");
  print_visual_class(visual_class);
}

char* x_release_text(int r, char* buffer) {
  // Releases above 9998 are split by 10^7, 10^5 and 10^3, so 12101004 gives the parts 1, 21, 1 and
  // 4; smaller ones are split digit by digit, 3600 giving 3, 6, 0 and 0.
  if (r > 9998)
    return cat_int4("", r / 10000000, ".", (r % 10000000) / 100000, ".", (r % 100000) / 1000, ".",
                    r % 1000, "", buffer);
  return cat_int4("", r / 1000, ".", (r % 1000) / 100, ".", (r % 100) / 10, ".", r % 10, "",
                  buffer);
}

double refresh_rate(Display* display, int screen, int print) {
  int major = 0, minor = 0, opcode = 0, event = 0, error_base = 0;
  // Asking first keeps Xlib from printing a notice on servers without it.
  if (display == nullptr ||
      !XQueryExtension(display, "XFree86-VidModeExtension", &opcode, &event, &error_base) ||
      !XF86VidModeQueryVersion(display, &major, &minor))
    return 76.0;
  int dot_clock = 0;
  XF86VidModeModeLine mode{};
  // Without the extension or a mode line the rate falls back to 76 Hz.
  if (!XF86VidModeGetModeLine(display, screen, &dot_clock, &mode)) return 76.0;
  // Only the timings are used, so the mode line's private data is freed at once.
  if (mode.privsize > 0 && mode.c_private) XFree(mode.c_private);
  double product = static_cast<double>(mode.htotal) * mode.vtotal;
  if (product == 0) product = 1;
  // dot_clock is in kHz: 148500 with totals 2200 × 1125 gives 60 Hz; a zero product is taken as 1,
  // and the returned rate is held to 30..120 after printing.
  double rate = dot_clock * 1000.0 / product;
  if (print) std::printf("vertical sync    = %f Hz\n", rate);
  if (rate < 30) rate = 30;
  if (rate > 120) rate = 120;
  return rate;
}

void print_screen_info() {
  Display* d = the_display != nullptr ? the_display : probe_display;
  if (d == nullptr) return;
  Screen* s = ScreenOfDisplay(d, DefaultScreen(d));
  int bs = DoesBackingStore(s);
  std::printf("backing store    = ");
  if (bs == NotUseful) std::printf("NotUseful\n");
  else if (bs == WhenMapped) std::printf("WhenMapped\n");
  else if (bs == Always) std::printf("Always\n");
  else std::printf("%d\n", bs);
  std::printf("save unders      = %d\n", DoesSaveUnders(s) ? 1 : 0);
  std::printf("wm borders       = (%d %d)\n", wm_border_width, wm_border_height);
  std::printf("\n");
  std::printf("root depth       = %d bpp\n", DefaultDepthOfScreen(s));
  std::printf("root class       = ");
  print_visual_class(DefaultVisualOfScreen(s)->c_class);
  // The minimum is printed only when it differs from 1.
  if (MinCmapsOfScreen(s) != 1) std::printf("min # of cmaps   = %d\n", MinCmapsOfScreen(s));
  std::printf("max # of cmaps   = %d\n", MaxCmapsOfScreen(s));
  std::printf("num depths       = %d\n", s->ndepths);
  std::printf("\n");
  for (int i = 0; i < s->ndepths; ++i) {
    const Depth& dep = s->depths[i];
    // Depths without visuals are left out of the listing.
    if (dep.nvisuals <= 0) continue;
    std::printf("[%d].depth        = %d bpp\n", i, dep.depth);
    std::printf("[%d].nvisuals     = %d\n", i, dep.nvisuals);
    for (int j = 0; j < dep.nvisuals; ++j) {
      const Visual& v = dep.visuals[j];
      std::printf("\n");
      std::printf("[%d].visuals[%d].class        = ", i, j);
      print_visual_class(v.c_class);
      std::printf("[%d].visuals[%d].rgb_masks    = (%lx %lx %lx)\n", i, j, v.red_mask,
                  v.green_mask, v.blue_mask);
      std::printf("[%d].visuals[%d].bits_per_rgb = %d\n", i, j, v.bits_per_rgb);
      std::printf("[%d].visuals[%d].map_entries  = %d\n", i, j, v.map_entries);
    }
    std::printf("\n");
  }
}

// Keeps an exact 100 or 1000; otherwise, of two measurements, takes the one closer to 100 when the
// second is below 400, else closer to 1000. t = 250, t2 = 102 gives 102; on a tie the first wins.
int choose_tick_rate(int t, int t2) {
  if (t == 100 || t == 1000) return t;
  const int b = t2 < 400 ? 100 : 1000;
  return std::abs(t2 - b) < std::abs(t - b) ? t2 : t;
}

void print_machine_section() {
  processor_count(1);
  const char* const arch[] = {"uname", "-mp", nullptr};
  print_command_line("architecture     = ", arch, 0);
  physical_memory_mb(1);
  int ticks = kernel_tick_rate();
  // A second measurement is taken only when the first is neither 100 nor 1000.
  if (ticks != 100 && ticks != 1000) ticks = choose_tick_rate(ticks, kernel_tick_rate());
  std::printf("clock ticks      = %d Hz\n", ticks);
  const char* const kernel[] = {"uname", "-sr", nullptr};
  print_command_line("kernel version   = ", kernel, 0);
  char version[16];
  format_version(version);
  std::printf("kestrova version = %s\n", version);
  std::printf("\n");
}

void print_system_report_start() {
  print_separator();
  std::printf("motherboard\n\n");
  print_machine_section();
  print_separator();
  std::printf("video screen\n\n");
  const char* name = display_name;
  // Without a "-display" argument the DISPLAY variable is shown, or an empty value when it is
  // unset.
  if (name == nullptr) name = std::getenv("DISPLAY");
  std::printf("setenv DISPLAY   = %s\n", name != nullptr ? name : "");
  Display* d = the_display != nullptr ? the_display : probe_display;
  if (d != nullptr) {
    char release[64];
    x_release_text(VendorRelease(d), release);
    std::printf("X version        = %s\n", release);
    std::printf("dimensions       = %d x %d\n", DisplayWidth(d, DefaultScreen(d)),
                DisplayHeight(d, DefaultScreen(d)));
    print_depth_and_class();
    refresh_rate(d, DefaultScreen(d), 1);
    print_screen_info();
  }
}

void print_system_report_end() {
  print_separator();
  std::fflush(stdout);
}
