// Durations, calendar times of ring samples, the "-utc" epoch, the epoch
// anchored at a record stop, and the timer-line parsing.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <string>

#include "app/shared_state_reset.h"
#include "core/buffers.h"
#include "core/clock.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"

namespace {

// Each test starts from reset shared state and engine geometry and an empty record epoch, so
// epochs, rates and ring positions set by one test do not carry into the next.
struct clock_test : ::testing::Test {
  void SetUp() override {
    reset_shared_state();
    reset_engine_geometry();
    record_epoch = record_epoch_state{};
  }
  // At 1000 Hz one sample is 1 ms, so the sample counts in the tables read directly as
  // milliseconds.
  void set_rate(double hz) { ms_per_sample = 1000.0 / hz; }
};

// format_duration writes into the buffer and returns its end; the string is built from that span,
// so no terminator is needed.
std::string duration(double samples, int micro) {
  char b[64];
  char* end = format_duration(samples, b, micro);
  return std::string(b, end);
}

std::string epoch_text(double samples, const record_epoch_state& e) {
  char b[64];
  char* end = format_epoch_time(samples, e, b);
  return std::string(b, end);
}

TEST_F(clock_test, durations_round_and_carry) {
  set_rate(1000.0);
  // Rounding carries upward: 999.9996 ms becomes 00:00:01.000 and 3599999.9996 ms carries through
  // seconds and minutes to 01:00:00.000; 360000000 ms shows that the hour field grows past two
  // digits, and micro set to 1 prints six fraction digits.
  struct row {
    double samples;
    int micro;
    const char* text;
  } rows[] = {
      {1, 0, "00:00:00.001"},
      {3600000, 0, "01:00:00.000"},
      {999.9996, 0, "00:00:01.000"},
      {3599999.9996, 0, "01:00:00.000"},
      {0, 0, "00:00:00.000"},
      {1.5, 1, "00:00:00.001500"},
      {360000000, 0, "100:00:00.000"},
  };
  for (const row& r : rows) EXPECT_EQ(duration(r.samples, r.micro), r.text) << r.samples;
}

// 3599999999.6 us rounds to 3600000000 and must carry all the way into one hour; 90061000001 us is
// 25 h 1 min 1 s 1 us, so hours are not wrapped at a day.
TEST_F(clock_test, split_microseconds_carries_into_hours) {
  int h, m, s, u;
  split_microseconds(3599999999.6, h, m, s, u);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(u, 0);
  split_microseconds(90061000001.0, h, m, s, u);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(u, 1);
}

// Two hours past 23:00 crosses midnight: 2004 and 2000 reach Feb 29 while 2003 and 1900 go to Mar
// 1, the year after 9999 prints as 0000, and 40 days from Jan 1 land on Feb 10.
TEST_F(clock_test, fixed_epoch_crosses_days_months_and_years) {
  set_rate(1000.0);
  const double two_hours = 2 * 3600 * 1000.0;
  struct row {
    const char* utc;
    double samples;
    const char* text;
  } rows[] = {
      {"2004:02:28:23:00:00", two_hours, "2004:02:29-01:00:00.000000"},
      {"2003:02:28:23:00:00", two_hours, "2003:03:01-01:00:00.000000"},
      {"2000:02:28:23:00:00", two_hours, "2000:02:29-01:00:00.000000"},
      {"1900:02:28:23:00:00", two_hours, "1900:03:01-01:00:00.000000"},
      {"2006:12:31:23:30:00.250000", two_hours, "2007:01:01-01:30:00.250000"},
      {"9999:12:31:23:00:00", two_hours, "0000:01:01-01:00:00.000000"},
      {"2007:05:06:07:08:09", 0, "2007:05:06-07:08:09.000000"},
      {"2007:01:01:00:00:00", 40.0 * 24 * 3600 * 1000, "2007:02:10-00:00:00.000000"},
  };
  for (const row& r : rows) {
    record_epoch_state e;
    ASSERT_EQ(set_fixed_epoch(r.utc, e), 1) << r.utc;
    EXPECT_EQ(epoch_text(r.samples, e), r.text) << r.utc;
  }
}

// Two-digit years 00 to 79 read as 20xx and 80 to 99 as 19xx, slashes work as separators and
// second 60 is accepted; month 13, hour 24, a date with no time and fractional seconds are refused
// with -1.
TEST_F(clock_test, utc_text_years_and_rejections) {
  struct row {
    const char* text;
    int result;
    int year;
  } rows[] = {
      {"07-01-02 03:04:05", 1, 2007},
      {"79-01-02 03:04:05", 1, 2079},
      {"80-01-02 03:04:05", 1, 1980},
      {"1999/12/31/23/59/60", 1, 1999},
      {"2007-13-02 03:04:05", -1, 0},
      {"2007-01-02 24:04:05", -1, 0},
      {"2007-01-02", -1, 0},
      {"2007-01-02 03:04:05.12", -1, 0},
      {"", -1, 0},
      {"0", 1, 0},
  };
  for (const row& r : rows) {
    record_epoch_state e;
    // The year is seeded with 1234 so that a refused text can be seen to leave the epoch
    // untouched.
    e.year = 1234;
    EXPECT_EQ(set_fixed_epoch(r.text, e), r.result) << r.text;
    if (r.result == 1) {
      EXPECT_EQ(e.year, r.year) << r.text;
      EXPECT_EQ(e.fixed, 1);
      EXPECT_EQ(e.relative, 0);
    } else {
      EXPECT_EQ(e.year, 1234) << "a bad text leaves the epoch alone: " << r.text;
      EXPECT_EQ(e.fixed, 0);
    }
  }
}

TEST_F(clock_test, elapsed_mode_reads_zero_at_the_epoch) {
  set_rate(8000.0);
  epoch_start(record_epoch, 1, 500);
  EXPECT_EQ(record_epoch.relative, 1);
  EXPECT_EQ(record_epoch.epoch_position, 500);
  EXPECT_EQ(epoch_text(0, record_epoch), "0000:00:00-00:00:00.000000");
  EXPECT_EQ(epoch_text(8000.0 * 86400 + 4, record_epoch), "0000:00:01-00:00:00.000500");
}

TEST_F(clock_test, start_and_stop_leave_a_fixed_epoch_alone) {
  set_rate(1000.0);
  ASSERT_EQ(set_fixed_epoch("2010-06-07 08:09:10", record_epoch), 1);
  epoch_start(record_epoch, 1, 77);
  stamp_time(record_epoch.last_stop);
  re_epoch_record_stop(record_epoch, 0, geometry.slide_size);
  EXPECT_EQ(epoch_text(0, record_epoch), "2010:06:07-08:09:10.000000");
  // A rebase moves a fixed epoch forward with the samples since it.
  sample_rings.ring_write_pos = 5000;
  record_epoch.epoch_position = 0;
  record_epoch.ring_wraps = 0;
  // Write position 5000 at 1 ms a sample is 5 s, so the fixed epoch moves from 08:09:10 to
  // 08:09:15 and its position returns to 0.
  epoch_rebase(record_epoch, 0);
  EXPECT_EQ(epoch_text(0, record_epoch), "2010:06:07-08:09:15.000000");
  EXPECT_EQ(record_epoch.epoch_position, 0);
}

TEST_F(clock_test, record_stop_anchors_the_first_held_sample_before_the_stop) {
  set_rate(1000.0);
  sample_rings.ring_size = 100000;
  sample_rings.ring_write_pos = 10000;  // 10 s held, no wrap
  epoch_start(record_epoch, 0, 0);
  record_epoch.last_stop.tv_sec = 1700000000;  // 2023-11-14 22:13:20 UTC
  record_epoch.last_stop.tv_usec = 250000;
  // 10000 samples at 1 ms are 10 s held, so the first sample is anchored 10 s before the stop
  // (22:13:10.25) and sample 10000 falls on the stop itself.
  re_epoch_record_stop(record_epoch, 0, geometry.slide_size);
  EXPECT_EQ(record_epoch.relative, 0);
  EXPECT_EQ(epoch_text(0, record_epoch), "2023:11:14-22:13:10.250000");
  EXPECT_EQ(epoch_text(10000, record_epoch), "2023:11:14-22:13:20.250000");

  // Zeros added at the stop do not count as held time; microseconds borrow.
  record_epoch = record_epoch_state{};
  sample_rings.ring_write_pos = 10700;
  record_epoch.last_stop.tv_sec = 1700000000;
  record_epoch.last_stop.tv_usec = 100000;
  // 10700 written less 200 added zeros leaves 10500 held, 10.5 s; 22:13:20.1 minus 10.5 s gives
  // 22:13:09.6, borrowing a second for the microseconds.
  re_epoch_record_stop(record_epoch, 200, geometry.slide_size);
  EXPECT_EQ(epoch_text(0, record_epoch), "2023:11:14-22:13:09.600000");
}

TEST_F(clock_test, record_stop_after_wraps_holds_the_history_span) {
  set_rate(1000.0);
  history_span_lines = 101;
  geometry.slide_size = 100;
  sample_rings.ring_size = 50000;
  sample_rings.ring_wrap_end = 40000;
  sample_rings.ring_write_pos = 20000;
  struct row {
    unsigned wraps;
    int position;
    int new_position;
    const char* first;
  } rows[] = {
      {2, 0, 10000, "2023:11:14-22:13:10.000000"},   // held: 100 lines of 100
      {1, 5000, 10000, "2023:11:14-22:13:10.000000"},
      {1, 30000, -10000, "2023:11:14-22:12:50.000000"},  // 10 s to the wrap, 20 s after
  };
  // Each row clears ring_wraps; the new position is the write position (20000) less the held
  // samples, 10000 when the history caps the span and 30000 in the last row, which gives -10000.
  for (const row& r : rows) {
    record_epoch = record_epoch_state{};
    record_epoch.ring_wraps = r.wraps;
    record_epoch.epoch_position = r.position;
    record_epoch.last_stop.tv_sec = 1700000000;
    re_epoch_record_stop(record_epoch, 0, geometry.slide_size);
    EXPECT_EQ(record_epoch.epoch_position, r.new_position) << r.wraps << " " << r.position;
    EXPECT_EQ(record_epoch.ring_wraps, 0u);
    EXPECT_EQ(epoch_text(0, record_epoch), r.first) << r.wraps << " " << r.position;
  }
}

TEST_F(clock_test, periodic_fold_keeps_the_offset_it_returns) {
  set_rate(1000.0);
  ASSERT_EQ(set_fixed_epoch("2001-01-01 00:00:00", record_epoch), 1);
  // 86400000 + 5000 ms with offset 5000: one whole day goes into samples_folded and 5000 is
  // returned, so offset 5000 reads as the next day at 00:00:05.
  EXPECT_EQ(re_epoch_periodic(record_epoch, 86400000.0 + 5000, 5000), 5000);
  EXPECT_EQ(record_epoch.samples_folded, 86400000.0);
  EXPECT_EQ(epoch_text(5000, record_epoch), "2001:01:02-00:00:05.000000");
}

TEST_F(clock_test, leap_years) {
  struct row {
    int year, leap;
  } rows[] = {{2004, 1}, {2003, 0}, {1900, 0}, {2000, 1}, {2100, 0}, {2400, 1}};
  // The rows cover plain fours, a non-leap year, centuries that are not leap years (1900, 2100)
  // and centuries divisible by 400 (2000, 2400).
  for (const row& r : rows) EXPECT_EQ(is_leap_year(r.year), r.leap) << r.year;
}

TEST_F(clock_test, timer_line_of_an_interrupt_listing) {
  // The count is the first number after the colon on a line that names a timer; lines without one,
  // an empty or null listing and a timer line with no colon all give 0.
  EXPECT_EQ(parse_timer_interrupts("           CPU0       CPU1\n"
                                   "  0:        123456          0   IO-APIC   2-edge      timer\n"
                                   "  1:          9          0   IO-APIC   1-edge      i8042\n"),
            123456);
  EXPECT_EQ(parse_timer_interrupts("LOC:   88   99   Local timer interrupts\n"), 88);
  EXPECT_EQ(parse_timer_interrupts("  1:  9  i8042\n"), 0);
  EXPECT_EQ(parse_timer_interrupts(""), 0);
  EXPECT_EQ(parse_timer_interrupts(nullptr), 0);
  EXPECT_EQ(parse_timer_interrupts("timer without colon 5\n"), 0);
}

TEST_F(clock_test, elapsed_microseconds_never_go_backwards) {
  timeval t;
  stamp_time(t);
  // Read right after the stamp, the elapsed time is not negative and stays under one second.
  const long a = elapsed_us(t, 0);
  EXPECT_GE(a, 0);
  EXPECT_LT(elapsed_us(t, 1), 1000000);
  EXPECT_GE(seconds_since(t), 0.0);
}

}  // namespace
