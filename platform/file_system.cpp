/*
 * Opens, removes and examines files by UTF-8 name, with one set of definitions for Windows and
 * another for POSIX, chosen when compiling. On Windows a name passes through wideOfUtf8 on its way
 * to the system; elsewhere its bytes go as they are. The questions about a file's kind rest on
 * statusOfPath and read the status only after it succeeds, since a failed call leaves nothing to
 * rely on.
 */
#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32

std::wstring wideOfUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures, the second fills. Empty text has returned already, because the
  // system call refuses a length of 0.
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
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  // Widening char by char is enough for ASCII modes such as "wb".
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
  // openFile ends in _wfopen, not fopen64, so this does not call itself.
  return openFile(name, mode);
}

bool statusOfPath(const std::string& path, FileStatus& info) {
  return _wstat64(wideOfUtf8(path).c_str(), &info) == 0;
}

bool statusOfOpen(std::FILE* file, FileStatus& info) {
  return _fstat64(_fileno(file), &info) == 0;
}

bool isFolderPath(const std::string& path) {
  FileStatus info;
  return statusOfPath(path, info) && (info.st_mode & _S_IFDIR) != 0;
}

bool isRunnableFile(const std::string& path) {
  FileStatus info;
  return statusOfPath(path, info) && (info.st_mode & _S_IFMT) == _S_IFREG;
}

#else

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool removeFile(const std::string& path) {
  // Unlike _wremove, this also removes an empty folder.
  return std::remove(path.c_str()) == 0;
}

bool statusOfPath(const std::string& path, FileStatus& info) {
  return ::stat(path.c_str(), &info) == 0;
}

bool statusOfOpen(std::FILE* file, FileStatus& info) {
  // Bytes still in the stream's buffer are not in the length; flush first to count them.
  return ::fstat(fileno(file), &info) == 0;
}

bool isFolderPath(const std::string& path) {
  FileStatus info;
  return statusOfPath(path, info) && S_ISDIR(info.st_mode);
}

bool isRunnableFile(const std::string& path) {
  FileStatus info;
  // The kind is tested too, because X_OK also holds for a folder that may be searched.
  return statusOfPath(path, info) && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

#endif
