#include "dataset/file_system.h"

#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#ifdef _WIN32

std::wstring wideOfUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The first call, with no buffer, only measures; the second fills. Because the size is passed
  // explicitly, the count includes no terminator: the two UTF-8 bytes of "é" give a length of 1.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string utf8OfWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  // Widens character by character, which suits plain ASCII modes such as "rb".
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(wideOfUtf8(path).c_str(), wideMode.c_str());
}

bool removeFile(const std::string& path) {
  return _wremove(wideOfUtf8(path).c_str()) == 0;
}

// The C++ runtime's file streams (std::filesystem's among them) open a file
// by a narrow name through fopen64, which the system would read in its ANSI
// code page. The programs are linked with --wrap=fopen64, so that such a
// name, UTF-8 as every name here, goes through the wide call instead.
extern "C" std::FILE* __wrap_fopen64(const char* name, const char* mode) {
  return openFile(name, mode);
}

bool isFolderPath(const std::string& path) {
  struct _stat64 info;
  return _wstat64(wideOfUtf8(path).c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}

// Ignores its parameters and asks Windows for the UTF-16 command line, because the narrow argv may
// have lost characters outside the active code page.
std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8OfWide(wide[i]));
  // The array and its strings are one block, so a single call frees both, after the copies are
  // made.
  LocalFree(wide);
  return arguments;
}

#else

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool removeFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool isFolderPath(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // Skips the program name, and with argc 0 yields an empty list instead of a reversed range.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif
