// Fuzzes what `nnet classify` does with a picture file's bytes: the decoder
// (stb_image for PNG, JPEG, BMP, GIF and PPM/PGM, with our checks around
// it), the centre square and the scaling to 32 x 32. A picture that decodes
// must have the extents and bytes it says; one that does not must say why.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dataset/picture_files.h"
#include "recognizer/display_image.h"

namespace {

void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "picture_fuzzer.cpp:%d: check failed\n", line);
  std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

// Pictures of up to a megapixel: enough for every format's paths, small
// enough to decode many a second.
constexpr uint64_t FUZZ_PIXELS = uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that any read past it shows.
  const std::vector<uint8_t> exact(data, data + size);
  RgbaPicture picture;
  std::string error;
  if (!decodePicture(exact.data(), exact.size(), picture, error, FUZZ_PIXELS)) {
    check(!error.empty());
    return 0;
  }
  check(picture.width > 0 && picture.height > 0);
  check(static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height) <=
        FUZZ_PIXELS);
  check(picture.rgba.size() == static_cast<size_t>(picture.width) * picture.height * 4);
  const SmallPicture small = squarePicture(picture);
  const DisplayImage image = displayImageOf(small);
  check(image.width == 32 && image.height == 32);
  return 0;
}
