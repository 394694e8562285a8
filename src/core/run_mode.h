// The transport state: exactly one of paused, recording and playing is 1,
// matching run_mode; only the three setters change them, on the main thread.
// The line workers, the JACK process thread and the sound paths read them
// while the main thread may change them, hence atomic; a reader that sees the
// new mode also sees what the main thread wrote before it.
#pragma once

#include <atomic>

enum : int { run_mode_pause = 0, run_mode_record = 1, run_mode_play = 2 };

// An int that one thread writes and any thread reads.
class run_mode_flag {
 public:
  constexpr explicit run_mode_flag(int value) : value_(value) {}
  run_mode_flag(const run_mode_flag&) = delete;
  run_mode_flag& operator=(const run_mode_flag&) = delete;
  operator int() const { return value_.load(std::memory_order_acquire); }
  int operator=(int value) {
    value_.store(value, std::memory_order_release);
    return value;
  }

 private:
  std::atomic<int> value_;
};

extern run_mode_flag run_mode;   // 0 pause, 1 record, 2 play
extern run_mode_flag paused;     // exactly one of the three flags is 1, matching run_mode
extern run_mode_flag recording;
extern run_mode_flag playing;

void set_run_mode_pause();
void set_run_mode_record();
void set_run_mode_play();
