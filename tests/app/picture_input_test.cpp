// Pictures of the user's own in the window's core: a picture file, dropped,
// pasted or on the clipboard as bytes, becomes the picture `nnet classify`
// makes of it and Enter gives that command's answer; what cannot be shown
// changes nothing and the line says why until the next key or picture.
#include "app/picture_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "app/status_text.h"
#include "dataset/clipboard_bitmap.h"
#include "dataset/picture_files.h"
#include "engine/random.h"
#include "recognizer/evaluation.h"
#include "recognizer/group_network.h"
#include "tests/support/temp_folder.h"

namespace {

// A 48 x 40 picture with transparent and half-transparent pixels, so that
// the centre square, the composing over white and the scaling all show.
std::vector<uint8_t> pngFile() {
  std::vector<uint8_t> rgba;
  // Red and green stay below 256 (47 * 5 = 235, 39 * 6 = 234), while x * y reaches 1833 and has to
  // wrap. The centre square of 40 columns starts at x = 4, so four of the eight transparent
  // columns remain in it.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x)
      rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 6),
                               static_cast<uint8_t>((x * y) % 256),
                               static_cast<uint8_t>(x < 8              ? 0
                                                    : (x + y) % 3 == 0 ? 128
                                                                       : 255)});
  return encodePng(48, 40, 4, rgba.data());
}

// The clipboard bitmap of 2 x 2 pixels, 24 bits, rows bottom-up.
std::vector<uint8_t> clipboardBitmap() {
  // A 40-byte header, then the pixels: a row of two takes 6 bytes, padded to 8 as bitmap rows are,
  // and two rows make 16.
  std::vector<uint8_t> b(40 + 16, 0);
  // The header's fields are little-endian and the rest is already zero, so one low byte sets each:
  // header size 40, width 2, height 2, one plane, 24 bits.
  b[0] = 40;
  b[4] = 2;
  b[8] = 2;
  b[12] = 1;
  b[14] = 24;
  for (size_t i = 40; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 9);
  return b;
}

// The pixel array is compared whole, so the fourth byte of each pixel has to agree as well.
bool sameImage(const DisplayImage& a, const DisplayImage& b) {
  return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0 && a.width == b.width &&
         a.height == b.height;
}

// Sets up by hand a shell whose training is over, so that Enter answers at once: each group has a
// fresh network and none is trained. The base class's SetUp runs first because the files written
// here go into its folder.
class PictureInput : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    shell.bank = std::make_unique<NetworkBank>();
    for (int32_t g = 0; g < GROUP_COUNT; ++g)
      shell.bank->network(g) = makeGroupNetwork(VolumeSize{32, 32, 3});
    shell.state.ready = true;
    shell.state.trainedCount = GROUP_COUNT;
    // The one record is what Tab shows, whatever the random draw.
    shell.training.path = writeRecords({solidRecord(0, 1, 90)});
    clearDisplayImage(shell.image);
    shell.image.width = shell.image.height = 32;
    png_ = write("picture.png", pngFile());
  }

  // What `nnet classify` makes of the file.
  DisplayImage classifiedImage(const std::string& path) {
    SmallPicture small;
    std::string error;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(readSmallPicture(path, small, error)) << error;
    return displayImageOf(small);
  }

  Shell shell;
  std::string png_;
};

