// Pictures of the user's own: a file dropped on the window, pasted or
// chosen, or a picture the clipboard holds. Each is read, composed over
// white and scaled by the code `nnet classify` reads picture files with, and
// becomes the shown picture, which Enter then names as that command answers
// the file. What cannot be shown changes nothing and is said in the notice,
// in that command's words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell_core.h"

// The picture file at `path`; false when it cannot be read.
bool takePictureFile(Shell& shell, const std::string& path);

// The files dropped (or pasted as files): the first of them, and when there
// are several, the notice says that only the first counts.
bool takePictureFiles(Shell& shell, const std::vector<std::string>& paths);

// What the window found on the clipboard, from the kind it prefers.
struct ClipboardPicture {
  enum class Kind {
    nothing,        // no kind the window takes
    pictureFile,    // a picture file's bytes (PNG, as browsers put there)
    windowsBitmap,  // a bitmap as CF_DIB and CF_DIBV5 hold it
    files,          // a list of files
    unreadable,     // a kind it takes, whose data could not be had
  };
  Kind kind = Kind::nothing;
  std::vector<uint8_t> bytes;
  std::vector<std::string> files;
};
bool takeClipboardPicture(Shell& shell, const ClipboardPicture& clipboard);

// Ctrl+O where the desktop has no file chooser.
void sayNoFileChooser(Shell& shell);

// A name in the platform's wide characters (UTF-16 on Windows, UTF-32
// elsewhere), ended by a zero, in UTF-8; a letter that is not one becomes
// U+FFFD.
std::string utf8OfWideText(const wchar_t* text);

// The notice, taken out of the shell (for a box, where the line does not
// say it).
std::string takeNotice(Shell& shell);
