#include "tools/picture_files.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstring>
#include <memory>

#include "dataset/training_file.h"

namespace {

constexpr int32_t SIDE = 32;

// The source pixels that one result pixel's stretch of the square covers
// along one axis, and how much of each: in units of 1/32 of a source pixel,
// result pixel i covers [i S, (i + 1) S) of a square of S pixels, and source
// pixel j covers [32 j, 32 j + 32). The weights of one stretch add up to S.
struct Stretch {
  int32_t first = 0;             // the first source pixel, from the square's edge
  std::vector<int64_t> weights;  // of source pixels first, first + 1, ...
};

std::array<Stretch, SIDE> stretchesFor(int64_t side) {
  std::array<Stretch, SIDE> stretches;
  for (int64_t i = 0; i < SIDE; ++i) {
    const int64_t begin = i * side, end = (i + 1) * side;
    Stretch& s = stretches[static_cast<size_t>(i)];
    s.first = static_cast<int32_t>(begin / SIDE);
    for (int64_t j = s.first; SIDE * j < end; ++j)
      s.weights.push_back(std::min(end, SIDE * (j + 1)) - std::max(begin, SIDE * j));
  }
  return stretches;
}

// A binary PPM or PGM ("P6", "P5") must hold every pixel its header names,
// which the decoder does not check. The header: the two magic bytes, then
// width, height and largest value, each after white space and comments
// ("#" to the line's end), and one white space byte before the pixels.
bool netpbmCutShort(const uint8_t* bytes, size_t size) {
  if (size < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  size_t at = 2;
  auto space = [](uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  uint64_t fields[3] = {0, 0, 0};
  for (uint64_t& field : fields) {
    for (;;) {
      while (at < size && space(bytes[at])) ++at;
      if (at >= size || bytes[at] != '#') break;
      while (at < size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    }
    while (at < size && bytes[at] >= '0' && bytes[at] <= '9' && field < (uint64_t{1} << 28))
      field = field * 10 + (bytes[at++] - '0');
  }
  ++at;  // the one white space byte
  // (Fields stop growing at 2^28, so the product cannot overflow.)
  const uint64_t channels = bytes[1] == '6' ? 3 : 1, sampleBytes = fields[2] > 255 ? 2 : 1;
  const uint64_t pixelBytes = fields[0] * fields[1] * channels * sampleBytes;
  return at > size || size - at < pixelBytes;
}

}  // namespace

bool decodePicture(const uint8_t* bytes, size_t size, RgbaPicture& picture, std::string& error,
                   uint64_t maxPixels) {
  if (size > static_cast<size_t>(INT_MAX)) {
    error = "file of 2 GiB or more";
    return false;
  }
  const int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  // The extents first, so that a picture too large is refused before the
  // decoder makes room for it.
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
    error = std::string("not a picture that can be read (") + stbi_failure_reason() + ")";
    return false;
  }
  if (width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels) {
    error = "too large: " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels (at most " + std::to_string(maxPixels) + ")";
    return false;
  }
  if (netpbmCutShort(bytes, size)) {
    error = "not a picture that can be read (its pixels are cut short)";
    return false;
  }
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes, length, &width, &height, &channels, 4), stbi_image_free);
  if (pixels == nullptr) {
    error = std::string("not a picture that can be read (") + stbi_failure_reason() + ")";
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 4);
  return true;
}

SmallPicture squarePicture(const RgbaPicture& picture) {
  const int32_t side = std::min(picture.width, picture.height);
  const int32_t left = (picture.width - side) / 2, top = (picture.height - side) / 2;
  const std::array<Stretch, SIDE> stretches = stretchesFor(side);
  // Each total is in units of 1/255 of a channel step times the weights,
  // which add up to side * side for one result pixel: at most 2^26 * 255^2.
  const int64_t whole = static_cast<int64_t>(side) * side * 255;
  SmallPicture small{};
  for (int32_t y = 0; y < SIDE; ++y) {
    const Stretch& rows = stretches[static_cast<size_t>(y)];
    for (int32_t x = 0; x < SIDE; ++x) {
      const Stretch& columns = stretches[static_cast<size_t>(x)];
      int64_t totals[3] = {0, 0, 0};
      for (size_t r = 0; r < rows.weights.size(); ++r) {
        const size_t row = static_cast<size_t>(top + rows.first) + r;
        const uint8_t* line = picture.rgba.data() + row * static_cast<size_t>(picture.width) * 4;
        for (size_t c = 0; c < columns.weights.size(); ++c) {
          const uint8_t* p = line + (static_cast<size_t>(left + columns.first) + c) * 4;
          const int64_t weight = rows.weights[r] * columns.weights[c];
          const int64_t alpha = p[3];
          for (int k = 0; k < 3; ++k) totals[k] += weight * (p[k] * alpha + 255 * (255 - alpha));
        }
      }
      for (int k = 0; k < 3; ++k)
        small[static_cast<size_t>((y * SIDE + x) * 3 + k)] =
            static_cast<uint8_t>((totals[k] + whole / 2) / whole);
    }
  }
  return small;
}

DisplayImage displayImageOf(const SmallPicture& picture) {
  DisplayImage image{};
  image.width = SIDE;
  image.height = SIDE;
  clearDisplayImage(image);
  for (size_t q = 0; q < SIDE * SIDE; ++q) {
    image.pixels[4 * q] = picture[3 * q + 2];
    image.pixels[4 * q + 1] = picture[3 * q + 1];
    image.pixels[4 * q + 2] = picture[3 * q];
  }
  return image;
}

bool readSmallPicture(const std::string& path, SmallPicture& picture, std::string& error) {
  uint32_t length = 0;
  const auto bytes = readWholeFileOrError(path, &length, error);
  if (!bytes) return false;
  RgbaPicture decoded;
  if (!decodePicture(bytes->data(), length, decoded, error)) return false;
  picture = squarePicture(decoded);
  return true;
}

std::vector<uint8_t> encodePng(int32_t width, int32_t height, int32_t channels,
                               const uint8_t* pixels) {
  std::vector<uint8_t> png;
  auto append = [](void* context, void* data, int size) {
    auto* to = static_cast<std::vector<uint8_t>*>(context);
    const auto* from = static_cast<const uint8_t*>(data);
    to->insert(to->end(), from, from + size);
  };
  if (stbi_write_png_to_func(append, &png, width, height, channels, pixels, width * channels) == 0)
    png.clear();
  return png;
}
