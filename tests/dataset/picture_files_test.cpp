// Picture files for classification: every format decodes to the same pixels,
// whole files of every kind are read as the decoder reads them, anything else
// (a file cut short, an empty or too large picture, memory running out) is
// refused with its reason word for word, and the centre square is scaled to
// 32 x 32 by area with worked-out values; a picture file of a record is
// answered as Enter answers the record.
#include "dataset/picture_files.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <functional>

#include "dataset/picture_memory.h"
#include "engine/random.h"
#include "recognizer/evaluation.h"
#include "recognizer/group_network.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/records.h"

namespace {

// A picture whose pixel (x, y) is colour(x, y) with alpha 255.
RgbaPicture pictureOf(int32_t width, int32_t height,
                      const std::function<PixelColour(int, int)>& colour) {
  // Pixels are appended row by row from the top, four bytes each, so pixel (x, y) starts at (y *
  // width + x) * 4 in rgba.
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
  // The casts wrap modulo 256. Inside 32 x 32 red and green do not wrap: red is at most 31 * 7 +
  // 31 = 248 and green at least 255 - 217 - 31 = 7. Blue wraps there, and the wider pictures that
  // jpegWritten makes wrap red as well.
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(255 - y * 7 - x),
          static_cast<uint8_t>((x * 13 + y * 29) % 256)};
}

// The expected result of squarePicture, built without any scaling: 32 rows from the top, three
// bytes a pixel, so pixel (x, y) starts at (y * 32 + x) * 3.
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
// One byte a pixel, for the same 3 x 2 extent. The values lie far apart, so a swapped or shifted
// pixel shows up in the comparison.
const uint8_t GREY_PIXELS[] = {0, 128, 255, 7, 77, 177};

// The extents and the largest value are passed as text, so that a test can put something other
// than a number there. `bytes` need not match the extents: fewer bytes than they call for make a
// file cut short.
std::vector<uint8_t> netpbm(const char* magic, const uint8_t* pixels, size_t bytes,
                            const char* largest = "255", const char* extents = "3 2") {
  // The comment line makes every file from this helper also test that comments in the header are
  // skipped. Exactly one newline follows the largest value, because the pixels begin right after a
  // single whitespace byte.
  const std::string head = std::string(magic) + "\n# a comment\n" + extents + "\n" + largest + "\n";
  std::vector<uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), pixels, pixels + bytes);
  return file;
}

// A 24-bit BMP: rows bottom-up (or top-down, of a negative height), blue
// green red, each padded to 4 bytes.
std::vector<uint8_t> bmp(const uint8_t* rgb, bool topDown = false) {
  // Three pixels of 3 bytes are 9 bytes, padded to 12. The 54 bytes before them are the file
  // header of 14 and the info header of 40, so the whole file has 54 + 24 = 78 bytes. The vector
  // starts as zeros, which also supplies the padding and marks the pixels as uncompressed.
  const uint32_t rowBytes = 12, size = 54 + rowBytes * 2;
  std::vector<uint8_t> f(size, 0);
  // BMP numbers are little-endian: the lowest byte goes to the lowest position.
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, size);
  // Where the pixels begin, counted from the start of the file; the next number is the info
  // header's own size.
  u32(10, 54);
  u32(14, 40);
  u32(18, 3);
  // The sign of the height gives the order of the rows: 2 stores the bottom row first, -2 the top
  // row first. The cast keeps the two's complement bits of -2.
  u32(22, topDown ? static_cast<uint32_t>(-2) : 2u);
  // One colour plane, and below it 24 bits a pixel. Both are 16-bit fields whose high bytes stay
  // 0.
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = rgb + (y * 3 + x) * 3;
      // In a bottom-up file the picture's row 0 goes to stored row 1, at byte 54 + 12 = 66; in a
      // top-down file it goes to byte 54.
      uint8_t* to = &f[54 + (topDown ? y : 1 - y) * rowBytes + x * 3];
      to[0] = p[2];
      to[1] = p[1];
      to[2] = p[0];
    }
  return f;
}

