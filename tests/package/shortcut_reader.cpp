// Prints what a Windows shortcut (.lnk) starts, one line each: the target's
// path, the working folder and the arguments (empty lines where the shortcut
// has none). The package test checks the installer's Start-menu shortcut
// with it.
//
//   shortcut_reader FILE.lnk
//
// The file is a header of 76 bytes, then, as its link flags say, the target's
// item list, the link information (which holds the target's local path) and
// counted UTF-16 strings: description, relative path, working folder,
// arguments, icon.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t HAS_ITEM_LIST = 0x1, HAS_LINK_INFO = 0x2, HAS_NAME = 0x4, HAS_RELATIVE_PATH = 0x8,
                   HAS_WORKING_FOLDER = 0x10, HAS_ARGUMENTS = 0x20, IS_UNICODE = 0x80;
constexpr size_t HEADER_SIZE = 76;

class Reader {
 public:
  explicit Reader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  uint32_t u16(size_t at) const { return need(at, 2), bytes_[at] | bytes_[at + 1] << 8; }
  uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }

  // A NUL-terminated single-byte string.
  std::string cString(size_t at) const {
    std::string text;
    for (; need(at, 1), bytes_[at] != 0; ++at) text += static_cast<char>(bytes_[at]);
    return text;
  }

  // A counted string at `at` (UTF-16 or single bytes), as UTF-8 without the
  // terminating NULs some writers count in; moves `at` past it.
  std::string countedString(size_t& at, bool unicode) const {
    uint32_t count = u16(at);
    at += 2;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t c = unicode ? u16(at + 2 * i) : (need(at + i, 1), bytes_[at + i]);
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    at += unicode ? 2 * count : count;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

 private:
  void need(size_t at, size_t n) const {
    if (at + n > bytes_.size()) throw std::runtime_error("the file ends early");
  }
  std::vector<unsigned char> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: shortcut_reader FILE.lnk\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "shortcut_reader: cannot open " << argv[1] << "\n";
    return 1;
  }
  try {
    Reader file({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    if (file.u32(0) != HEADER_SIZE) throw std::runtime_error("not a shortcut");
    uint32_t flags = file.u32(20);
    bool unicode = flags & IS_UNICODE;
    size_t at = HEADER_SIZE;
    if (flags & HAS_ITEM_LIST) at += 2 + file.u16(at);
    std::string target;
    if (flags & HAS_LINK_INFO) {
      // The local base path and the common path suffix make the target.
      uint32_t localPath = file.u32(at + 16), suffix = file.u32(at + 24);
      if (localPath != 0) target = file.cString(at + localPath);
      if (suffix != 0) target += file.cString(at + suffix);
      at += file.u32(at);
    }
    std::string folder, arguments;
    if (flags & HAS_NAME) file.countedString(at, unicode);
    if (flags & HAS_RELATIVE_PATH) file.countedString(at, unicode);
    if (flags & HAS_WORKING_FOLDER) folder = file.countedString(at, unicode);
    if (flags & HAS_ARGUMENTS) arguments = file.countedString(at, unicode);
    std::cout << target << "\n" << folder << "\n" << arguments << "\n";
  } catch (const std::exception& e) {
    std::cerr << "shortcut_reader: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
