// The bit view window's start state and stored position. The window itself
// is not built yet.
#pragma once

void init_bit_view();
void set_bit_view_position(int x, int y);
void get_bit_view_position(int* x, int* y);
