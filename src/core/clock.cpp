/*
 * Keeps wall-clock timings and the record epoch, which maps a count of ring samples to a calendar
 * or elapsed time. epoch_start resets the epoch to elapsed-time mode at a ring position unless a
 * "-utc" time fixes it. epoch_time_of adds samples times ms_per_sample to the epoch's microseconds
 * of day and carries whole days through month_lengths. re_epoch_periodic and epoch_rebase move the
 * epoch forward. re_epoch_record_stop turns the time of the last stop back into a UTC anchor for
 * the earliest sample still held. kernel_tick_rate counts timer interrupts from /proc/interrupts
 * over about 1.2 seconds.
 */
#include "core/clock.h"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applied_options.h"
#include "core/buffers.h"
#include "core/options.h"
#include "core/rates.h"
#include "core/sample_rings.h"

record_epoch_state record_epoch;

// Row 0 is for common years and row 1 for leap years, indexed by is_leap_year's 0 or 1; columns
// are months 0..11.
const int month_lengths[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

namespace {

// Shared by debug_timer_us and kernel_tick_rate's measurements.
timeval debug_timer{};
// Time of the last debug line, which debug_interval_elapsed compares against.
double last_debug_seconds = 0.0;

double day_microseconds(const record_epoch_state& e) {
  // Example: 01:02:03 and 4 microseconds give (3600 + 120 + 3) * 1e6 + 4 = 3723000004.
  return (e.hour * 3600.0 + e.minute * 60.0 + e.second) * 1e6 + e.microsecond;
}

// Moves the epoch itself forward by n samples.
void advance_epoch(record_epoch_state& e, double samples) {
  epoch_time t;
  // The epoch's own fields feed epoch_time_of, so afterwards the sample that was n past the epoch
  // counts as sample 0.
  epoch_time_of(samples, e, t);
  e.year = t.year;
  e.month = t.month;
  e.day = t.day;
  e.hour = t.hour;
  e.minute = t.minute;
  e.second = t.second;
  e.microsecond = t.microsecond;
  e.leap = t.leap;
  e.microseconds_of_day = day_microseconds(e);
}

// A "-utc" value given on the command line fixes the epoch the first time
// anything starts it.
void adopt_utc_option(record_epoch_state& e) {
  // Only the global record_epoch adopts the option, and only once: fixed is set here, so later
  // starts return early.
  if (e.fixed || !options_applied.utc_fixed || &e != &record_epoch) return;
  const utc_epoch_value& v = options_applied.epoch;
  e.year = v.year;
  e.month = v.month;
  e.day = v.day;
  e.hour = v.hour;
  e.minute = v.minute;
  e.second = v.second;
  e.microsecond = v.microsecond;
  e.fixed = 1;
  e.relative = 0;
  e.leap = is_leap_year(e.year);
  e.microseconds_of_day = day_microseconds(e);
}

bool debug_on() { return settings_resources.debug != 0; }

}  // namespace

void stamp_time(timeval& t) { gettimeofday(&t, nullptr); }

long elapsed_us(timeval& t, int restart) {
  // With restart, t becomes zero, so d is the whole clock and only the microsecond part is
  // returned.
  if (restart) t = timeval{};
  timeval now;
  gettimeofday(&now, nullptr);
  const long d = static_cast<long>(now.tv_sec - t.tv_sec);
  const long u = static_cast<long>(now.tv_usec - t.tv_usec);
  t = now;
  // u may be negative when d is 1: 10.900000 to 11.100000 gives -800000 + 1000000 = 200000. Gaps
  // of 2147 s or more saturate so the result stays within a 32-bit long.
  if (d == 0) return u;
  if (d == 1) return u + 1000000L;
  if (restart) return u;
  if (d < 2147) return u + d * 1000000L;
  return 2147000000L;
}

long debug_timer_us(int restart) { return elapsed_us(debug_timer, restart); }

double seconds_since(const timeval& t) {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec - t.tv_sec) + static_cast<double>(now.tv_usec - t.tv_usec) * 1e-6;
}

