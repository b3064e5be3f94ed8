// File names as the program holds them: UTF-8 strings on every platform.
// On Linux these calls are the plain POSIX ones; on Windows they turn the
// name into UTF-16 and use the system's wide calls, so that a name with any
// letter works whatever the system's code page is.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

// fopen of a UTF-8 name; errno tells why on failure.
std::FILE* openFile(const std::string& path, const char* mode);

// Renames `from` to `to`, replacing a file there; `error` tells why not.
void renameFile(const std::string& from, const std::string& to, std::error_code& error);

// Removes a file; false, with errno set, when it cannot.
bool removeFile(const std::string& path);

// What the system says of a file (its kind, length, device and index, times):
// by its UTF-8 name, links followed, or of an open file; false, with errno
// set, when it cannot tell.
#ifdef _WIN32
using FileStatus = struct _stat64;
#else
using FileStatus = struct stat;
#endif
bool statusOfPath(const std::string& path, FileStatus& info);
bool statusOfOpen(std::FILE* file, FileStatus& info);

// Whether the name is a regular file this process may run (on Windows: a
// regular file).
bool isRunnableFile(const std::string& path);

// Whether the name is a folder.
bool isFolderPath(const std::string& path);

// A path object of a UTF-8 name, and the UTF-8 name of a path object (a
// path's own string() is in the system's code page on Windows).
std::filesystem::path pathOfUtf8(const std::string& path);
std::string utf8OfPath(const std::filesystem::path& path);

#ifdef _WIN32
std::wstring wideOfUtf8(const std::string& text);
std::string utf8OfWide(const std::wstring& text);
#endif
