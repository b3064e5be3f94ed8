// The one place where the stb picture reader and writer are compiled, from
// the headers of Debian's libstb-dev. Only the formats nnet reads are built
// in. The reader runs its plain code on every platform: its SIMD JPEG code
// is left out of the 32-bit MinGW build anyway, and without it a JPEG gives
// the same pixels in both builds. Files are read by nnet itself. The
// decoder's memory comes through dataset/picture_memory.h.
#include <cstdlib>

#include "dataset/picture_memory.h"

namespace {

thread_local bool ranShort = false;
thread_local size_t allocationLimit = 0;

}  // namespace

bool pictureMemoryRanShort() {
  return ranShort;
}
void forgetPictureMemoryShortage() {
  ranShort = false;
}
void limitPictureAllocations(size_t bytes) {
  allocationLimit = bytes;
}

void* allocatePictureMemory(size_t size) {
  void* memory = allocationLimit != 0 && size > allocationLimit ? nullptr : std::calloc(1, size);
  if (memory == nullptr) ranShort = true;
  return memory;
}

void* reallocatePictureMemory(void* pointer, size_t size) {
  void* memory =
      allocationLimit != 0 && size > allocationLimit ? nullptr : std::realloc(pointer, size);
  if (memory == nullptr) ranShort = true;
  return memory;
}

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_NO_SIMD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MALLOC(size) allocatePictureMemory(size)
#define STBI_REALLOC(pointer, size) reallocatePictureMemory(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
