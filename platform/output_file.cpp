#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

std::string temporaryNameFor(const std::string& destination, int attempt) {
  const std::filesystem::path path = pathOfUtf8(destination);
  std::string name = utf8OfPath(path.filename());
#ifdef _WIN32
  // Names that differ only in the case of ASCII letters are one file there.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  char fixed[40];
  std::snprintf(fixed, sizeof fixed, ".nnet-%016llx-%d.tmp", static_cast<unsigned long long>(hash),
                attempt % TEMPORARY_ATTEMPTS);
  return utf8OfPath(path.parent_path() / fixed);
}

namespace {

#ifdef _WIN32
// The C library's number for a Windows error of creating a file.
int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}
#endif

// Whether two names within a folder are one: Windows' names ignore the case
// of ASCII letters.
bool sameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
#else
  return a == b;
#endif
}

// The folders `path` is in, innermost first, with links resolved where the
// path exists.
std::vector<std::string> foldersAround(const std::string& path) {
  std::error_code ec;
  std::filesystem::path at = std::filesystem::canonical(pathOfUtf8(path), ec);
  if (ec) at = std::filesystem::absolute(pathOfUtf8(path), ec).lexically_normal();
  std::vector<std::string> folders;
  for (std::filesystem::path up = at.parent_path(); !up.empty() && folders.size() < 4096;
       up = up.parent_path()) {
    folders.push_back(utf8OfPath(up));
    if (up == up.parent_path()) break;
  }
  return folders;
}

}  // namespace

bool identityOf(const std::string& path, FileIdentity& identity) {
#ifdef _WIN32
  // No access is asked for: only the file's information is read. Folders
  // open only with FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE handle = CreateFileW(wideOfUtf8(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool got = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!got) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
#endif
  return true;
}

std::string folderOf(const std::string& path) {
  const std::filesystem::path parent = pathOfUtf8(path).parent_path();
  return parent.empty() ? std::string(".") : utf8OfPath(parent);
}

bool sameDestination(const std::string& a, const std::string& b) {
  FileIdentity fileA, fileB;
  const bool aExists = identityOf(a, fileA), bExists = identityOf(b, fileB);
  if (aExists || bExists) return aExists && bExists && fileA == fileB;
  FileIdentity folderA, folderB;
  return identityOf(folderOf(a), folderA) && identityOf(folderOf(b), folderB) &&
         folderA == folderB &&
         sameName(utf8OfPath(pathOfUtf8(a).filename()), utf8OfPath(pathOfUtf8(b).filename()));
}

ReplacedInput inputReplacedBy(const std::string& path, const std::vector<NamedInput>& inputs,
                              bool folder) {
  FileIdentity output;
  if (!identityOf(path, output)) return {};  // nothing there yet: no input is replaced
  for (const NamedInput& input : inputs) {
    FileIdentity identity;
    if (!identityOf(input.path, identity)) continue;
    if (identity == output) return {&input, false};
    if (!folder) continue;
    for (const std::string& around : foldersAround(input.path))
      if (identityOf(around, identity) && identity == output) return {&input, true};
  }
  return {};
}

bool syncFile(std::FILE* file) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || FlushFileBuffers(handle) == 0) {
    errno = handle == INVALID_HANDLE_VALUE ? EBADF : errnoFor(GetLastError());
    return false;
  }
  return true;
#else
  return ::fsync(fileno(file)) == 0;
#endif
}

void syncFolder(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
#else
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#endif
}

