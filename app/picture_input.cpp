/*
 * Turns a dropped, chosen or pasted source into the shown picture and records the outcome in the
 * shell's notice. File and clipboard paths meet in two helpers: refused sets the notice and
 * returns false, taken clears it and passes the picture to showPicture. A clipboard bitmap is
 * first made into a file's bytes, so one decoder serves both kinds of clipboard bytes. The UTF-8
 * conversion stands apart and touches no shell.
 */
#include "app/picture_input.h"

#include "app/status_text.h"
#include "dataset/clipboard_bitmap.h"
#include "dataset/picture_files.h"
#include "recognizer/display_image.h"

namespace {

// The clipboard is named as a file would be in the notice.
constexpr const char* CLIPBOARD_NAME = "The clipboard's picture";

bool refused(Shell& shell, const std::string& text) {
  shell.state.notice = text;
  return false;
}

// True means accepted, not yet visible: while a group is pending, showPicture queues the picture
// for a later tick.
bool taken(Shell& shell, const SmallPicture& picture) {
  shell.state.notice.clear();
  showPicture(shell, displayImageOf(picture));
  return true;
}

bool takePictureBytes(Shell& shell, const std::vector<uint8_t>& bytes) {
  RgbaPicture decoded;
  std::string error;
  if (!decodePicture(bytes.data(), bytes.size(), decoded, error))
    return refused(shell, std::string(CLIPBOARD_NAME) + ": " + error);
  return taken(shell, squarePicture(decoded));
}

}  // namespace

bool takePictureFile(Shell& shell, const std::string& path) {
  SmallPicture picture;
  std::string error;
  if (!readSmallPicture(path, picture, error))
    return refused(shell, shownPath(path) + ": " + error);
  return taken(shell, picture);
}

bool takePictureFiles(Shell& shell, const std::vector<std::string>& paths) {
  if (paths.empty()) return refused(shell, "No file was given");
  if (!takePictureFile(shell, paths[0])) {
    // takePictureFile has already put its reason in the notice, so the count goes in front of it:
    // three paths give "3 files at once; the first, NAME: REASON".
    if (paths.size() > 1)
      shell.state.notice =
          std::to_string(paths.size()) + " files at once; the first, " + shell.state.notice;
    return false;
  }
  // This must follow the successful take, which clears the notice and would wipe the text if it
  // were set earlier.
  if (paths.size() > 1)
    shell.state.notice = std::to_string(paths.size()) +
                         " files at once: only the first is shown, " + shownPath(paths[0]);
  return true;
}

bool takeClipboardPicture(Shell& shell, const ClipboardPicture& clipboard) {
  switch (clipboard.kind) {
    case ClipboardPicture::Kind::pictureFile:
      return takePictureBytes(shell, clipboard.bytes);
    case ClipboardPicture::Kind::windowsBitmap: {
      std::vector<uint8_t> file;
      std::string error;
      if (!bitmapFileOfClipboardBitmap(clipboard.bytes.data(), clipboard.bytes.size(), file, error))
        return refused(shell, std::string(CLIPBOARD_NAME) + ": " + error);
      return takePictureBytes(shell, file);
    }
    case ClipboardPicture::Kind::files:
      return takePictureFiles(shell, clipboard.files);
    case ClipboardPicture::Kind::unreadable:
      return refused(shell, "The clipboard offered a picture but did not hand it over");
    case ClipboardPicture::Kind::nothing:
      break;
  }
  return refused(shell, "The clipboard holds no picture and no picture file");
}

void sayNoFileChooser(Shell& shell) {
  shell.state.notice =
      "No file chooser was found: drop a picture file on the window, or paste a picture with "
      "Ctrl+V";
}

std::string utf8OfWideText(const wchar_t* text) {
  std::string utf8;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      // Reading one unit ahead stays inside the text: text[i] is not zero, so the next unit is at
      // worst the ending zero, which is no low surrogate.
      const uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
      if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        // Each half of a pair carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex),
        // written below as F0 9F 98 80.
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    // Paired surrogates are joined by now, so one still in this range stands alone and has no
    // UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | c >> 18);
      utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// The swap leaves the shell's notice empty, so the same text is not handed out twice.
std::string takeNotice(Shell& shell) {
  std::string notice;
  notice.swap(shell.state.notice);
  return notice;
}
