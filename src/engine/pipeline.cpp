#include "engine/pipeline.h"

int dsp_thread_count = 0;
int dsp_pipeline_size = 1;

namespace {
int threads_running = 0;
}

void start_dsp_threads() {
  // Jobs run inline until the transform stage exists; the counts chosen by
  // the options stay as they are for when it does.
  if (dsp_pipeline_size < 1) dsp_pipeline_size = 1;
  if (dsp_pipeline_size > max_pipeline_size) dsp_pipeline_size = max_pipeline_size;
  threads_running = 0;
}

void drain_pipeline() {
  // Nothing is ever in flight while jobs run inline.
}

int dsp_threads_running() { return threads_running; }
