#include "dataset/picture_files.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <memory>

#include "dataset/picture_checks.h"
#include "dataset/picture_memory.h"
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

// The decoder (stb_image 2.27, as Debian 12 has it) trusts the code counts of
// a JPEG's Huffman tables: a table of more than 256 codes is written past
// its arrays. Such a table is looked for in every table segment (0xFF 0xC4)
// that the decoder would come to: the segments one after the other from the
// start marker (after any fill bytes), with the scan data between them
// passed over up to its next marker, as the decoder reads them.
bool jpegTableTooLarge(const uint8_t* bytes, size_t size) {
  size_t at = 0;
  while (at < size && bytes[at] == 0xFF) ++at;
  if (at < 1 || at >= size || bytes[at] != 0xD8) return false;
  auto byte = [&](size_t i) -> uint32_t { return i < size ? bytes[i] : 0; };
  ++at;
  while (at + 1 < size) {
    const uint32_t marker = byte(at + 1);
    // Scan data, fill bytes, stuffed zeros and restart markers.
    if (byte(at) != 0xFF || marker == 0xFF || marker == 0x00 ||
        (marker >= 0xD0 && marker <= 0xD7)) {
      at += byte(at) == 0xFF && marker != 0xFF ? 2 : 1;
      continue;
    }
    if (marker == 0xD9) return false;  // the end
    const uint32_t length = byte(at + 2) << 8 | byte(at + 3);
    if (marker == 0xC4) {
      // Tables follow each other while the segment's length lasts; each is a
      // class and number byte, sixteen counts and as many code values.
      int64_t left = static_cast<int64_t>(length) - 2;
      size_t table = at + 4;
      while (left > 0) {
        const uint32_t kind = byte(table);
        if (kind >> 4 > 1 || (kind & 15) > 3) break;  // refused by the decoder
        uint32_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += byte(table + i);
        if (codes > 256) return true;
        left -= 17 + static_cast<int64_t>(codes);
        table += 17 + codes;
      }
    }
    at += 2 + length;
  }
  return false;
}

std::string extentsText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool decodePicture(const uint8_t* bytes, size_t size, RgbaPicture& picture, std::string& error,
                   uint64_t maxPixels) {
  if (size == 0) {
    error = "the file is empty";
    return false;
  }
  if (size > static_cast<size_t>(INT_MAX)) {
    error = "file of 2 GiB or more";
    return false;
  }
  const int length = static_cast<int>(size);
  if (jpegTableTooLarge(bytes, size)) {
    error = "not a picture that can be read (a JPEG Huffman table of more than 256 codes)";
    return false;
  }
  // The extents and the structure from the headers first: a picture too
  // large is refused before the decoder makes room for it, and one cut short
  // before the decoder fills in what is missing.
  const PictureLayout layout = pictureLayout(bytes, size, maxPixels);
  if (!layout.damage.empty()) {
    error = layout.damage;
    return false;
  }
  int width = 0, height = 0, channels = 0;
  int64_t declaredWidth = layout.width, declaredHeight = layout.height;
  if (!layout.extentsKnown) {
    if (!layout.shortfall.empty()) {
      error = layout.shortfall;
      return false;
    }
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
      error = std::string("not a picture that can be read (") + stbi_failure_reason() + ")";
      return false;
    }
    declaredWidth = width;
    declaredHeight = height;
  }
  if (declaredWidth <= 0 || declaredHeight <= 0) {
    error = "empty: the picture is " + extentsText(declaredWidth, declaredHeight);
    return false;
  }
  if (static_cast<uint64_t>(declaredWidth) * static_cast<uint64_t>(declaredHeight) > maxPixels) {
    error = "too large: " + extentsText(declaredWidth, declaredHeight) + " pixels (at most " +
            std::to_string(maxPixels) + ")";
    return false;
  }
  if (!layout.shortfall.empty()) {
    error = layout.shortfall;
    return false;
  }
  // In the file's own channels, which are then made four here: the
  // decoder's own conversion has read past its buffer for some files.
  forgetPictureMemoryShortage();
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes, length, &width, &height, &channels, 0), stbi_image_free);
  if (pixels == nullptr) {
    const std::string reason = stbi_failure_reason();
    if (pictureMemoryRanShort())
      error = "out of memory: decoding the " + extentsText(declaredWidth, declaredHeight) +
              " picture needs more memory than is free";
    else if (reason == "not enough pixels")
      error = "truncated: the image data of the PNG of " +
              extentsText(declaredWidth, declaredHeight) + " pixels holds fewer than that";
    else
      error = "not a picture that can be read (" + reason + ")";
    return false;
  }
  if (channels < 1 || channels > 4 || width != declaredWidth || height != declaredHeight) {
    error = "not a picture that can be read (" + std::to_string(channels) + " channels of " +
            extentsText(width, height) + " pixels)";
    return false;
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(count * 4);
  const stbi_uc* from = pixels.get();
  for (size_t i = 0; i < count; ++i, from += channels) {
    uint8_t* to = &picture.rgba[i * 4];
    const bool grey = channels <= 2;
    to[0] = from[0];
    to[1] = from[grey ? 0 : 1];
    to[2] = from[grey ? 0 : 2];
    to[3] = channels == 2 ? from[1] : channels == 4 ? from[3] : 255;
  }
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
