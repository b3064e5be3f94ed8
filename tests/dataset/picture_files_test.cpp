// Picture files for classification: every format decodes to the same pixels,
// anything else is refused with a reason, and the centre square is scaled to
// 32 x 32 by area with worked-out values; a picture file of a record is
// answered as Enter answers the record.
#include "dataset/picture_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/random.h"
#include "recognizer/evaluation.h"
#include "recognizer/group_network.h"
#include "tests/support/records.h"

namespace {

// A picture whose pixel (x, y) is colour(x, y) with alpha 255.
RgbaPicture pictureOf(int32_t width, int32_t height,
                      const std::function<PixelColour(int, int)>& colour) {
  RgbaPicture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const PixelColour c = colour(x, y);
      p.rgba.insert(p.rgba.end(), {c.red, c.green, c.blue, 255});
    }
  return p;
}

// Neighbours differ in every channel, and no two pixels are alike.
PixelColour patterned(int x, int y) {
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(255 - y * 7 - x),
          static_cast<uint8_t>((x * 13 + y * 29) % 256)};
}

SmallPicture smallOf(const std::function<PixelColour(int, int)>& colour) {
  SmallPicture s{};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const PixelColour c = colour(x, y);
      const size_t p = static_cast<size_t>((y * 32 + x) * 3);
      s[p] = c.red;
      s[p + 1] = c.green;
      s[p + 2] = c.blue;
    }
  return s;
}

// The 3 x 2 picture that every file of the decoding test holds: red, green,
// blue / grey 0, 128 and 255 where grey files are concerned.
const uint8_t COLOUR_PIXELS[] = {255, 0,  0,  0,  255, 0,  0,  0,  255,
                                 10,  20, 30, 40, 50,  60, 70, 80, 90};
const uint8_t GREY_PIXELS[] = {0, 128, 255, 7, 77, 177};

std::vector<uint8_t> netpbm(const char* magic, const uint8_t* pixels, size_t bytes,
                            const char* largest = "255", const char* extents = "3 2") {
  const std::string head = std::string(magic) + "\n# a comment\n" + extents + "\n" + largest + "\n";
  std::vector<uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), pixels, pixels + bytes);
  return file;
}

// A 24-bit BMP: rows bottom-up (or top-down, of a negative height), blue
// green red, each padded to 4 bytes.
std::vector<uint8_t> bmp(const uint8_t* rgb, bool topDown = false) {
  const uint32_t rowBytes = 12, size = 54 + rowBytes * 2;
  std::vector<uint8_t> f(size, 0);
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, size);
  u32(10, 54);
  u32(14, 40);
  u32(18, 3);
  u32(22, topDown ? static_cast<uint32_t>(-2) : 2u);
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = rgb + (y * 3 + x) * 3;
      uint8_t* to = &f[54 + (topDown ? y : 1 - y) * rowBytes + x * 3];
      to[0] = p[2];
      to[1] = p[1];
      to[2] = p[0];
    }
  return f;
}

std::vector<uint8_t> withAlpha(const uint8_t* pixels, int channels, uint8_t alpha) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 6; ++i) {
    out.insert(out.end(), pixels + i * channels, pixels + (i + 1) * channels);
    out.push_back(alpha);
  }
  return out;
}

std::vector<uint8_t> rgbaOf(const uint8_t* pixels, int channels, uint8_t alpha) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) out.push_back(pixels[i * channels + (channels == 1 ? 0 : k)]);
    out.push_back(alpha);
  }
  return out;
}

TEST(PictureFiles, EveryFormatDecodesToTheSamePixels) {
  const std::vector<uint8_t> colourAlpha = withAlpha(COLOUR_PIXELS, 3, 100);
  const std::vector<uint8_t> greyAlpha = withAlpha(GREY_PIXELS, 1, 7);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"PNG", encodePng(3, 2, 3, COLOUR_PIXELS), rgbaOf(COLOUR_PIXELS, 3, 255)},
      {"PNG with alpha", encodePng(3, 2, 4, colourAlpha.data()), colourAlpha},
      {"grey PNG", encodePng(3, 2, 1, GREY_PIXELS), rgbaOf(GREY_PIXELS, 1, 255)},
      {"grey PNG with alpha", encodePng(3, 2, 2, greyAlpha.data()), rgbaOf(GREY_PIXELS, 1, 7)},
      {"PPM", netpbm("P6", COLOUR_PIXELS, 18), rgbaOf(COLOUR_PIXELS, 3, 255)},
      {"PGM", netpbm("P5", GREY_PIXELS, 6), rgbaOf(GREY_PIXELS, 1, 255)},
      {"BMP", bmp(COLOUR_PIXELS), rgbaOf(COLOUR_PIXELS, 3, 255)},
      {"top-down BMP", bmp(COLOUR_PIXELS, true), rgbaOf(COLOUR_PIXELS, 3, 255)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    RgbaPicture picture;
    std::string error;
    ASSERT_TRUE(decodePicture(c.file.data(), c.file.size(), picture, error)) << c.what << error;
    EXPECT_EQ(picture.width, 3) << c.what;
    EXPECT_EQ(picture.height, 2) << c.what;
    EXPECT_EQ(picture.rgba, c.rgba) << c.what;
  }
}

