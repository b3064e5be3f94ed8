// The loop that a modal dialog runs (window_system.cpp): the program's
// windows keep painting, their timers keep ticking and the display keeps
// being read, but the windows take no input until it ends.
#pragma once

#include <functional>

// Runs until `finished` returns true. It is called whenever the windows have
// nothing to do, with the milliseconds it may wait for its own work.
void runModalLoop(const std::function<bool(int waitMs)>& finished);
