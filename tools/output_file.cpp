#include "tools/output_file.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

std::string temporaryNameFor(const std::string& destination, int attempt) {
  static std::atomic<uint32_t> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path path(destination);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp%llu-%u-%d",
                static_cast<unsigned long long>(ticks) % 1000000007ull, counter++, attempt);
  std::string name = path.filename().string();
  name.insert(name.begin(), '.');
  name.append(suffix);
  return (path.parent_path() / name).string();
}

}  // namespace

std::FILE* createExclusively(const std::string& path) {
#ifdef _WIN32
  const int fd =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
#endif
  return file;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::open(const std::string& destination, std::string& error) {
  discard();
  destination_ = destination;
  failed_ = false;
  writeErrno_ = 0;
  std::error_code ec;
  if (std::filesystem::is_directory(destination, ec)) {
    error = destination + ": " + std::strerror(EISDIR);
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryNameFor(destination, attempt);
    // Created only if nothing of that name exists, in the same call, so that
    // no other file (or link) of that name is ever written through.
    errno = 0;
    file_ = createExclusively(name);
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
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_;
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
  return true;
}

bool OutputFile::place(std::string& error) {
  if (file_ != nullptr || temporary_.empty()) {
    error = destination_ + ": not finished";
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary_, destination_, ec);
  if (ec) {
    error = destination_ + ": " + ec.message();
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::commit(std::string& error) {
  return finish(error) && place(error);
}
