// "-debug": tracing lines on standard error, where every layer may ask
// whether to write them.
#pragma once

// 1 when "-debug" was given.
int spectro_debug();
