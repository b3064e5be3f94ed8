/*
 * Writes output files so that the destination's name appears only once the content is complete.
 * OutputFile::open() creates a hidden temporary beside the destination, write() fills it, finish()
 * brings it to the disk and closes it, and place() renames it; commit() does the last two. Until
 * the rename has succeeded, discard() or the destructor removes the temporary, and a destination
 * already there keeps its content. The free functions compare files by identity rather than by
 * spelling, to tell whether two outputs, or an output and an input, are the same.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "dataset/file_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

std::string temporaryNameFor(const std::string& destination, int attempt) {
  static std::atomic<uint32_t> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path path = pathOfUtf8(destination);
  char suffix[64];
  // For "data/train.bin" this gives a name like "data/.train.bin.tmp123-0-0". Staying in the
  // destination's folder lets the final step be a plain rename. The counter keeps names apart
  // within the process even when the clock reads the same.
  std::snprintf(suffix, sizeof suffix, ".tmp%llu-%u-%d",
                static_cast<unsigned long long>(ticks) % 1000000007ull, counter++, attempt);
  std::string name = utf8OfPath(path.filename());
  name.insert(name.begin(), '.');
  name.append(suffix);
  return utf8OfPath(path.parent_path() / pathOfUtf8(name));
}

namespace {

#ifdef _WIN32
// The C library's number for a Windows error of creating a file.
int errnoFor(DWORD error) {
  // OutputFile::open() tries another name only on EEXIST, so both "exists" errors must map to it;
  // the other numbers serve the message text.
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
    // Bytes outside A to Z are compared as they are, so letters beyond ASCII must match exactly.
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
  // canonical() fails on a path that does not exist; this form only tidies the text and resolves
  // no links.
  if (ec) at = std::filesystem::absolute(pathOfUtf8(path), ec).lexically_normal();
  std::vector<std::string> folders;
  // "/a/b/c.bin" gives "/a/b", "/a" and "/". The root is its own parent, so it is added first and
  // then ends the loop.
  for (std::filesystem::path up = at.parent_path(); !up.empty() && folders.size() < 4096;
       up = up.parent_path()) {
    folders.push_back(utf8OfPath(up));
    if (up == up.parent_path()) break;
  }
  return folders;
}

}  // namespace

// Links are followed, so a link and its target have one identity, as have two hard links to a
// file. False means that nothing could be looked up there, and `identity` is then left as it was.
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
  // A bare file name has an empty parent, which stands for the current folder; "." can be opened
  // and looked up, an empty path cannot.
  return parent.empty() ? std::string(".") : utf8OfPath(parent);
}

bool sameDestination(const std::string& a, const std::string& b) {
  FileIdentity fileA, fileB;
  const bool aExists = identityOf(a, fileA), bExists = identityOf(b, fileB);
  // If only one of them exists they cannot be the same file. Names are compared only when neither
  // exists, and then their folders must exist to be identified.
  if (aExists || bExists) return aExists && bExists && fileA == fileB;
  FileIdentity folderA, folderB;
  return identityOf(folderOf(a), folderA) && identityOf(folderOf(b), folderB) &&
         folderA == folderB &&
         sameName(utf8OfPath(pathOfUtf8(a).filename()), utf8OfPath(pathOfUtf8(b).filename()));
}

std::string outputOverInput(const std::string& label, const std::string& path,
                            const std::vector<NamedInput>& inputs, bool folder) {
  FileIdentity output;
  // An empty string tells the caller that there is no clash.
  if (!identityOf(path, output)) return {};  // nothing there yet: no input is replaced
  for (const NamedInput& input : inputs) {
    FileIdentity identity;
    if (!identityOf(input.path, identity)) continue;
    if (identity == output) return label + " is " + input.what + " of " + input.label;
    if (!folder) continue;
    // Replacing a folder takes everything below it along, so each folder above the input is
    // compared: output "data" clashes with input "data/train.bin". `identity` is reused here, as
    // the input's own was already tested.
    for (const std::string& around : foldersAround(input.path))
      if (identityOf(around, identity) && identity == output)
        return label + " would replace the folder that holds " + input.what + " of " + input.label;
  }
  return {};
}

bool syncFile(std::FILE* file) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  // Only bytes the C library has already handed over are covered, so the caller must flush the
  // stream first, as finish() does.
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
  // A folder that cannot be opened or synced is no error: the file is already in place, and only
  // the lasting of its name through a crash is less sure.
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
    // The handle is still ours here. Once _open_osfhandle() has succeeded the descriptor owns it,
    // so the later failure closes only the descriptor.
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
  // O_EXCL makes the call fail on any existing name, a link included. The mode is narrowed by the
  // process's umask.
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

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  // The result of the close does not matter, as the content is thrown away.
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // temporary_ is empty before open() and after a successful place(), so a placed file is not
  // touched, and calling this twice does no harm.
  if (!temporary_.empty())
    entry_.move([&] {
      removeFile(temporary_);
      return true;
    });
  temporary_.clear();
}

bool OutputFile::open(const std::string& destination, std::string& error) {
  // An object may be opened again; an output not yet placed is dropped first.
  discard();
  destination_ = destination;
  failed_ = false;
  writeErrno_ = 0;
  std::error_code ec;
  // Refused at once, since otherwise the rename would fail only after everything had been written.
  if (std::filesystem::is_directory(pathOfUtf8(destination), ec)) {
    error = destination + ": " + std::strerror(EISDIR);
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryNameFor(destination, attempt);
    // Created only if nothing of that name exists, in the same call, so that
    // no other file (or link) of that name is ever written through.
    errno = 0;
    // Taken inside the callback, because entry_.create() may change errno before it returns.
    int createErrno = 0;
    entry_.create(name, [&] {
      file_ = createExclusively(name);
      createErrno = errno;
      return file_ != nullptr;
    });
    errno = createErrno;
    // Only a taken name is worth another attempt; a missing folder or a full disk would fail the
    // same way each time.
    if (file_ == nullptr && errno == EEXIST) continue;
    if (file_ == nullptr) {
      error = destination + ": " + std::strerror(errno);
      return false;
    }
    temporary_ = name;
    return true;
  }
  error = destination + ": no free temporary name beside it";
  return false;
}

bool OutputFile::write(const void* data, size_t size) {
  // A failure sticks: later writes are refused, so no bytes can follow a gap, and finish() fails
  // too.
  if (file_ == nullptr || failed_) return false;
  errno = 0;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    writeErrno_ = errno;
  }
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
  // never leaves the name on a file of missing bytes.
  const bool flushed =
      std::fflush(file_) == 0 && !std::ferror(file_) && !failed_ && syncFile(file_);
  // A reason kept by write() wins over the one found here.
  if (!flushed && writeErrno_ == 0) writeErrno_ = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && writeErrno_ == 0) writeErrno_ = errno;
  // fclose() releases the stream even when it fails, so the pointer must be dropped before
  // discard() could close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    error = destination_ + ": " + (writeErrno_ != 0 ? std::strerror(writeErrno_) : "write failed");
    discard();
    return false;
  }
  return true;
}

bool OutputFile::place(std::string& error) {
  // Needs a successful finish() first: an open stream means unfinished content, an empty name that
  // nothing is waiting to be placed.
  if (file_ != nullptr || temporary_.empty()) {
    error = destination_ + ": not finished";
    return false;
  }
  std::error_code ec;
  entry_.move([&] {
    renameFile(temporary_, destination_, ec);
    return !ec;
  });
  if (ec) {
    error = destination_ + ": " + ec.message();
    discard();
    return false;
  }
  // The name is given up only after the rename, so that discard() no longer has anything to
  // remove.
  temporary_.clear();
  // The rename itself is recorded in the folder, which is therefore synced after it.
  syncFolder(folderOf(destination_));
  return true;
}

bool OutputFile::commit(std::string& error) {
  // place() runs only if finish() succeeded. With several outputs, a caller can instead finish
  // them all before placing the first.
  return finish(error) && place(error);
}