// Puts the same alpha byte after each of the six pixels of a 3 x 2 picture. `pixels` must hold 6 *
// channels bytes. With 3 channels the result is RGBA, with 1 it is grey and alpha.
std::vector<uint8_t> withAlpha(const uint8_t* pixels, int channels, uint8_t alpha) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 6; ++i) {
    out.insert(out.end(), pixels + i * channels, pixels + (i + 1) * channels);
    out.push_back(alpha);
  }
  return out;
}

// The RGBA bytes a decoder should give for six pixels of one or three channels. A grey value is
// repeated for red, green and blue, since the index stays at 0 when there is one channel.
std::vector<uint8_t> rgbaOf(const uint8_t* pixels, int channels, uint8_t alpha) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) out.push_back(pixels[i * channels + (channels == 1 ? 0 : k)]);
    out.push_back(alpha);
  }
  return out;
}

// JPEG is lossy, so the patterned pixels do not come back exactly. Tests that use these files
// compare with the decoder's own reading or look only at the reason for a refusal.
std::vector<uint8_t> jpegWritten(int32_t width, int32_t height, int quality) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const PixelColour c = patterned(x, y);
      pixels.insert(pixels.end(), {c.red, c.green, c.blue});
    }
  std::vector<uint8_t> jpeg;
  // The writer hands over the file in pieces, so the callback appends each to the vector it gets
  // through the context pointer. The lambda captures nothing, as it has to convert to a plain
  // function pointer.
  stbi_write_jpg_to_func(
      [](void* to, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(to)->insert(
            static_cast<std::vector<uint8_t>*>(to)->end(), bytes, bytes + size);
      },
      &jpeg, width, height, 3, pixels.data(), quality);
  return jpeg;
}

// A `keep` of 0 or more is the number of leading bytes left; a negative one is the number dropped
// from the end, so -2 leaves size - 2 bytes. The file is taken by value, which leaves the caller's
// copy whole for further cases.
std::vector<uint8_t> cut(std::vector<uint8_t> file, ptrdiff_t keep) {
  file.resize(static_cast<size_t>(keep < 0 ? static_cast<ptrdiff_t>(file.size()) + keep : keep));
  return file;
}

std::vector<uint8_t> joined(std::vector<uint8_t> file, const std::vector<uint8_t>& more) {
  file.insert(file.end(), more.begin(), more.end());
  return file;
}

// The file with the big-endian 16 or 32-bit number at `at` replaced.
std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t at, uint32_t value, int bytes) {
  // The highest byte goes first: 8192 in two bytes is 0x20 0x00. Nothing else is adjusted, so a
  // PNG with a patched header keeps the checksum of the old one, and its cases still expect a
  // reason about the size or the data.
  for (int i = 0; i < bytes; ++i)
    file[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  return file;
}

// Gives 0 to 3, shifted by two from row to row: row 0 is 0, 1, 2, 3 and row 1 is 2, 3, 0, 1.
// Swapped rows or columns therefore change the picture.
uint8_t checkered(int x, int y) {
  return static_cast<uint8_t>((x + 2 * y) % 4);
}
// A checkerboard: the lowest bits of x and y differ on every second pixel, so each neighbour
// across or down has the other value.
uint8_t bitOf(int x, int y) {
  return static_cast<uint8_t>((x ^ y) & 1);
}

TEST(PictureFiles, EveryFormatDecodesToTheSamePixels) {
  // Alphas of 100 and 7 are neither 0 nor 255, so a decoder that drops the alpha channel or fills
  // it with 255 fails the comparison.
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
    // An encoder that failed and gave no bytes stops the test here, before the decoder could be
    // blamed for it.
    ASSERT_FALSE(c.file.empty()) << c.what;
    RgbaPicture picture;
    std::string error;
    ASSERT_TRUE(decodePicture(c.file.data(), c.file.size(), picture, error)) << c.what << error;
    EXPECT_EQ(picture.width, 3) << c.what;
    EXPECT_EQ(picture.height, 2) << c.what;
    EXPECT_EQ(picture.rgba, c.rgba) << c.what;
  }
}