namespace {
// One split in units where `unit` is one second; fraction rounded, carried.
void split_units(double x, double unit, int& hour, int& minute, int& second, int& fraction) {
  // trunc keeps the sign, so a negative x yields all-negative fields.
  const double h = std::trunc(x / (3600.0 * unit));
  double rest = x - h * 3600.0 * unit;
  const double m = std::trunc(rest / (60.0 * unit));
  rest -= m * 60.0 * unit;
  const double s = std::trunc(rest / unit);
  rest -= s * unit;
  long long hh = static_cast<long long>(h), mm = static_cast<long long>(m), ss = static_cast<long long>(s);
  // Rounding can reach a whole unit. Example with unit 1e6: x = 59999999.6 gives s = 59 and f =
  // 1000000, which carries to 00:01:00.000000.
  long long f = std::llround(rest);
  const long long whole = static_cast<long long>(unit);
  // The carry goes at most as far as hours; hours are never wrapped at 24.
  if (f >= whole) {
    f -= whole;
    if (++ss >= 60) {
      ss -= 60;
      if (++mm >= 60) {
        mm -= 60;
        ++hh;
      }
    }
  } else if (f <= -whole) {
    f += whole;
    if (--ss <= -60) {
      ss += 60;
      if (--mm <= -60) {
        mm += 60;
        --hh;
      }
    }
  }
  hour = static_cast<int>(hh);
  minute = static_cast<int>(mm);
  second = static_cast<int>(ss);
  fraction = static_cast<int>(f);
}

char* write_fields(char* out, int hour, int minute, int second, int fraction, int digits) {
  // Writes at most 48 bytes, terminator included; returns the end of the text, or out when
  // snprintf fails.
  const int n = std::snprintf(out, 48, "%02d:%02d:%02d.%0*d", hour, minute, second, digits, fraction);
  return out + (n > 0 ? n : 0);
}
}  // namespace

void split_microseconds(double x, int& hour, int& minute, int& second, int& microsecond) {
  split_units(x, 1e6, hour, minute, second, microsecond);
}

char* format_duration(double samples, char* buffer, int micro) {
  // t is in milliseconds. The micro form splits microseconds with 1e6 per second. The other form
  // splits milliseconds with 1e3 per second: t = 61234.5 gives 00:01:01.235.
  const double t = samples * ms_per_sample;
  int h, m, s, f;
  if (micro) {
    split_units(t * 1000.0, 1e6, h, m, s, f);
    return write_fields(buffer, h, m, s, f, 6);
  }
  split_units(t, 1e3, h, m, s, f);
  return write_fields(buffer, h, m, s, f, 3);
}

// Gregorian rule: 1900 gives 0 and 2000 gives 1.
int is_leap_year(int year) { return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0; }

void epoch_time_of(double samples, const record_epoch_state& epoch, epoch_time& out) {
  int hour, minute, second, micro;
  split_microseconds(samples * ms_per_sample * 1000.0 + epoch.microseconds_of_day, hour, minute, second, micro);
  out.minute = minute;
  out.second = second;
  out.microsecond = micro;
  out.year = epoch.year;
  out.month = epoch.month;
  out.day = epoch.day;
  out.leap = epoch.leap;
  // Hours past 23 carry into days, and day and month are zero-based. Example: epoch day 30 of
  // month 0 with hour 25 gives day 31, which is at least 31, so the result is day 0 of month 1 at
  // hour 1.
  if (hour > 23) {
    out.hour = hour % 24;
    long long day = static_cast<long long>(epoch.day) + hour / 24;
    // An out-of-range month counts as month 0, so the table index stays valid.
    int month = epoch.month < 0 || epoch.month > 11 ? 0 : epoch.month;
    int year = epoch.year;
    int leap = epoch.leap ? 1 : 0;
    // A loop, because a large sample count can cross several months and years; year 9999 rolls to
    // 0.
    while (day >= month_lengths[leap][month]) {
      day -= month_lengths[leap][month];
      if (++month > 11) {
        month = 0;
        year = year >= 9999 ? 0 : year + 1;
        leap = is_leap_year(year);
      }
    }
    out.day = static_cast<int>(day);
    out.month = month;
    out.year = year;
    out.leap = leap;
  } else {
    out.hour = hour;
  }
}

char* format_epoch_time(double samples, const record_epoch_state& epoch, char* buffer) {
  epoch_time t;
  epoch_time_of(samples, epoch, t);
  // Elapsed-time mode prints month and day from 0. Calendar mode adds 1, since both are stored
  // zero-based.
  const int base = epoch.relative ? 0 : 1;
  const int n = std::snprintf(buffer, 40, "%04d:%02d:%02d-%02d:%02d:%02d.%06d", t.year, t.month + base,
                              t.day + base, t.hour, t.minute, t.second, t.microsecond);
  // On truncation the returned pointer is clamped to the last byte of the 40.
  return buffer + (n > 0 ? (n < 40 ? n : 39) : 0);
}

