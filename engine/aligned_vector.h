// Storage on 64-byte lines: a std::vector whose elements start on a cache
// line on every platform (32-bit Windows' malloc gives only 8 or 16 bytes),
// so that where a vector load straddles two lines, and so how fast a kernel
// runs, does not depend on where the heap happened to place a volume.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

constexpr std::size_t STORAGE_ALIGNMENT = 64;

template <class T>
struct AlignedAllocator {
  using value_type = T;

  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{STORAGE_ALIGNMENT}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{STORAGE_ALIGNMENT}); }

  friend bool operator==(const AlignedAllocator&, const AlignedAllocator&) { return true; }
};

template <class T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

// Element by element, as two std::vectors compare, so that storage compares
// with a list of values.
template <class T>
bool operator==(const AlignedVector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
