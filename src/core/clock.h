// Wall-clock helpers, duration and calendar-time texts, the record epoch
// that gives every ring sample a time, and the kernel timer tick rate.
// Main thread only.
#pragma once

#include <sys/time.h>

struct record_epoch_state {
  int year = 0;   // 0 in elapsed-time mode
  int month = 0;  // 0..11
  int day = 0;    // 0..30
  int hour = 0, minute = 0, second = 0;  // second may be 60 with "-utc"
  int microsecond = 0;
  int fixed = 0;     // set by "-utc": starts and stops leave it alone
  int relative = 1;  // elapsed-time mode: month and day shown from 0
  int leap = 0;
  double microseconds_of_day = 0.0;
  timeval record_start{};
  timeval last_stop{};
  unsigned ring_wraps = 0;
  int epoch_position = 0;
  double samples_folded = 0.0;
};
extern record_epoch_state record_epoch;

// The calendar fields of one instant.
struct epoch_time {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  int leap = 0;
};

extern const int month_lengths[2][12];

void stamp_time(timeval& t);
// Microseconds since t, which becomes now; with restart t counts as zero
// and only the sub-second part is returned.
long elapsed_us(timeval& t, int restart);
long debug_timer_us(int restart);
double seconds_since(const timeval& t);
void split_microseconds(double x, int& hour, int& minute, int& second, int& microsecond);
// "H:MM:SS.mmm" (".uuuuuu" with micro) of n samples at ms_per_sample;
// returns the terminating zero written into buffer (at least 32 bytes).
char* format_duration(double samples, char* buffer, int micro);
int is_leap_year(int year);
void epoch_time_of(double samples, const record_epoch_state& epoch, epoch_time& out);
// "YYYY:MM:DD-hh:mm:ss.uuuuuu"; buffer of at least 40 bytes.
char* format_epoch_time(double samples, const record_epoch_state& epoch, char* buffer);
void epoch_start(record_epoch_state& epoch, int stamp, int ring_position);
void epoch_rebase(record_epoch_state& epoch, int stamp);
int re_epoch_periodic(record_epoch_state& epoch, double samples, int kept);
// slide_size: samples per history line, for the span the history holds.
void re_epoch_record_stop(record_epoch_state& epoch, int zero_add, int slide_size);
// "-utc" text: 1, or -1 (epoch unchanged) when it does not parse.
int set_fixed_epoch(const char* text, record_epoch_state& epoch);
// Ticks per second of the kernel's timer interrupt; 0 when unknown.
int kernel_tick_rate();
// Count of the first "timer" line of an interrupts listing (0 when none).
long long parse_timer_interrupts(const char* text);
int debug_interval_elapsed(double seconds);
// The next debug line may follow at once (a new measurement).
void reset_debug_interval();