// Files of every checked kind, made in several ways, are read as the decoder
// reads them; those made by hand also have their pixels pinned.
TEST(PictureFiles, WholeFilesAreReadAsTheDecoderReadsThem) {
  // The grey expected for each of the four values of checkered: value 1 must come out as 85, value
  // 2 as 170.
  const uint8_t shades[] = {0, 85, 170, 255};
  // Nine 1-bit pixels take 2 bytes, padded to 4. With 54 bytes of headers and a palette of two
  // colours (8 bytes) the file has 62 + 3 * 4 = 74 bytes. Without the last row's two padding bytes
  // it has 72 and must still be read.
  const std::vector<uint8_t> bits = bmpOf(9, 3, 1, 3, bitOf);
  // An empty function converts to false, which turns off the check of pinned pixels for files
  // whose values are not worked out here.
  const std::function<uint8_t(int, int)> none;
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::function<uint8_t(int, int)> grey;  // the pixels' value, when pinned
  } cases[] = {
      {"GIF", gifOf(7, 5, checkered), [&](int x, int y) { return shades[checkered(x, y)]; }},
      {"GIF of several sub-blocks", gifOf(40, 30, checkered),
       [&](int x, int y) { return shades[checkered(x, y)]; }},
      {"1-bit BMP", bits, [](int x, int y) { return uint8_t(bitOf(x, y) * 255); }},
      {"1-bit BMP without its last row's padding", cut(bits, -2),
       [](int x, int y) { return uint8_t(bitOf(x, y) * 255); }},
      {"8-bit BMP", bmpOf(5, 4, 8, 4, [](int x, int y) { return uint8_t(x * 50 + y); }),
       [](int x, int y) { return uint8_t(x * 50 + y); }},
      {"baseline JPEG", jpegOf(24, 16, false, false), [](int, int) { return uint8_t(128); }},
      {"baseline JPEG with restarts", jpegOf(24, 16, false, true),
       [](int, int) { return uint8_t(128); }},
      {"progressive JPEG", jpegOf(64, 64, true, false), [](int, int) { return uint8_t(128); }},
      {"progressive JPEG with restarts", jpegOf(24, 16, true, true),
       [](int, int) { return uint8_t(128); }},
      {"JPEG of full colour", jpegWritten(40, 24, 95), none},
      {"JPEG of halved colour", jpegWritten(41, 23, 50), none},
      {"JPEG of extreme coefficients", jpegOfExtremes(), none},
      {"JPEG with bytes after its end", joined(jpegWritten(40, 24, 50), {0, 0, 'x', 0xFF}), none},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    RgbaPicture picture;
    std::string error;
    ASSERT_TRUE(decodePicture(c.file.data(), c.file.size(), picture, error)) << c.what << error;
    int width = 0, height = 0, channels = 0;
    // The same bytes go straight to stb_image with four channels asked for, so its result has the
    // layout of RgbaPicture. `channels` receives the file's own count and is not used.
    stbi_uc* direct = stbi_load_from_memory(c.file.data(), static_cast<int>(c.file.size()), &width,
                                            &height, &channels, 4);
    ASSERT_NE(direct, nullptr) << c.what;
    // The pixels are copied before the decoder's buffer is freed, so a check that fails later
    // cannot leak it.
    const std::vector<uint8_t> expected(direct, direct + width * height * 4);
    stbi_image_free(direct);
    EXPECT_EQ(picture.width, width) << c.what;
    EXPECT_EQ(picture.height, height) << c.what;
    EXPECT_EQ(picture.rgba, expected) << c.what;
    // Comparing the red byte is enough here, since the whole RGBA data has just been compared with
    // the decoder's. This check adds that the decoder itself gives the intended pixels. The ASSERT
    // ends the test at the first wrong pixel rather than listing thousands.
    for (int y = 0; c.grey && y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(picture.rgba[static_cast<size_t>((y * width + x) * 4)], c.grey(x, y))
            << c.what << " " << x << "," << y;
  }
}