TEST(PictureFiles, AnythingElseIsRefusedWithTheReason) {
  const std::vector<uint8_t> png = encodePng(3, 2, 3, COLOUR_PIXELS);
  const std::string text = "not a picture at all";
  // A JPEG whose first Huffman table has 16 x 17 codes: the decoder would
  // write past its tables.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x23, 0x00};
  jpeg.resize(jpeg.size() + 16, 17);
  jpeg.resize(jpeg.size() + 272, 1);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    uint64_t maxPixels;
    const char* says;
  } cases[] = {
      {"empty", {}, MAX_PICTURE_PIXELS, "the file is empty"},
      {"text", {text.begin(), text.end()}, MAX_PICTURE_PIXELS, "unknown image type"},
      {"cut short", {png.begin(), png.begin() + 40}, MAX_PICTURE_PIXELS, "not a picture"},
      {"cut before its checksum",
       {png.begin(), png.end() - 13},
       MAX_PICTURE_PIXELS,
       "a PNG chunk runs past the end"},
      {"too large", png, 5, "too large: 3 x 2 pixels (at most 5)"},
      {"a PPM of no pixels", netpbm("P6", COLOUR_PIXELS, 0), MAX_PICTURE_PIXELS, "cut short"},
      {"a PGM cut short", netpbm("P5", GREY_PIXELS, 5), MAX_PICTURE_PIXELS, "cut short"},
      // The decoder would read these as if their largest value were 255.
      {"a 16-bit PGM", netpbm("P5", COLOUR_PIXELS, 12, "65535"), MAX_PICTURE_PIXELS,
       "a PPM or PGM of largest value 65535; only 255 is read"},
      {"a PPM of largest value 15", netpbm("P6", COLOUR_PIXELS, 18, "15"), MAX_PICTURE_PIXELS,
       "largest value 15"},
      {"a JPEG table too large", jpeg, MAX_PICTURE_PIXELS, "more than 256 codes"},
      {"a PPM of width x", netpbm("P6", COLOUR_PIXELS, 18, "255", "x 2"), MAX_PICTURE_PIXELS,
       "a PPM or PGM with a bad width (not a whole number from 1 up)"},
      {"a PPM of width 3x", netpbm("P6", COLOUR_PIXELS, 18, "255", "3x 2"), MAX_PICTURE_PIXELS,
       "a PPM or PGM with a bad width"},
      {"a PPM of width 0", netpbm("P6", COLOUR_PIXELS, 18, "255", "0 2"), MAX_PICTURE_PIXELS,
       "a PPM or PGM with a bad width"},
      {"a PGM of height -2", netpbm("P5", GREY_PIXELS, 6, "255", "3 -2"), MAX_PICTURE_PIXELS,
       "a PPM or PGM with a bad height"},
  };
  for (const auto& c : cases) {
    RgbaPicture picture;
    std::string error;
    EXPECT_FALSE(decodePicture(c.file.data(), c.file.size(), picture, error, c.maxPixels))
        << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PictureFiles, TheCentreSquareIsTaken) {
  // Columns or rows outside the square are white; the square is patterned.
  const struct {
    int32_t width, height, left, top;
  } cases[] = {
      {32, 32, 0, 0}, {34, 32, 1, 0}, {33, 32, 0, 0}, {32, 35, 0, 1}, {32, 37, 0, 2},
  };
  for (const auto& c : cases) {
    const RgbaPicture picture = pictureOf(c.width, c.height, [&](int x, int y) {
      const int i = x - c.left, j = y - c.top;
      return i >= 0 && i < 32 && j >= 0 && j < 32 ? patterned(i, j) : PixelColour{255, 255, 255};
    });
    EXPECT_EQ(squarePicture(picture), smallOf(patterned)) << c.width << " x " << c.height;
  }
}

TEST(PictureFiles, WholeNumberEnlargementsComeBackExactly) {
  for (int32_t factor : {2, 3, 5, 8}) {
    const RgbaPicture picture = pictureOf(
        32 * factor, 32 * factor, [&](int x, int y) { return patterned(x / factor, y / factor); });
    EXPECT_EQ(squarePicture(picture), smallOf(patterned)) << factor;
  }
}

