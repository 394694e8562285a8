#include "files/raw_params.h"

namespace {
struct raw_params_state {
  int shown = 0;
  int x = -1, y = -1;
};
raw_params_state raw_params;
}  // namespace

void raw_params_init() { raw_params = raw_params_state{}; }

void raw_params_set_position(int x, int y) {
  raw_params.x = x;
  raw_params.y = y;
}

void raw_params_get_position(int* x, int* y) {
  if (x) *x = raw_params.x;
  if (y) *y = raw_params.y;
}

int raw_params_shown() { return raw_params.shown; }