TEST(PictureFiles, AnythingElseIsRefusedWithTheReason) {
  // The offsets in the PNG cases follow from its layout: 8 bytes of signature and a header chunk
  // of 25 put "IDAT" at byte 33. The width is at byte 16 and the height at 20. The last chunk
  // takes 12 bytes, so dropping 13 also takes one byte of the checksum of "IDAT".
  const std::vector<uint8_t> png = encodePng(3, 2, 3, COLOUR_PIXELS);
  const std::string text = "not a picture at all";
  // A JPEG whose first Huffman table has 16 x 17 codes: the decoder would
  // write past its tables.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x23, 0x00};
  // Each of the 16 code lengths claims 17 codes, 272 in all. The segment's length 0x0123 = 291
  // covers itself (2), the table's number (1), the counts (16) and the codes (272), so the segment
  // is whole and the only thing to refuse is the number of codes.
  jpeg.resize(jpeg.size() + 16, 17);
  jpeg.resize(jpeg.size() + 272, 1);
  const std::vector<uint8_t> bits = bmpOf(9, 3, 1, 3, bitOf);
  const std::vector<uint8_t> gif = gifOf(40, 30, checkered);
  // An 8 x 8 GIF whose screen and frame say 8 x 16; one whose codes would
  // start at 14 bits.
  std::vector<uint8_t> gifOfHalf = gifOf(8, 8, checkered), gifOfWideCodes = gifOfHalf;
  // Bytes 8 and 32 are the low bytes of the screen's and the frame's height. The image data still
  // holds 8 * 8 = 64 pixels of the 8 x 16 now claimed. gifOfWideCodes was copied before this, so
  // it keeps the height of 8.
  gifOfHalf[8] = gifOfHalf[32] = 16;
  // Byte 35 is the code size in front of the image data. GIF codes start one bit wider than it
  // says, so 13 gives 14 bits.
  gifOfWideCodes[35] = 13;
  const std::vector<uint8_t> written = jpegWritten(40, 24, 90);
  // 32 x 32 pixels in blocks of 8 x 8 are 16 blocks. Patched to 8192 x 8192 the header calls for
  // 1024 * 1024 = 1048576, the two numbers in the expected reason.
  const std::vector<uint8_t> grey = jpegOf(32, 32, false, false);
  const std::vector<uint8_t> progressive = jpegOf(64, 64, true, false);
  std::vector<uint8_t> unrestarted = jpegOf(24, 16, false, true);
  std::vector<uint8_t> withoutDc = progressive;
  // Bytes 124 to 141 are erased, 18 in all. The later scan and the end marker stay, so the file
  // ends properly and only the missing scan is left to be noticed.
  withoutDc.erase(withoutDc.begin() + 124, withoutDc.begin() + 142);  // the first scan
  // The bytes of restart marker 0, the first that a JPEG with restarts contains.
  const std::vector<uint8_t> firstRestart = {0xFF, 0xD0};
  // Both searches run before anything is erased, so they find the same place, and exactly the two
  // marker bytes go. The marker has to be there: adding 2 to end() would be invalid, which is why
  // the JPEG is made with restarts.
  unrestarted.erase(
      std::search(unrestarted.begin(), unrestarted.end(), firstRestart.begin(), firstRestart.end()),
      std::search(unrestarted.begin(), unrestarted.end(), firstRestart.begin(),
                  firstRestart.end()) +
          2);
  // In the hand-made JPEG: the frame's height at byte 76, its width at 78,
  // its first scan at 124.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    // The cap on width * height given to the decoder. The 3 x 2 PNG has 6 pixels and is refused at
    // 5. The 8192 x 8192 files have exactly the 67108864 allowed, so they get past the cap and are
    // refused for their missing data.
    uint64_t maxPixels;
    // How the reason must begin. A shorter text leaves the rest open, as for the JPEG cut in its
    // scan, where the number of blocks read is not pinned.
    const char* says;
  } cases[] = {
      {"empty", {}, MAX_PICTURE_PIXELS, "the file is empty"},
      {"text",
       {text.begin(), text.end()},
       MAX_PICTURE_PIXELS,
       "not a picture that can be read (unknown image type)"},
      {"too large", png, 5, "too large: 3 x 2 pixels (at most 5)"},
      {"a JPEG table too large", jpeg, MAX_PICTURE_PIXELS,
       "not a picture that can be read (a JPEG Huffman table of more than 256 codes)"},
      // PNG
      {"a PNG cut in its image data", cut(png, 50), MAX_PICTURE_PIXELS,
       "truncated: the PNG's chunk \"IDAT\" at byte 33 runs past the end of the file"},
      {"a PNG cut in a chunk's header", cut(png, 40), MAX_PICTURE_PIXELS,
       "truncated: the PNG ends inside the header of its chunk at byte 33"},
      {"a PNG cut before its checksum", cut(png, -13), MAX_PICTURE_PIXELS,
       "truncated: the PNG's chunk \"IDAT\" at byte 33 runs past the end of the file"},
      {"a PNG cut in its header", cut(png, 20), MAX_PICTURE_PIXELS,
       "truncated: the PNG ends inside its header"},
      {"a PNG without its last chunk", cut(png, -12), MAX_PICTURE_PIXELS,
       "truncated: the PNG ends before its last chunk (\"IEND\")"},
      {"a PNG of more rows than its data", patched(png, 20, 3, 4), MAX_PICTURE_PIXELS,
       "truncated: the image data of the PNG of 3 x 3 pixels holds fewer than that"},
      {"a PNG of 30000 x 30000", patched(patched(png, 16, 30000, 4), 20, 30000, 4),
       MAX_PICTURE_PIXELS, "too large: 30000 x 30000 pixels (at most 67108864)"},
      {"a PNG of 32 x 0", patched(patched(png, 16, 32, 4), 20, 0, 4), MAX_PICTURE_PIXELS,
       "empty: the picture is 32 x 0"},
      // BMP
      {"a BMP of 8192 x 8192 holding 96 bytes", cut(bmpOf(8192, 8192, 24, 1, bitOf), 54 + 96),
       MAX_PICTURE_PIXELS,
       "truncated: the BMP of 8192 x 8192 pixels needs 201326646 bytes and the file holds 150 "
       "bytes"},
      {"a BMP of 32 x 32 with 5 rows", bmpOf(32, 32, 24, 5, bitOf), MAX_PICTURE_PIXELS,
       "truncated: the BMP of 32 x 32 pixels needs 3126 bytes and the file holds 534 bytes"},
      {"a 1-bit BMP a byte short", cut(bits, -3), MAX_PICTURE_PIXELS,
       "truncated: the BMP of 9 x 3 pixels needs 72 bytes and the file holds 71 bytes"},
      {"a BMP of 32 x 0", bmpOf(32, 0, 24, 0, bitOf), MAX_PICTURE_PIXELS,
       "empty: the picture is 32 x 0"},
      {"a BMP of -32 x 32", bmpOf(-32, 32, 24, 0, bitOf), MAX_PICTURE_PIXELS,
       "empty: the picture is -32 x 32"},
      {"a BMP of 0 x 0", bmpOf(0, 0, 24, 0, bitOf), MAX_PICTURE_PIXELS,
       "empty: the picture is 0 x 0"},
      {"a BMP cut in its header", cut(bits, 20), MAX_PICTURE_PIXELS,
       "truncated: the BMP ends inside its header"},
      // GIF
      {"a GIF cut in half", cut(gif, static_cast<ptrdiff_t>(gif.size() / 2)), MAX_PICTURE_PIXELS,
       "truncated: the GIF ends inside its first frame's image data"},
      {"a GIF without its last sub-block's end", cut(gif, -2), MAX_PICTURE_PIXELS,
       "truncated: the GIF ends inside its first frame's image data"},
      {"a GIF cut before its frame", cut(gif, 25), MAX_PICTURE_PIXELS,
       "truncated: the GIF ends before its first frame"},
      {"a GIF cut in its frame's header", cut(gif, 30), MAX_PICTURE_PIXELS,
       "truncated: the GIF ends inside its first frame's descriptor"},
      {"a GIF whose frame holds half its pixels", gifOfHalf, MAX_PICTURE_PIXELS,
       "truncated: the image data of the GIF's first frame holds 64 of its 8 x 16 pixels"},
      {"a GIF of codes of 14 bits", gifOfWideCodes, MAX_PICTURE_PIXELS,
       "not a picture that can be read (a GIF whose codes start at 14 bits, more than 13)"},
      {"a GIF of 0 x 0", gifOf(0, 0, checkered), MAX_PICTURE_PIXELS, "empty: the picture is 0 x 0"},
      // JPEG
      {"a JPEG cut in its scan", cut(written, -40), MAX_PICTURE_PIXELS,
       "truncated: the data of the JPEG's scan 1 ends after "},
      {"a JPEG without its end marker", cut(written, -2), MAX_PICTURE_PIXELS,
       "truncated: the JPEG ends before its end marker (EOI)"},
      {"a JPEG of 8192 x 8192 holding 32 x 32", patched(patched(grey, 76, 8192, 2), 78, 8192, 2),
       MAX_PICTURE_PIXELS,
       "truncated: the data of the JPEG's scan 1 ends after 16 of its 1048576 blocks"},
      {"a JPEG without a restart marker", unrestarted, MAX_PICTURE_PIXELS,
       "truncated: the data of the JPEG's scan 1 ends after 1 of its 6 blocks"},
      {"a progressive JPEG cut short", cut(progressive, -4), MAX_PICTURE_PIXELS,
       "truncated: the data of the JPEG's scan 2 ends after 48 of its 64 blocks"},
      {"a progressive JPEG without its last scan", cut(progressive, -20), MAX_PICTURE_PIXELS,
       "truncated: the JPEG ends before its end marker (EOI)"},
      {"a JPEG cut in a segment", cut(grey, 20), MAX_PICTURE_PIXELS,
       "truncated: the JPEG ends inside its marker segment at byte 2"},
      {"a JPEG cut before its scan", cut(grey, 124), MAX_PICTURE_PIXELS,
       "truncated: the JPEG ends before its first scan"},
      {"a JPEG of no scan", joined(cut(grey, 124), {0xFF, 0xD9}), MAX_PICTURE_PIXELS,
       "truncated: the JPEG has no scan before its end marker"},
      {"a progressive JPEG without its DC scan", withoutDc, MAX_PICTURE_PIXELS,
       "truncated: the JPEG's scans leave component 1 of 1 without data"},
      {"a JPEG of 32 x 0", patched(grey, 76, 0, 2), MAX_PICTURE_PIXELS,
       "empty: the picture is 32 x 0"},
      // PPM and PGM
      {"a PPM of no pixels", netpbm("P6", COLOUR_PIXELS, 0), MAX_PICTURE_PIXELS,
       "truncated: the PPM or PGM of 3 x 2 pixels needs 18 bytes of pixels and holds 0 bytes"},
      {"a PGM cut short", netpbm("P5", GREY_PIXELS, 5), MAX_PICTURE_PIXELS,
       "truncated: the PPM or PGM of 3 x 2 pixels needs 6 bytes of pixels and holds 5 bytes"},
      {"a PGM cut in its header",
       {'P', '5', ' ', '3'},
       MAX_PICTURE_PIXELS,
       "truncated: the PPM or PGM ends inside its header"},
      // The decoder would read these as if their largest value were 255.
      {"a 16-bit PGM", netpbm("P5", COLOUR_PIXELS, 12, "65535"), MAX_PICTURE_PIXELS,
       "not a picture that can be read (a PPM or PGM of largest value 65535; only 255 is read)"},
      {"a PPM of largest value 15", netpbm("P6", COLOUR_PIXELS, 18, "15"), MAX_PICTURE_PIXELS,
       "not a picture that can be read (a PPM or PGM of largest value 15; only 255 is read)"},
      {"a PPM of width x", netpbm("P6", COLOUR_PIXELS, 18, "255", "x 2"), MAX_PICTURE_PIXELS,
       "not a picture that can be read (a PPM or PGM with a bad width (not a whole number))"},
      {"a PPM of width 3x", netpbm("P6", COLOUR_PIXELS, 18, "255", "3x 2"), MAX_PICTURE_PIXELS,
       "not a picture that can be read (a PPM or PGM with a bad width (not a whole number))"},
      {"a PGM of height -2", netpbm("P5", GREY_PIXELS, 6, "255", "3 -2"), MAX_PICTURE_PIXELS,
       "not a picture that can be read (a PPM or PGM with a bad height (not a whole number))"},
      {"a PPM of width 0", netpbm("P6", COLOUR_PIXELS, 18, "255", "0 2"), MAX_PICTURE_PIXELS,
       "empty: the picture is 0 x 2"},
  };
  for (const auto& c : cases) {
    RgbaPicture picture;
    std::string error;
    // In the empty case the size is 0 and data() may be null, so the decoder must look at the size
    // before it reads a byte. An EXPECT lets the remaining cases run after a failure.
    EXPECT_FALSE(decodePicture(c.file.data(), c.file.size(), picture, error, c.maxPixels))
        << c.what;
    // Only as many characters as the expected text has are compared. An error shorter than that,
    // such as an empty one, stays shorter and fails.
    EXPECT_EQ(error.substr(0, std::string(c.says).size()), c.says) << c.what;
  }
}