TEST(PictureFiles, EachPixelIsTheMeanOfItsAreaRoundedOnce) {
  // 48 x 48 of columns 0, 255, 0, 255, ...: a result pixel covers one and a
  // half columns, (0 + 255 / 2) / 1.5 = 85 or (255 + 0 / 2) / 1.5 = 170.
  const RgbaPicture stripes = pictureOf(48, 48, [](int x, int) {
    const uint8_t v = x % 2 == 0 ? 0 : 255;
    return PixelColour{v, v, v};
  });
  const SmallPicture small = squarePicture(stripes);
  const uint8_t expected[] = {85, 85, 170, 170};
  for (int y = 0; y < 32; y += 7)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(small[static_cast<size_t>((y * 32 + x) * 3 + 1)], expected[x % 4]) << x;

  // 64 x 64: each result pixel is the mean of a 2 x 2 block of the red
  // channel's values, rounded to the nearest, halves up.
  const struct {
    uint8_t block[4];
    uint8_t mean;
  } blocks[] = {
      {{0, 0, 0, 1}, 0}, {{0, 1, 1, 1}, 1}, {{0, 0, 1, 1}, 1}, {{1, 1, 1, 2}, 1}, {{2, 2, 3, 3}, 3},
  };
  const RgbaPicture quarters = pictureOf(64, 64, [&](int x, int y) {
    const auto& b = blocks[(x / 2) % 5];
    return PixelColour{b.block[(y % 2) * 2 + x % 2], 0, 0};
  });
  const SmallPicture means = squarePicture(quarters);
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(means[static_cast<size_t>(x * 3)], blocks[x % 5].mean) << x;
}

TEST(PictureFiles, TransparentPixelsAreComposedOverWhite) {
  const struct {
    uint8_t rgba[4];
    uint8_t rgb[3];
  } cases[] = {
      {{200, 40, 0, 255}, {200, 40, 0}},      {{0, 0, 0, 0}, {255, 255, 255}},
      {{100, 100, 100, 51}, {224, 224, 224}},  // (100 * 51 + 255 * 204) / 255
      {{0, 0, 0, 128}, {127, 127, 127}},       // 255 * 127 / 255
      {{10, 250, 0, 1}, {254, 255, 254}},      // 254.04, 254.98, 254.0
  };
  for (const auto& c : cases) {
    RgbaPicture picture;
    picture.width = picture.height = 32;
    for (int i = 0; i < 32 * 32; ++i) picture.rgba.insert(picture.rgba.end(), c.rgba, c.rgba + 4);
    const SmallPicture small = squarePicture(picture);
    for (size_t q = 0; q < 32 * 32; q += 97)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(small[q * 3 + k], c.rgb[k]) << int(c.rgba[3]) << " " << k;
  }
  // Composed before scaling: a transparent black and an opaque black pixel
  // side by side make mid grey, not black.
  RgbaPicture mixed;
  mixed.width = mixed.height = 64;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      mixed.rgba.insert(mixed.rgba.end(), {0, 0, 0, static_cast<uint8_t>(x % 2 == 0 ? 255 : 0)});
  EXPECT_EQ(squarePicture(mixed)[0], 128);  // (0 + 255) / 2 = 127.5, halves up
}

// A record written as a PNG, as an enlarged PNG and as a PPM shows the
// record's picture in the window's layout, byte for byte, and is answered as
// Enter answers the record.
TEST(PictureFiles, APictureOfARecordIsAnsweredAsEnterAnswersTheRecord) {
  NetworkBank bank;
  RandomSource random;
  for (int32_t g : {2, 5, 11, 19}) appendGroupLayers(bank.network(g), RECORD_IMAGE_SIZE, random);
  const Record record = pictureRecord(5, 3, patterned);
  DisplayImage shown{};
  shown.width = shown.height = 32;
  clearDisplayImage(shown);
  copyRecordToDisplayImage(shown, record.data());
  ClassAnswer enter;
  enter = classifyAllGroups(bank, shown);
  ASSERT_GE(enter.group, 0);

  const SmallPicture small = smallOf(patterned);
  std::vector<uint8_t> large;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const PixelColour c = patterned(x / 3, y / 3);
      large.insert(large.end(), {c.red, c.green, c.blue});
    }
  const std::string head = "P6 32 32 255\n";
  std::vector<uint8_t> ppm(head.begin(), head.end());
  ppm.insert(ppm.end(), small.begin(), small.end());
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"PNG", encodePng(32, 32, 3, small.data())},
      {"PNG x 3", encodePng(96, 96, 3, large.data())},
      {"PPM", ppm},
  };
  for (const auto& c : cases) {
    RgbaPicture picture;
    std::string error;
    ASSERT_TRUE(decodePicture(c.file.data(), c.file.size(), picture, error)) << c.what;
    const DisplayImage image = displayImageOf(squarePicture(picture));
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 4096),
              std::vector<uint8_t>(shown.pixels, shown.pixels + 4096))
        << c.what;
    ClassAnswer state;
    const std::vector<RankedAnswer> ranked = classifyAndRank(bank, image, state);
    EXPECT_EQ(state.group, enter.group) << c.what;
    EXPECT_EQ(state.classInGroup, enter.classInGroup) << c.what;
    EXPECT_EQ(state.score, enter.score) << c.what;
    // Every class of the four groups with networks, the Enter answer first,
    // best first after it.
    ASSERT_EQ(ranked.size(), 20u) << c.what;
    EXPECT_EQ(ranked[0].group, enter.group);
    EXPECT_EQ(ranked[0].classInGroup, enter.classInGroup);
    for (size_t i = 1; i < ranked.size(); ++i) EXPECT_GE(ranked[i - 1].score, ranked[i].score);
  }
}

}  // namespace
