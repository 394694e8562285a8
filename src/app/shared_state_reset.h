// Resets the shared records of every layer, so it sits at the top.
#pragma once

// Puts every shared record back to its start state (tests, start-up).
void reset_shared_state();