// A whole picture the decoder cannot find the memory for is said to be that,
// whichever of its allocations failed.
TEST(PictureFiles, MemoryRunningOutIsSaid) {
  std::vector<uint8_t> pixels(64 * 64 * 3, 9);
  const std::vector<uint8_t> png = encodePng(64, 64, 3, pixels.data());
  const std::vector<uint8_t> jpeg = jpegOf(64, 64, true, false);
  // The 64 x 64 picture needs 64 * 64 * 3 = 12288 bytes for its RGB pixels alone, so neither limit
  // is enough. The two sizes and the two formats make different allocations fail.
  for (size_t limit : {100, 8000}) {
    for (const auto* file : {&png, &jpeg}) {
      // The limit outlives this call, so it has to be lifted with 0 in every round; otherwise the
      // decoding below and later tests would run under it.
      limitPictureAllocations(limit);
      RgbaPicture picture;
      std::string error;
      // This must not become an ASSERT, which would return from the test with the limit still set.
      EXPECT_FALSE(decodePicture(file->data(), file->size(), picture, error)) << limit;
      limitPictureAllocations(0);
      EXPECT_EQ(error, "out of memory: decoding the 64 x 64 picture needs more memory than is free")
          << limit;
      // The same file decodes into the same objects once the limit is lifted, so the refusal was
      // about memory and left nothing behind that prevents another attempt.
      EXPECT_TRUE(decodePicture(file->data(), file->size(), picture, error)) << error;
    }
  }
}

