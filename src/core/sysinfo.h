// Facts of the machine and the display for start-up and the reports of
// "-version", "-sysinfo" and "-benchmark".
#pragma once

#include <X11/Xlib.h>

// "1.06": writes the version at buffer; returns the end.
char* format_version(char* buffer);
// Online processors, at least 1; with print the processor and cpu lines.
int processor_count(int print);
// Physical memory in MB; with print its line.
int physical_memory_mb(int print);
// The cpu lines from a cpuinfo text (tests feed their own file).
void print_cpuinfo_lines(const char* path);
// Label and the first output line of a command run from its argument
// vector; nothing when it cannot start or prints nothing.
void print_command_line(const char* label, const char* const* argv, int newline);
void print_separator();
// "depth            = %d bpp" and "color class      = " with the class.
void print_depth_and_class();
void print_visual_class(int visual_class_value);
const char* visual_class_name(int visual_class_value);
// The server's vendor release as four numbers joined by ".".
char* x_release_text(int release, char* buffer);
double refresh_rate(Display* display, int screen, int print);
void print_screen_info();
// The tick rate to report from a first measure t and, when t is neither 100
// nor 1000, a second measure t2: t2 wins when it is closer to 100 (t2 < 400)
// or 1000 (otherwise) than t is.
int choose_tick_rate(int t, int t2);
void print_machine_section();
// The "-sysinfo" report: its machine and screen sections, then (from the
// audio subsystem) the devices' section, then the end.
void print_system_report_start();
void print_system_report_end();
