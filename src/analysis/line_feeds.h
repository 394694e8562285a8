// The analysis models as the engine's line consumers: average, drift beam,
// measurements, equalization, histogram and waveform take the lines in the
// order of the line's steps.
#pragma once

// Fills line_consumers (engine/line_consumers.h); start-up calls it once,
// and tests that run lines through the models.
void install_line_consumers();
