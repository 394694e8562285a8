// Set while the program itself resizes its windows, so that the resize
// handlers tell such a resize from the user's.
#pragma once

extern int self_resize;   // 1 while the program itself resizes windows (default 1)