// Each way in is held against the same reference, the picture file read as classify reads it,
// first by pixels and then by the answer Enter gives.
TEST_F(PictureInput, APictureBecomesWhatClassifyReadsAndEnterGivesItsAnswer) {
  const std::string bmp = pathOf("from clipboard.bmp");
  {
    std::vector<uint8_t> file;
    std::string error;
    // Each call builds its own vector with equal contents, so pointer and length agree, and both
    // temporaries live until the function returns.
    ASSERT_TRUE(bitmapFileOfClipboardBitmap(clipboardBitmap().data(), clipboardBitmap().size(),
                                            file, error));
    write("from clipboard.bmp", file);
  }
  using Kind = ClipboardPicture::Kind;
  struct Case {
    const char* what;
    std::function<bool(Shell&)> take;
    std::string sameAsFile;
  };
  // A clipboard picture is given as its kind, its bytes and its file paths; each case fills only
  // the part that its kind uses.
  const Case cases[] = {
      {"a file opened", [&](Shell& s) { return takePictureFile(s, png_); }, png_},
      {"a file dropped", [&](Shell& s) { return takePictureFiles(s, {png_}); }, png_},
      {"PNG bytes pasted",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::pictureFile, pngFile(), {}});
       },
       png_},
      {"a bitmap pasted",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::windowsBitmap, clipboardBitmap(), {}});
       },
       bmp},
      {"a file pasted",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::files, {}, {png_}});
       },
       png_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Notice and picture are reset to something wrong first. Most cases expect the same pixels, so
    // a take that did nothing would otherwise pass on what the case before it left.
    shell.state.notice = "an earlier notice";
    clearDisplayImage(shell.image);
    // Taking a picture must not advance the shared random source: initial weights come from it, so
    // an extra draw would change the groups trained afterwards.
    const uint64_t draws = sharedRandomDrawCount();
    ASSERT_TRUE(c.take(shell));
    EXPECT_EQ(sharedRandomDrawCount(), draws);
    EXPECT_TRUE(sameImage(shell.image, classifiedImage(c.sameAsFile)));
    EXPECT_EQ(shell.state.notice, "");
    keyDown(shell, KEY_ENTER);
    ClassAnswer expected;
    classifyAndRank(*shell.bank, classifiedImage(c.sameAsFile), expected);
    // Without this check, two missing answers, both of group -1, would compare as equal.
    ASSERT_GE(expected.group, 0);
    EXPECT_EQ(shell.state.answer.group, expected.group);
    EXPECT_EQ(shell.state.answer.classInGroup, expected.classInGroup);
    EXPECT_EQ(shell.state.answer.score, expected.score);
    EXPECT_EQ(sharedRandomDrawCount(), draws);
  }
}

TEST_F(PictureInput, WhatCannotBeShownChangesNothingAndIsSaidUntilTheNextKey) {
  const std::string text = write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<uint8_t> png = pngFile();
  // The first half still opens with the PNG signature, so this is a different failure from a file
  // of an unknown type.
  png.resize(png.size() / 2);
  const std::string truncated = write("cut.png", png);
  const std::string folder = pathOf("a folder");
  std::filesystem::create_directory(folder);
  const std::string missing = pathOf("missing.png");
  // The reason `nnet classify` gives after the file name.
  auto classifyReason = [](const std::string& path) {
    // The expected reason comes from the reader itself, so the test does not depend on how a
    // platform words its file errors.
    SmallPicture small;
    std::string error;
    EXPECT_FALSE(readSmallPicture(path, small, error)) << path;
    EXPECT_NE(error, "");
    return shownPath(path) + ": " + error;
  };
  using Kind = ClipboardPicture::Kind;
  struct Case {
    const char* what;
    std::function<bool(Shell&)> take;
    std::string notice;
  };
  // The expected notices are worked out while this array is built, so the files and the folder
  // above have to exist by now, and the missing one must not.
  const Case cases[] = {
      {"a text file", [&](Shell& s) { return takePictureFile(s, text); }, classifyReason(text)},
      {"a truncated PNG", [&](Shell& s) { return takePictureFiles(s, {truncated}); },
       classifyReason(truncated)},
      {"a folder", [&](Shell& s) { return takePictureFiles(s, {folder}); }, classifyReason(folder)},
      {"a missing file", [&](Shell& s) { return takePictureFile(s, missing); },
       classifyReason(missing)},
      {"two files, the first a text",
       [&](Shell& s) {
         // The second file is a good picture, yet the picture must stay as it was: a failing first
         // file does not make way for the next.
         return takePictureFiles(s, {text, png_});
       },
       "2 files at once; the first, " + classifyReason(text)},
      {"no file", [&](Shell& s) { return takePictureFiles(s, {}); }, "No file was given"},
      {"an empty clipboard", [&](Shell& s) { return takeClipboardPicture(s, {}); },
       "The clipboard holds no picture and no picture file"},
      {"text bytes as PNG",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::pictureFile, {'h', 'i'}, {}});
       },
       "The clipboard's picture: not a picture that can be read (unknown image type)"},
      {"a bitmap cut short",
       [&](Shell& s) {
         // The braces give two elements, 40 and 0, not forty zeros; the reason therefore speaks of
         // 2 bytes.
         return takeClipboardPicture(s, {Kind::windowsBitmap, {40, 0}, {}});
       },
       "The clipboard's picture: not a picture that can be read (a clipboard bitmap of 2 bytes)"},
      {"a text file pasted",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::files, {}, {text}});
       },
       classifyReason(text)},
      {"a clipboard that gave nothing",
       [&](Shell& s) {
         return takeClipboardPicture(s, {Kind::unreadable, {}, {}});
       },
       "The clipboard offered a picture but did not hand it over"},
  };
  // Tab and Enter first put a real picture and answer in place, so that a failed take has
  // something it could spoil.
  keyDown(shell, KEY_TAB);
  keyDown(shell, KEY_ENTER);
  const DisplayImage shown = shell.image;
  const ClassAnswer answer = shell.state.answer;
  ASSERT_GE(answer.group, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t draws = sharedRandomDrawCount();
    EXPECT_FALSE(c.take(shell));
    EXPECT_EQ(shell.state.notice, c.notice);
    EXPECT_TRUE(sameImage(shell.image, shown));
    EXPECT_EQ(shell.state.answer.score, answer.score);
    EXPECT_EQ(sharedRandomDrawCount(), draws);
    // The line says it, wrapped to the window's first width.
    const std::string line = composeStatusText(shell).text;
    // Wrapping turns a space into a line break, so turning the breaks back into spaces must give
    // the notice again.
    std::string unwrapped = line;
    for (char& ch : unwrapped)
      if (ch == '\n') ch = ' ';
    EXPECT_EQ(unwrapped, c.notice);
    // Walks the lines, the last one included: for "ab\ncd" the pieces start at 0 and 3, then at =
    // 6 passes the size of 5 and the loop ends. The min stands in for npos when no break is left.
    for (size_t at = 0, end; at <= line.size(); at = end + 1) {
      end = std::min(line.find('\n', at), line.size());
      const std::string piece = line.substr(at, end - at);
      // A piece may exceed 27 characters only when it has no space to break at, as a long path
      // can.
      EXPECT_TRUE(piece.size() <= 27 || piece.find(' ') == std::string::npos) << piece;
    }
    // Until the next key.
    keyDown(shell, 'A');
    EXPECT_EQ(shell.state.notice, "");
    // With the notice gone, the line is again the one composed from the state alone.
    EXPECT_EQ(std::string(composeStatusText(shell).text), composeStatusText(shell.state).text);
  }
}

