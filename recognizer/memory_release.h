// Gives the memory the heap holds free back to the system, so that a process
// that has trained and freed its groups' samples stays small while it idles.
#pragma once

void releaseFreeMemory();