void epoch_start(record_epoch_state& epoch, int stamp, int ring_position) {
  // stamp records the wall-clock start even for a fixed epoch.
  if (stamp) stamp_time(epoch.record_start);
  adopt_utc_option(epoch);
  // A fixed epoch keeps its date and its position and wrap count. Otherwise time restarts from
  // zero at ring_position.
  if (epoch.fixed) return;
  epoch.year = epoch.month = epoch.day = 0;
  epoch.hour = epoch.minute = epoch.second = epoch.microsecond = 0;
  epoch.relative = 1;
  epoch.leap = 0;
  epoch.microseconds_of_day = 0.0;
  epoch.ring_wraps = 0;
  epoch.epoch_position = ring_position;
  epoch.samples_folded = 0.0;
}

void epoch_rebase(record_epoch_state& epoch, int stamp) {
  // For a non-fixed epoch this is a plain restart at position 0. A fixed one is instead advanced
  // by the samples written since its position. Example: position 1000, write position 500, one
  // wrap with ring_wrap_end 10000 gives n = 500 - 1000 + 10000 = 9500.
  epoch_start(epoch, stamp, 0);
  if (!epoch.fixed) return;
  const double n = static_cast<double>(sample_rings.ring_write_pos) - epoch.epoch_position +
                   static_cast<double>(epoch.ring_wraps) * sample_rings.ring_wrap_end;
  if (n > 0) advance_epoch(epoch, n);
  epoch.ring_wraps = 0;
  epoch.epoch_position = 0;
  epoch.samples_folded = 0.0;
}

int re_epoch_periodic(record_epoch_state& epoch, double samples, int kept) {
  // The folded samples move the epoch forward. kept is returned unchanged as the caller's new
  // count, and samples_folded totals what was folded.
  const double d = samples - kept;
  epoch.samples_folded += d;
  advance_epoch(epoch, d);
  if (debug_on()) {
    char text[48];
    format_epoch_time(0.0, epoch, text);
    std::fprintf(stderr, "re_epoch_periodic %s samples=%.2f wraps=%d\n", text, d,
                 static_cast<int>(epoch.ring_wraps));
  }
  return kept;
}

void re_epoch_record_stop(record_epoch_state& epoch, int zero_add, int slide_size) {
  // A fixed "-utc" epoch is never re-anchored to the stop time.
  if (epoch.fixed) return;
  const int w = sample_rings.ring_write_pos;
  // Samples covered by the history's lines, used when the epoch position itself is no longer held.
  const int held_span = (history_span_lines - 1) * slide_size;
  long long c = 0, p = 0;
  // c counts samples from the anchor to the write position, and p is the anchor's ring position.
  // With no wrap, the epoch position stays the anchor.
  if (epoch.ring_wraps == 0) {
    c = w - epoch.epoch_position;
    p = epoch.epoch_position;
  } else if (epoch.ring_wraps == 1 && epoch.epoch_position < w) {
    c = held_span;
    p = w - c;
  } else if (epoch.ring_wraps == 1) {
    c = static_cast<long long>(sample_rings.ring_wrap_end) - epoch.epoch_position + w;
    p = static_cast<long long>(epoch.epoch_position) - sample_rings.ring_wrap_end;
  } else {
    c = held_span;
    p = w - c;
  }
  // The anchor's time is the last stop minus (c - zero_add) samples. Example: s = 2.5 and last
  // stop 100.200000 give 98 s and -300000 us, normalized below to 97.700000.
  const double s = static_cast<double>(c - zero_add) * ms_per_sample / 1000.0;
  const double whole = std::trunc(s);
  long long wsec = static_cast<long long>(whole);
  long long usec = std::llround((s - whole) * 1e6);
  long long anchor_sec = static_cast<long long>(epoch.last_stop.tv_sec) - wsec;
  long long anchor_usec = static_cast<long long>(epoch.last_stop.tv_usec) - usec;
  while (anchor_usec < 0) {
    anchor_usec += 1000000;
    --anchor_sec;
  }
  while (anchor_usec >= 1000000) {
    anchor_usec -= 1000000;
    ++anchor_sec;
  }
  const time_t when = static_cast<time_t>(anchor_sec);
  struct tm parts;
  // If gmtime_r fails, the epoch is left unchanged.
  if (gmtime_r(&when, &parts) == nullptr) return;
  epoch.year = parts.tm_year + 1900;
  epoch.month = parts.tm_mon;
  // tm_mday is 1-based, and the epoch keeps days zero-based.
  epoch.day = parts.tm_mday - 1;
  epoch.hour = parts.tm_hour;
  epoch.minute = parts.tm_min;
  epoch.second = parts.tm_sec;
  epoch.microsecond = static_cast<int>(anchor_usec);
  epoch.relative = 0;
  epoch.leap = is_leap_year(epoch.year);
  epoch.ring_wraps = 0;
  epoch.samples_folded = 0.0;
  epoch.epoch_position = static_cast<int>(p);
  epoch.microseconds_of_day = day_microseconds(epoch);
  if (debug_on()) {
    char text[48];
    format_epoch_time(0.0, epoch, text);
    std::fprintf(stderr, "re_epoch_record_stop %s zero_add=%d\n", text, zero_add);
  }
}

