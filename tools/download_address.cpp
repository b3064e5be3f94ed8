#include "tools/download.h"

bool isDownloadAddress(const std::string& source) {
  auto startsWith = [&source](const char* scheme) {
    size_t i = 0;
    for (; scheme[i] != '\0'; ++i) {
      if (i >= source.size()) return false;
      char c = source[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}