TEST(PictureFiles, TheCentreSquareIsTaken) {
  // Columns or rows outside the square are white; the square is patterned.
  const struct {
    // `left` and `top` are half of what is over, rounded down: 34 - 32 = 2 gives 1, 33 - 32 = 1
    // gives 0 and 37 - 32 = 5 gives 2. An odd row or column too many is cut from the right or the
    // bottom.
    int32_t width, height, left, top;
  } cases[] = {
      {32, 32, 0, 0}, {34, 32, 1, 0}, {33, 32, 0, 0}, {32, 35, 0, 1}, {32, 37, 0, 2},
  };
  for (const auto& c : cases) {
    const RgbaPicture picture = pictureOf(c.width, c.height, [&](int x, int y) {
      // Coordinates within the expected square. A square taken one pixel off would shift the
      // pattern and bring in white.
      const int i = x - c.left, j = y - c.top;
      return i >= 0 && i < 32 && j >= 0 && j < 32 ? patterned(i, j) : PixelColour{255, 255, 255};
    });
    EXPECT_EQ(squarePicture(picture), smallOf(patterned)) << c.width << " x " << c.height;
  }
}

TEST(PictureFiles, WholeNumberEnlargementsComeBackExactly) {
  // Each result pixel covers factor x factor equal pixels, so its mean is that value exactly and
  // no rounding is allowed to show.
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
  // Four result pixels cover six columns. Pixel 0 takes column 0 and half of column 1, pixel 1 the
  // other half and column 2: both 127.5 / 1.5 = 85. Pixels 2 and 3 each take a whole white column
  // and half a black one: 255 / 1.5 = 170. Then the pattern repeats.
  const uint8_t expected[] = {85, 85, 170, 170};
  for (int y = 0; y < 32; y += 7)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(small[static_cast<size_t>((y * 32 + x) * 3 + 1)], expected[x % 4]) << x;

  // 64 x 64: each result pixel is the mean of a 2 x 2 block of the red
  // channel's values, rounded to the nearest, halves up.
  const struct {
    // In the order top left, top right, bottom left, bottom right. The block 0, 0, 0, 1 shows why
    // rounding happens once: its mean 0.25 gives 0, but rounding after each direction would make
    // 0.5 into 1 and then 0.5 into 1 again.
    uint8_t block[4];
    uint8_t mean;
  } blocks[] = {
      {{0, 0, 0, 1}, 0}, {{0, 1, 1, 1}, 1}, {{0, 0, 1, 1}, 1}, {{1, 1, 1, 2}, 1}, {{2, 2, 3, 3}, 3},
  };
  const RgbaPicture quarters = pictureOf(64, 64, [&](int x, int y) {
    // x / 2 is the result's column, so the five blocks take turns across the picture and each
    // result pixel covers exactly one of them.
    const auto& b = blocks[(x / 2) % 5];
    return PixelColour{b.block[(y % 2) * 2 + x % 2], 0, 0};
  });
  const SmallPicture means = squarePicture(quarters);
  // The first row is enough, since the blocks depend on x alone and each row of the result is the
  // same.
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
    // All 1024 pixels are alike, so scaling cannot change the value and the result shows the
    // composing alone.
    for (int i = 0; i < 32 * 32; ++i) picture.rgba.insert(picture.rgba.end(), c.rgba, c.rgba + 4);
    const SmallPicture small = squarePicture(picture);
    // 97 is 3 * 32 + 1: each step goes three rows down and one column right, so the eleven samples
    // fall in different rows and columns.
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
  // The first result pixel covers two opaque black pixels (0) and two transparent ones, which have
  // become white (255).
  EXPECT_EQ(squarePicture(mixed)[0], 128);  // (0 + 255) / 2 = 127.5, halves up
}