// The count covers every path given, repeats included: the same text file named twice still makes
// 3. That it is no picture goes unmentioned, since only the first is shown.
TEST_F(PictureInput, SeveralFilesShowTheFirstAndSaySo) {
  const std::string other = write("other.txt", {'x'});
  ASSERT_TRUE(takePictureFiles(shell, {png_, other, other}));
  EXPECT_TRUE(sameImage(shell.image, classifiedImage(png_)));
  EXPECT_EQ(shell.state.notice, "3 files at once: only the first is shown, " + shownPath(png_));
  // The next picture takes the notice away.
  ASSERT_TRUE(takePictureFile(shell, png_));
  EXPECT_EQ(shell.state.notice, "");
}

TEST(WideText, BecomesUtf8) {
  // Each wide text ends in 0 because only a pointer is passed on. The unpaired half 0xD800 becomes
  // U+FFFD, bytes EF BF BD, and the letter after it is kept. That literal is split because "a" is
  // a hex digit and would be read as part of \xBD.
  const struct {
    std::vector<wchar_t> wide;
    const char* utf8;
  } cases[] = {
      {{L'a', L'/', L'b', 0}, "a/b"},
      {{0xE9, 0}, "\xC3\xA9"},
      {{0x20AC, 0}, "\xE2\x82\xAC"},
      {{0xD800, L'a', 0},
       "\xEF\xBF\xBD"
       "a"},  // half a pair on its own
  };
  for (const auto& c : cases) EXPECT_EQ(utf8OfWideText(c.wide.data()), c.utf8);
  // A letter beyond the first 65536: a pair of halves where WCHAR has 16 bits.
  EXPECT_EQ(utf8OfWideText(L"\U0001F600x"), "\xF0\x9F\x98\x80x");
}

}  // namespace
