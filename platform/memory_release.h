// Gives the memory a group's samples held back to the system, so that a
// process that has trained stays small while it idles.
#pragma once

#include <utility>

// Returns the heap's free pages to the system (glibc's malloc_trim; the C
// runtime's and the process heap compacted on Windows).
void releaseFreeMemory();

// A heap of its own for what is made inside `make` on this thread, on
// Windows: its heap is destroyed, all its pages with it, when the object
// goes, so every such allocation must be freed by then. Elsewhere the
// ordinary heap serves, and releaseFreeMemory returns its pages.
class PrivateHeap {
 public:
  PrivateHeap();
  ~PrivateHeap();
  PrivateHeap(const PrivateHeap&) = delete;
  PrivateHeap& operator=(const PrivateHeap&) = delete;

  template <class Make>
  auto allocateIn(Make&& make) {
    const Using use(*this);
    return std::forward<Make>(make)();
  }

 private:
  class Using {
   public:
    explicit Using(PrivateHeap& heap);
    ~Using();
    Using(const Using&) = delete;
    Using& operator=(const Using&) = delete;

   private:
    void* before_;
  };
  void* heap_ = nullptr;  // the system's heap handle on Windows
};
