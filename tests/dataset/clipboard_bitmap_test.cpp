// Clipboard bitmaps in the layouts programs put there come out as BMP files
// that the picture reader decodes to their pixels; broken ones are refused.
#include "dataset/clipboard_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dataset/picture_files.h"

namespace {

// The 3 x 2 picture of every case, top row first: red, green, blue, alpha.
// Its width makes rows of 24 bits a pixel need padding.
const uint8_t PICTURE[6][4] = {{255, 0, 0, 255},  {0, 255, 0, 255},  {0, 0, 255, 255},
                               {10, 20, 30, 255}, {40, 50, 60, 128}, {70, 80, 90, 0}};

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void append32(std::vector<uint8_t>& bytes, uint32_t value) {
  put32(bytes, bytes.size(), value);
}

struct Layout {
  uint32_t headerBytes = 40;
  uint16_t bitsPerPixel = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  bool topDown = false;
  std::vector<uint32_t> masks = {};  // written after a 40-byte header, or in a larger one
  std::vector<uint32_t> table = {};  // palette or colour table entries
  // A pixel's bits from its index in PICTURE.
  std::function<uint32_t(int)> pixel;
};

// The bitmap as the clipboard holds it: header, masks, table, pixel rows.
std::vector<uint8_t> clipboardBitmap(const Layout& layout) {
  std::vector<uint8_t> b;
  put32(b, 0, layout.headerBytes);
  put32(b, 4, 3);
  put32(b, 8, layout.topDown ? static_cast<uint32_t>(-2) : 2u);
  b.resize(layout.headerBytes, 0);
  b[12] = 1;
  b[14] = static_cast<uint8_t>(layout.bitsPerPixel);
  put32(b, 16, layout.compression);
  put32(b, 32, layout.coloursUsed);
  if (layout.headerBytes == 40) {
    for (uint32_t m : layout.masks) append32(b, m);
  } else {
    for (size_t i = 0; i < layout.masks.size(); ++i) put32(b, 40 + 4 * i, layout.masks[i]);
  }
  for (uint32_t entry : layout.table) append32(b, entry);
  const int bytesPerPixel = layout.bitsPerPixel / 8;
  for (int row = 0; row < 2; ++row) {
    const int y = layout.topDown ? row : 1 - row;
    size_t rowStart = b.size();
    for (int x = 0; x < 3; ++x) {
      const uint32_t bits = layout.pixel(y * 3 + x);
      for (int k = 0; k < std::max(bytesPerPixel, 1); ++k)
        b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    }
    while ((b.size() - rowStart) % 4 != 0) b.push_back(0);
  }
  return b;
}

uint32_t bgr(int i) {
  return uint32_t{PICTURE[i][2]} | uint32_t{PICTURE[i][1]} << 8 | uint32_t{PICTURE[i][0]} << 16;
}

uint32_t bgra(int i) {
  return bgr(i) | uint32_t{PICTURE[i][3]} << 24;
}

// The picture with every alpha 255, or as it is.
std::vector<uint8_t> expected(bool withAlpha) {
  std::vector<uint8_t> rgba;
  for (const auto& p : PICTURE)
    rgba.insert(rgba.end(), {p[0], p[1], p[2], withAlpha ? p[3] : uint8_t{255}});
  return rgba;
}

TEST(ClipboardBitmap, EveryLayoutDecodesToItsPixels) {
  struct Case {
    const char* name;
    Layout layout;
    bool withAlpha;
  };
  // Colour masks in the order blue, green, red from the low byte up, but
  // swapped, so that a reader that passed them over would get red for blue.
  const std::vector<uint32_t> swapped = {0x000000FF, 0x0000FF00, 0x00FF0000};
  auto rgbx = [](int i) {
    return uint32_t{PICTURE[i][0]} | uint32_t{PICTURE[i][1]} << 8 | uint32_t{PICTURE[i][2]} << 16;
  };
  const Case cases[] = {
      {"24 bits, rows bottom-up", {.pixel = bgr}, false},
      {"24 bits, rows top-down", {.topDown = true, .pixel = bgr}, false},
      {"24 bits with a colour table to leave out",
       {.coloursUsed = 2, .table = {0x123456, 0x654321}, .pixel = bgr},
       false},
      {"32 bits with a spare byte of 0", {.bitsPerPixel = 32, .pixel = bgr}, false},
      {"32 bits with spare bytes set", {.bitsPerPixel = 32, .pixel = bgra}, false},
      {"32 bits, masks after the header",
       {.bitsPerPixel = 32, .compression = 3, .masks = swapped, .pixel = rgbx},
       false},
      {"32 bits, masks left out", {.bitsPerPixel = 32, .compression = 3, .pixel = bgra}, false},
      {"a V5 header with an alpha mask",
       {.headerBytes = 124,
        .bitsPerPixel = 32,
        .compression = 3,
        .topDown = true,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixel = bgra},
       true},
      {"8 bits of a palette of six",
       {.bitsPerPixel = 8,
        .coloursUsed = 6,
        .table = {bgr(0), bgr(1), bgr(2), bgr(3), bgr(4), bgr(5)},
        .pixel = [](int i) { return static_cast<uint32_t>(5 - i); }},
       false},
  };
  for (const Case& c : cases) {
    Layout layout = c.layout;
    // Palette entries in reverse, so that pixel i names entry 5 - i.
    if (layout.bitsPerPixel == 8) std::reverse(layout.table.begin(), layout.table.end());
    const std::vector<uint8_t> bitmap = clipboardBitmap(layout);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(bitmapFileOfClipboardBitmap(bitmap.data(), bitmap.size(), file, error))
        << c.name << ": " << error;
    RgbaPicture picture;
    ASSERT_TRUE(decodePicture(file.data(), file.size(), picture, error)) << c.name << ": " << error;
    EXPECT_EQ(picture.width, 3) << c.name;
    EXPECT_EQ(picture.height, 2) << c.name;
    EXPECT_EQ(picture.rgba, expected(c.withAlpha)) << c.name;
  }
}

TEST(ClipboardBitmap, BrokenBitmapsAreRefusedWithTheReason) {
  const std::vector<uint8_t> whole = clipboardBitmap({.pixel = bgr});
  const std::vector<uint8_t> palette = clipboardBitmap(
      {.bitsPerPixel = 8, .coloursUsed = 6, .table = {1, 2, 3, 4, 5, 6}, .pixel = [](int i) {
         return static_cast<uint32_t>(i);
       }});
  std::vector<uint8_t> oldHeader = whole;
  put32(oldHeader, 0, 12);
  std::vector<uint8_t> bigPalette = palette;
  put32(bigPalette, 32, 257);
  struct Case {
    const char* name;
    std::vector<uint8_t> bitmap;
    const char* reason;
  };
  const Case cases[] = {
      {"three bytes", {40, 0, 0}, "of 3 bytes"},
      {"a header of 12 bytes", oldHeader, "with a header of 12 bytes"},
      {"a header cut short", {whole.begin(), whole.begin() + 30}, "whose header is cut short"},
      {"the last row cut short",
       {whole.begin(), whole.end() - 1},
       "whose pixels are cut short (23 of 24 bytes)"},
      {"a palette cut short",
       {palette.begin(), palette.begin() + 50},
       "whose colour table is cut short"},
      {"a palette of 257 colours", bigPalette, "with a palette of 257 colours"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(bitmapFileOfClipboardBitmap(c.bitmap.data(), c.bitmap.size(), file, error))
        << c.name;
    EXPECT_EQ(error,
              std::string("not a picture that can be read (a clipboard bitmap ") + c.reason + ")")
        << c.name;
  }
}

}  // namespace
