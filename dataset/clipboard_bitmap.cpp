#include "dataset/clipboard_bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t PLAIN_PIXELS = 0;   // BI_RGB
constexpr uint32_t MASKED_PIXELS = 3;  // BI_BITFIELDS
constexpr size_t FILE_HEADER_BYTES = 14;
constexpr size_t MASK_BYTES = 12;  // red, green and blue after a 40-byte header

uint32_t read32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void write32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool refuse(std::string& error, const std::string& reason) {
  error = "not a picture that can be read (a clipboard bitmap " + reason + ")";
  return false;
}

}  // namespace

bool bitmapFileOfClipboardBitmap(const uint8_t* bitmap, size_t size, std::vector<uint8_t>& file,
                                 std::string& error) {
  if (size < 4) return refuse(error, "of " + std::to_string(size) + " bytes");
  const uint32_t headerBytes = read32(bitmap);
  if (headerBytes != 40 && headerBytes != 56 && headerBytes != 108 && headerBytes != 124)
    return refuse(error, "with a header of " + std::to_string(headerBytes) + " bytes");
  if (size < headerBytes) return refuse(error, "whose header is cut short");
  const int32_t width = static_cast<int32_t>(read32(bitmap + 4));
  const int32_t height = static_cast<int32_t>(read32(bitmap + 8));
  const uint32_t bitsPerPixel = uint32_t{bitmap[14]} | uint32_t{bitmap[15]} << 8;
  const uint32_t compression = read32(bitmap + 16);
  const uint32_t coloursUsed = read32(bitmap + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN)
    return refuse(error,
                  "of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

  size_t at = headerBytes;
  // The masks: where the header holds none they follow it, unless the
  // pixels fill what is left (some programs leave them out).
  size_t masksAfterHeader = 0;
  bool masksMissing = false;
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * bitsPerPixel + 31) / 32 * 4;
  const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(std::llabs(height));
  const bool uncompressed = compression == PLAIN_PIXELS || compression == MASKED_PIXELS;
  if (headerBytes == 40 && compression == MASKED_PIXELS) {
    masksMissing = size - at < MASK_BYTES + pixelBytes && size - at >= pixelBytes;
    if (!masksMissing) masksAfterHeader = MASK_BYTES;
  }
  at += masksAfterHeader;
  // A palette for 8 bits a pixel or fewer; a colour table beside pixels of
  // more bits only suggests colours, and the reader would take it for pixels.
  const uint64_t paletteEntries =
      bitsPerPixel <= 8 ? (coloursUsed != 0 ? coloursUsed : uint64_t{1} << bitsPerPixel)
                        : coloursUsed;
  if (bitsPerPixel <= 8 && paletteEntries > 256)
    return refuse(error, "with a palette of " + std::to_string(paletteEntries) + " colours");
  if (at > size || (size - at) / 4 < paletteEntries)
    return refuse(error, "whose colour table is cut short");
  const size_t paletteBytes = static_cast<size_t>(paletteEntries) * 4;
  const size_t pixelsAt = at + paletteBytes;
  if (uncompressed && size - pixelsAt < pixelBytes)
    return refuse(error, "whose pixels are cut short (" + std::to_string(size - pixelsAt) + " of " +
                             std::to_string(pixelBytes) + " bytes)");
  const size_t keptPalette = bitsPerPixel <= 8 ? paletteBytes : 0;
  const size_t pixelsLeft = uncompressed ? static_cast<size_t>(pixelBytes) : size - pixelsAt;
  if (FILE_HEADER_BYTES + at + MASK_BYTES + keptPalette + pixelsLeft > UINT32_MAX)
    return refuse(error, "of 4 GiB or more");

  // The fourth byte of 32-bit pixels after a 40-byte header is spare,
  // whatever it holds: with the masks of the plain layout and none for
  // alpha, the reader takes them as opaque. 16-bit pixels whose masks are
  // missing are read in the plain layout.
  const bool plainMasks =
      headerBytes == 40 && bitsPerPixel == 32 && (compression == PLAIN_PIXELS || masksMissing);
  file.assign(FILE_HEADER_BYTES, 0);
  file.insert(file.end(), bitmap, bitmap + headerBytes);
  if (plainMasks) {
    write32(&file[FILE_HEADER_BYTES + 16], MASKED_PIXELS);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) {
      file.resize(file.size() + 4);
      write32(&file[file.size() - 4], mask);
    }
  } else if (masksMissing) {
    write32(&file[FILE_HEADER_BYTES + 16], PLAIN_PIXELS);
  } else {
    file.insert(file.end(), bitmap + headerBytes, bitmap + at);
  }
  file.insert(file.end(), bitmap + at, bitmap + at + keptPalette);
  const size_t offset = file.size();
  file.insert(file.end(), bitmap + pixelsAt, bitmap + pixelsAt + pixelsLeft);
  file[0] = 'B';
  file[1] = 'M';
  write32(&file[2], static_cast<uint32_t>(file.size()));
  write32(&file[10], static_cast<uint32_t>(offset));
  return true;
}
