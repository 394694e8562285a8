#include "files/bit_view.h"

namespace {
struct bit_view_state {
  int shown = 0;
  int x = -1, y = -1;
  int raster_bits = 384;
};
bit_view_state bit_view;
}  // namespace

void init_bit_view() { bit_view = bit_view_state{}; }

void set_bit_view_position(int x, int y) {
  bit_view.x = x;
  bit_view.y = y;
}

void get_bit_view_position(int* x, int* y) {
  if (x) *x = bit_view.x;
  if (y) *y = bit_view.y;
}
