#include "recognizer/memory_release.h"

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

void releaseFreeMemory() {
#if defined(__GLIBC__)
  // Every arena's free pages, not only those at the top of the main one.
  malloc_trim(0);
#elif defined(_WIN32)
  // The C runtime's heap, then the process heap (which it may be): free
  // blocks are joined and their pages decommitted.
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
#endif
}
