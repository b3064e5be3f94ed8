// The calls of file_system.h that take path objects, in a file of their own:
// a program that only opens files then links none of the path library.
#include "platform/file_system.h"

void renameFile(const std::string& from, const std::string& to, std::error_code& error) {
  std::filesystem::rename(pathOfUtf8(from), pathOfUtf8(to), error);
}

std::filesystem::path pathOfUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8OfPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}