// A record written as a PNG, as an enlarged PNG and as a PPM shows the
// record's picture in the window's layout, byte for byte, and is answered as
// Enter answers the record.
TEST(PictureFiles, APictureOfARecordIsAnsweredAsEnterAnswersTheRecord) {
  NetworkBank bank;
  RandomSource random;
  // Four groups get networks with random weights. What they answer has no meaning; the test needs
  // only that the same picture gets the same answer on both ways.
  for (int32_t g : {2, 5, 11, 19}) bank.network(g) = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
  const Record record = pictureRecord(5, 3, patterned);
  DisplayImage shown{};
  shown.width = shown.height = 32;
  // The reference image is built from the record by clearing it and then copying, without going
  // through the picture code under test.
  clearDisplayImage(shown);
  copyRecordToDisplayImage(shown, record.data());
  ClassAnswer enter;
  enter = classifyAllGroups(bank, shown);
  // If no group were found, the comparisons below could agree without a single class having been
  // answered.
  ASSERT_GE(enter.group, 0);

  const SmallPicture small = smallOf(patterned);
  // The record's picture enlarged three times, each pixel a block of 3 x 3. Scaling by area brings
  // back the exact bytes, so this file has to match as strictly as the small ones.
  std::vector<uint8_t> large;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const PixelColour c = patterned(x / 3, y / 3);
      large.insert(large.end(), {c.red, c.green, c.blue});
    }
  // Here the header's fields stand on one line with spaces between them, unlike the lines that
  // netpbm writes. The pixels start right after the newline.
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
    // The way of a picture file to the networks: decoded, cut and scaled to 32 x 32, then laid out
    // as a display image of 32 * 32 * 4 = 4096 bytes.
    const DisplayImage image = displayImageOf(squarePicture(picture));
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 4096),
              std::vector<uint8_t>(shown.pixels, shown.pixels + 4096))
        << c.what;
    ClassAnswer state;
    // One call gives both results: `state` takes the best answer, to be compared with Enter's, and
    // the returned list holds all the classes.
    const std::vector<RankedAnswer> ranked = classifyAndRank(bank, image, state);
    EXPECT_EQ(state.group, enter.group) << c.what;
    EXPECT_EQ(state.classInGroup, enter.classInGroup) << c.what;
    // The scores are compared exactly, without a tolerance: equal image bytes and the same
    // networks must give equal numbers.
    EXPECT_EQ(state.score, enter.score) << c.what;
    // Every class of the four groups with networks, the Enter answer first,
    // best first after it.
    ASSERT_EQ(ranked.size(), 20u) << c.what;
    // The ASSERT on the 20 entries (four groups of five classes) comes first, so that reading
    // ranked[0] is valid.
    EXPECT_EQ(ranked[0].group, enter.group);
    EXPECT_EQ(ranked[0].classInGroup, enter.classInGroup);
    // Equal scores may stand in either order. The loop starts with entries 0 and 1, so the Enter
    // answer must also have the highest score.
    for (size_t i = 1; i < ranked.size(); ++i) EXPECT_GE(ranked[i - 1].score, ranked[i].score);
  }
}

}  // namespace
