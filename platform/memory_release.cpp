#include "platform/memory_release.h"

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

// Under AddressSanitizer the blocks come from the sanitizer's own allocator,
// and glibc's malloc_trim would walk arenas that were never set up.
#if defined(__SANITIZE_ADDRESS__)
#define NN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NN_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && !defined(NN_SANITIZER_ALLOCATOR)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>
#endif

void releaseFreeMemory() {
#if defined(NN_SANITIZER_ALLOCATOR)
  // The sanitizer's allocator keeps its pages as it likes.
#elif defined(__GLIBC__)
  // Every arena's free pages, not only those at the top of the main one.
  malloc_trim(0);
#elif defined(_WIN32)
  // The C runtime's heap, then the process heap (which it may be): free
  // blocks are joined and their pages decommitted.
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
#endif
}

#if defined(_WIN32)

// Every block of the C++ allocation calls comes from the C runtime's heap, or
// from the private heap this thread uses at the time. A header just before
// the block tells which, and where the allocation begins, so that any thread
// can free it.
namespace {

thread_local HANDLE currentHeap = nullptr;

struct BlockHeader {
  void* start;
  HANDLE heap;  // null: the C runtime's heap
};

void* allocateBlock(std::size_t size, std::size_t alignment) {
  if (alignment < __STDCPP_DEFAULT_NEW_ALIGNMENT__) alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  const std::size_t extra = alignment + sizeof(BlockHeader);
  if (size > SIZE_MAX - extra) return nullptr;
  const HANDLE heap = currentHeap;
  void* start = heap != nullptr ? HeapAlloc(heap, 0, size + extra) : std::malloc(size + extra);
  if (start == nullptr) return nullptr;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + sizeof(BlockHeader);
  const std::uintptr_t aligned = (first + alignment - 1) / alignment * alignment;
  BlockHeader* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
  header->start = start;
  header->heap = heap;
  return reinterpret_cast<void*>(aligned);
}

void freeBlock(void* block) {
  if (block == nullptr) return;
  const BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->heap != nullptr)
    HeapFree(header->heap, 0, header->start);
  else
    std::free(header->start);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* block = allocateBlock(size == 0 ? 1 : size, alignment)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

PrivateHeap::PrivateHeap() : heap_(HeapCreate(0, 0, 0)) {}

PrivateHeap::~PrivateHeap() {
  if (heap_ != nullptr) HeapDestroy(static_cast<HANDLE>(heap_));
}

PrivateHeap::Using::Using(PrivateHeap& heap) : before_(currentHeap) {
  if (heap.heap_ != nullptr) currentHeap = static_cast<HANDLE>(heap.heap_);
}

PrivateHeap::Using::~Using() {
  currentHeap = static_cast<HANDLE>(before_);
}

void* operator new(std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateBlock(size == 0 ? 1 : size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateBlock(size == 0 ? 1 : size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateBlock(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateBlock(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
  freeBlock(block);
}
void operator delete[](void* block) noexcept {
  freeBlock(block);
}
void operator delete(void* block, std::size_t) noexcept {
  freeBlock(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  freeBlock(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  freeBlock(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  freeBlock(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  freeBlock(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  freeBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  freeBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  freeBlock(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  freeBlock(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  freeBlock(block);
}

#else

PrivateHeap::PrivateHeap() = default;
PrivateHeap::~PrivateHeap() = default;
PrivateHeap::Using::Using(PrivateHeap&) : before_(nullptr) {}
PrivateHeap::Using::~Using() = default;

#endif
