// The raw parameters dialog's start state and stored position. The dialog
// itself is not built yet.
#pragma once

void raw_params_init();
void raw_params_set_position(int x, int y);
void raw_params_get_position(int* x, int* y);
// 1 while the dialog is shown (never, for now).
int raw_params_shown();