std::FILE* createExclusively(const std::string& path) {
#ifdef _WIN32
  // CREATE_NEW fails on anything of that name, a link too. FILE_SHARE_DELETE
  // lets the interrupt handler delete the file while it is being written.
  const HANDLE handle =
      CreateFileW(wideOfUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoFor(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(wideOfUtf8(path).c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    DeleteFileW(wideOfUtf8(path).c_str());
  }
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
  }
#endif
  return file;
}

namespace {

#ifndef _WIN32
// Whether `path` lies in the process file system, whose links (/dev/stdout,
// /dev/fd/N) lead to descriptors of this process rather than to names.
bool inProcessFiles(const std::filesystem::path& path) {
  return path.string().rfind("/proc/", 0) == 0;
}
#endif

}  // namespace

bool resolveOutput(const std::string& destination, ResolvedOutput& resolved, std::string& error) {
  resolved = ResolvedOutput{destination, false};
#ifndef _WIN32
  // Every symbolic link of the last name is followed, relative ones from the
  // folder they are in, so that the final target is written and the links
  // stay; a link that leads nowhere yet names the file to create.
  std::error_code ec;
  std::filesystem::path at = std::filesystem::absolute(destination, ec);
  if (ec) at = destination;
  for (int hops = 0;; ++hops) {
    const std::filesystem::path folder = std::filesystem::canonical(at.parent_path(), ec);
    if (!ec) at = folder / at.filename();
    if (inProcessFiles(at)) {
      resolved.direct = true;  // a descriptor of this process: written as it is
      return true;
    }
    struct stat link;
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hops == 40) {
      error = destination + ": " + std::strerror(ELOOP);
      return false;
    }
    const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  resolved.path = at.string();
  struct stat info;
  if (::stat(resolved.path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = destination + ": " + std::strerror(EISDIR);
      return false;
    }
    resolved.direct = !S_ISREG(info.st_mode);
  }
#else
  if (isFolderPath(destination)) {
    error = destination + ": " + std::strerror(EISDIR);
    return false;
  }
#endif
  return true;
}

namespace {

// Holds the temporary `file` for its writer: a lock on Linux, an open handle
// on Windows, both kept until the name is renamed or removed (the stream
// itself is closed before the rename). Another run then sees the temporary
// as in use and leaves it alone. -1 when nothing could be held.
intptr_t holdTemporary(std::FILE* file) {
#ifdef _WIN32
  HANDLE held = INVALID_HANDLE_VALUE;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &held, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return -1;
  return reinterpret_cast<intptr_t>(held);
#else
  const int held = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
  return held;
#endif
}

}  // namespace

intptr_t holdFolder(const std::string& folder) {
#ifdef _WIN32
  // Read access, which a stale run's check (share mode 0) conflicts with;
  // every sharing, so that the folder can still be renamed and removed.
  const HANDLE handle = CreateFileW(wideOfUtf8(folder).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
#else
  const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
  return held;
#endif
}

void releaseTemporary(intptr_t held) {
  if (held == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(held));
#else
  ::close(static_cast<int>(held));
#endif
}

namespace {

// Removes `name` if it is a temporary that no running writer holds: a
// regular file, or a folder with what it holds (never a link or anything
// else), that can be taken for this process alone.
void removeIfStale(const std::string& name) {
  bool file = false, folder = false;
#ifdef _WIN32
  // Share mode 0 fails while any writer has it open.
  const HANDLE handle =
      CreateFileW(wideOfUtf8(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    file = !folder;
  }
  CloseHandle(handle);
  if (file) DeleteFileW(wideOfUtf8(name).c_str());
#else
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened, named;
  // The name must still be the file that was locked when it is removed.
  if (::fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &named) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    folder = S_ISDIR(opened.st_mode);
    file = !folder;
  }
  if (file) ::unlink(name.c_str());
#endif
  // What a killed run wrote into its folder goes with it; links in it are
  // removed, never followed.
  std::error_code ignored;
  if (folder) std::filesystem::remove_all(pathOfUtf8(name), ignored);
#ifndef _WIN32
  ::close(fd);
#endif
}

// Gives the temporary the mode, owner and group of the file it replaces,
// each where the process may set it; a new file keeps the mode that the
// process's file creation mask gives it.
void takeSettingsOf(const std::string& replaced, std::FILE* temporary) {
#ifdef _WIN32
  (void)replaced;
  (void)temporary;
#else
  struct stat info;
  if (::stat(replaced.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const int fd = fileno(temporary);
  // The owner first: changing it clears the set-user and set-group bits.
  if (::fchown(fd, info.st_uid, info.st_gid) != 0)
    (void)!::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
  ::fchmod(fd, info.st_mode & 07777);
#endif
}

// Opens a destination that is no regular file (a device, a FIFO, a
// descriptor of this process) for writing, as it is.
std::FILE* openDirectly(const std::string& path) {
#ifdef _WIN32
  return openFile(path, "wb");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
#endif
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty())
    entry_.move([&] {
      removeFile(temporary_);
      return true;
    });
  temporary_.clear();
  releaseTemporary(held_);
  held_ = -1;
  finished_ = false;
}

bool OutputFile::open(const std::string& destination, std::string& error) {
  discard();
  destination_ = destination;
  failed_ = false;
  writeErrno_ = 0;
  reserved_ = false;
  written_ = 0;
  ResolvedOutput resolved;
  if (!resolveOutput(destination, resolved, error)) return false;
  target_ = resolved.path;
  direct_ = resolved.direct;
  if (direct_) {
    errno = 0;
    file_ = openDirectly(target_);
    if (file_ == nullptr) error = destination + ": " + std::strerror(errno != 0 ? errno : EIO);
    return file_ != nullptr;
  }
  removeStaleTemporaries(target_);
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    const std::string name = temporaryNameFor(target_, attempt);
    // Created only if nothing of that name exists, in the same call, so that
    // no other file (or link) of that name is ever written through.
    errno = 0;
    int createErrno = 0;
    entry_.create(name, [&] {
      file_ = createExclusively(name);
      createErrno = errno;
      return file_ != nullptr;
    });
    errno = createErrno;
    if (file_ == nullptr && errno == EEXIST) continue;  // another run's, still being written
    if (file_ == nullptr) {
      error = destination + ": " + std::strerror(errno);
      return false;
    }
    temporary_ = name;
    held_ = holdTemporary(file_);
    takeSettingsOf(target_, file_);
    return true;
  }
  error = destination + ": no free temporary name beside it";
  return false;
}

namespace {

// Writes `bytes` zeros at the start of `file` and goes back there; the
// error number when that fails.
int writeZeros(std::FILE* file, uint64_t bytes) {
  static const char zeros[65536] = {};
  errno = 0;
  for (uint64_t left = bytes; left > 0;) {
    const size_t part = left < sizeof zeros ? static_cast<size_t>(left) : sizeof zeros;
    if (std::fwrite(zeros, 1, part, file) != part) return errno != 0 ? errno : EIO;
    left -= part;
  }
  if (std::fflush(file) != 0 || !syncFile(file)) return errno != 0 ? errno : EIO;
  return std::fseek(file, 0, SEEK_SET) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// Sets the length of `file`, whose buffer is flushed first; false, with
// errno set, when it cannot.
bool cutTo(std::FILE* file, uint64_t length) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  const errno_t code = _chsize_s(_fileno(file), static_cast<__int64>(length));
  if (code != 0) errno = code;
  return code == 0;
#else
  return ::ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

}  // namespace

int allocateSpace(std::FILE* file, uint64_t bytes) {
#ifdef _WIN32
  return writeZeros(file, bytes);
#else
  const int code = ::posix_fallocate(fileno(file), 0, static_cast<off_t>(bytes));
  // A file system that allocates nothing ahead takes the zeros instead.
  return code == EOPNOTSUPP || code == EINVAL ? writeZeros(file, bytes) : code;
#endif
}

bool OutputFile::reserve(uint64_t bytes, std::string& error) {
  if (file_ == nullptr) {
    error = destination_ + ": not open";
    return false;
  }
  if (direct_ || bytes == 0) return true;
  if (const int code = allocateSpace(file_, bytes); code != 0) {
    error = destination_ + ": " + std::strerror(code) + " (" + std::to_string(bytes) +
            " bytes are needed for it)";
    discard();
    return false;
  }
  reserved_ = true;
  return true;
}

void removeStaleTemporaries(const std::string& target) {
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt)
    removeIfStale(temporaryNameFor(target, attempt));
}

bool OutputFile::write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  errno = 0;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    writeErrno_ = errno;
  }
  written_ += size;
  return !failed_;
}

bool OutputFile::finish(std::string& error) {
  if (file_ == nullptr) {
    error = destination_ + ": not open";
    return false;
  }
  // The first failure tells why: a full disk shows in the write, the flush
  // or only the close, whichever first gave the bytes to the system.
  errno = 0;
  // The bytes reach the disk before the name does (place), so that a crash
  // never leaves the name on a file of missing bytes. A device or a pipe
  // has no disk to flush to.
  // A reserved file may be longer than what was written: the rest goes.
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_ &&
                       (!reserved_ || cutTo(file_, written_)) && (direct_ || syncFile(file_));
  if (!flushed && writeErrno_ == 0) writeErrno_ = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && writeErrno_ == 0) writeErrno_ = errno;
  file_ = nullptr;
  if (!flushed || !closed) {
    error = destination_ + ": " + (writeErrno_ != 0 ? std::strerror(writeErrno_) : "write failed");
    discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool OutputFile::place(std::string& error) {
  if (direct_ && finished_) return true;
  if (file_ != nullptr || temporary_.empty()) {
    error = destination_ + ": not finished";
    return false;
  }
  std::error_code ec;
  entry_.move([&] {
    renameFile(temporary_, target_, ec);
    return !ec;
  });
  if (ec) {
    error = destination_ + ": " + ec.message();
    discard();
    return false;
  }
  temporary_.clear();
  releaseTemporary(held_);
  held_ = -1;
  syncFolder(folderOf(target_));
  return true;
}

bool OutputFile::commit(std::string& error) {
  return finish(error) && place(error);
}