int set_fixed_epoch(const char* text, record_epoch_state& epoch) {
  utc_epoch_value v;
  // The epoch is untouched unless the text parses.
  if (parse_utc_text(text, v) != 1) return -1;
  epoch.year = v.year;
  epoch.month = v.month;
  epoch.day = v.day;
  epoch.hour = v.hour;
  epoch.minute = v.minute;
  epoch.second = v.second;
  epoch.microsecond = v.microsecond;
  epoch.fixed = 1;
  epoch.relative = 0;
  epoch.leap = is_leap_year(epoch.year);
  epoch.microseconds_of_day = day_microseconds(epoch);
  return 1;
}

long long parse_timer_interrupts(const char* text) {
  // Scans line by line for the first line containing "timer" and reads the number after that
  // line's first colon. Example: "  0:   12345   IO-APIC   2-edge   timer" gives 12345. A timer
  // line without a colon gives 0.
  if (!text) return 0;
  const char* line = text;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    const std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
    const char* hit = static_cast<const char*>(memmem(line, len, "timer", 5));
    if (hit) {
      const char* colon = static_cast<const char*>(std::memchr(line, ':', len));
      if (!colon) return 0;
      const char* p = colon + 1;
      while (p < line + len && (*p == ' ' || *p == '\t')) ++p;
      long long v = 0;
      while (p < line + len && *p >= '0' && *p <= '9' && v < (1LL << 56)) v = v * 10 + (*p++ - '0');
      return v;
    }
    if (!end) break;
    line = end + 1;
  }
  return 0;
}

namespace {
long long read_tick_counter() {
  // Returns 0 when the file cannot be opened. At most 16383 bytes are read into a static buffer,
  // so calls must not overlap.
  FILE* f = std::fopen("/proc/interrupts", "r");
  if (!f) return 0;
  // Only the first lines matter; the timer line comes early.
  static char text[16384];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  return parse_timer_interrupts(text);
}

// Busy-polls up to 1000 reads for the count to change. It returns right after a step of exactly
// one tick, or at the fourth larger jump. With no change, it returns the last count.
long long sync_to_tick() {
  long long last = read_tick_counter();
  int big_changes = 0;
  for (int i = 0; i < 1000; ++i) {
    const long long now = read_tick_counter();
    if (now != last) {
      if (now - last == 1 || big_changes >= 3) return now;
      ++big_changes;
      last = now;
    }
  }
  return last;
}
}  // namespace

int kernel_tick_rate() {
  // Aligns to a tick, then times one read of the counter twice and keeps the smaller timing as its
  // cost.
  sync_to_tick();
  debug_timer_us(1);
  read_tick_counter();
  const long first = debug_timer_us(0);
  read_tick_counter();
  const long second = debug_timer_us(0);
  const long cost = first < second ? first : second;
  usleep(20000);
  // Counts ticks between two aligned edges about 1.2 s apart. The read cost is added back to the
  // elapsed time. Example: 300 ticks over 1200000 us gives 250.
  const long long c1 = sync_to_tick();
  debug_timer_us(1);
  usleep(1200000);
  const long long c2 = sync_to_tick();
  const double e = static_cast<double>(debug_timer_us(0)) + cost;
  if (e <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(c2 - c1) / e * 1e6));
}

void reset_debug_interval() { last_debug_seconds = 0.0; }

int debug_interval_elapsed(double seconds) {
  // Nothing is logged in the first half second; after that, at most one line per
  // options_applied.debug_interval seconds.
  if (seconds <= 0.5 || seconds - last_debug_seconds < options_applied.debug_interval) return 0;
  last_debug_seconds = seconds;
  return 1;
}
