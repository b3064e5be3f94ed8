#include "platform/output_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/file_system.h"
#include "platform/output_file.h"

namespace fs = std::filesystem;

namespace {

std::string reasonOf(const std::string& path, const std::error_code& ec) {
  return path + ": " + ec.message();
}

std::string reasonOf(const std::string& path, int code) {
  return path + ": " + std::strerror(code);
}

// Where `folder` leads: every symbolic link of its last name followed,
// relative ones from the folder they are in; a link that leads nowhere yet
// names the folder to make. False, with the reason, for a loop of links.
bool followLinks(const std::string& folder, std::string& target, std::string& error) {
  fs::path at = pathOfUtf8(folder);
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    if (hops == 40) {
      error = reasonOf(folder, ELOOP);
      return false;
    }
    const fs::path link = fs::read_symlink(at, ec);
    if (ec) break;
    at = link.is_absolute() ? link : at.parent_path() / link;
  }
  target = utf8OfPath(at);
  return true;
}

// Writes the file and flushes it to the disk.
bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = openFile(utf8OfPath(path), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0 && syncFile(file);
  const int reason = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) errno = reason;
  return closed && written;
}

}  // namespace

OutputFolder::~OutputFolder() {
  discard();
}

void OutputFolder::removeSpace() {
  if (space_.empty()) return;
  spaceEntry_.move([&] {
    removeFile(space_);
    return true;
  });
  space_.clear();
}

void OutputFolder::discard() {
  removeSpace();
  if (!temporary_.empty())
    folderEntry_.move([&] {
      std::error_code ignored;
      fs::remove_all(pathOfUtf8(temporary_), ignored);
      return true;
    });
  temporary_.clear();
  folderEntry_.setHandle(-1);
  releaseTemporary(held_);
  held_ = -1;
}

bool OutputFolder::checkDestination(std::string& error) const {
  std::error_code ec;
  const fs::path path = pathOfUtf8(target_);
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(parent, ec)) {
    error = reasonOf(destination_, fs::exists(parent, ec) ? ENOTDIR : ENOENT);
    return false;
  }
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) {
    error = reasonOf(destination_, ENOTDIR);
    return false;
  }
  if (!fs::is_empty(path, ec) && !earlier_.holdsOnly(path)) {
    error = destination_ + ": the folder holds other files; only an empty folder or " +
            earlier_.what + " is replaced";
    return false;
  }
  return true;
}

bool OutputFolder::open(const std::string& folder, const EarlierOutput& earlier,
                        std::string& error) {
  discard();
  destination_ = folder;
  earlier_ = earlier;
  if (!followLinks(folder, target_, error) || !checkDestination(error)) return false;
  // What a killed run of this folder left goes first.
  removeStaleTemporaries(target_);
  // The folder it goes in must take new names (a read-only disk does not),
  // and the files' space (a full one does not).
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && temporary_.empty(); ++attempt) {
    const std::string name = temporaryNameFor(target_, attempt);
    std::error_code ec;
    bool made = false;
    folderEntry_.create(
        name,
        [&] {
          made = fs::create_directory(pathOfUtf8(name), ec);
          return made;
        },
        true);
    if (ec) {
      error = reasonOf(folder, ec);
      return false;
    }
    if (made) temporary_ = name;  // else another run's, still being written
  }
  if (temporary_.empty()) {
    error = folder + ": no free temporary name beside it";
    return false;
  }
  held_ = holdFolder(temporary_);
  folderEntry_.setHandle(held_);
  return true;
}

bool OutputFolder::reserve(uint64_t bytes, std::string& error) {
  if (temporary_.empty() || !space_.empty()) {
    error = destination_ + ": not open";
    return false;
  }
  const std::string space = utf8OfPath(pathOfUtf8(temporary_) / RESERVED_SPACE_NAME);
  // Made, filled and closed as one step, so that an interrupt finds no file
  // still open (which Windows would not remove with its folder).
  int code = 0;
  const bool made = spaceEntry_.create(space, [&] {
    errno = 0;
    std::FILE* file = createExclusively(space);
    if (file == nullptr) {
      code = errno != 0 ? errno : EIO;
      return false;
    }
    // The space stays set aside once the file is closed.
    code = allocateSpace(file, bytes);
    if (std::fclose(file) != 0 && code == 0) code = errno != 0 ? errno : EIO;
    return true;
  });
  if (made) space_ = space;
  if (code == 0) return true;
  error = reasonOf(destination_, code) + " (" + std::to_string(bytes) + " bytes are needed for it)";
  discard();
  return false;
}

bool OutputFolder::placeFiles(const std::vector<FolderFile>& files, std::string& error,
                              std::string& leftover) {
  if (temporary_.empty()) {
    error = destination_ + ": not open";
    return false;
  }
  auto fail = [&](std::string reason) {
    discard();
    error = std::move(reason);
    return false;
  };
  // The destination may have changed during the work.
  if (!checkDestination(error)) return fail(error);
  removeSpace();
  for (const FolderFile& file : files) {
    errno = 0;
    if (!writeFile(pathOfUtf8(temporary_) / pathOfUtf8(file.name), file.bytes))
      return fail(reasonOf(destination_, errno != 0 ? errno : EIO));
  }
  syncFolder(temporary_);
  // What was there goes aside first (a folder is not renamed over another
  // on every system), and comes back if the new one cannot take its place.
  std::error_code ec;
  std::string aside;
  if (fs::exists(fs::symlink_status(pathOfUtf8(target_), ec))) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && aside.empty(); ++attempt)
      if (const std::string name = temporaryNameFor(target_, attempt);
          !fs::exists(fs::symlink_status(pathOfUtf8(name), ec)))
        aside = name;
    if (aside.empty()) return fail(destination_ + ": no free temporary name beside it");
    fs::rename(pathOfUtf8(target_), pathOfUtf8(aside), ec);
    if (ec) return fail(reasonOf(destination_, ec));
  }
#ifdef _WIN32
  // A folder that this process holds open may not be renamed there.
  folderEntry_.setHandle(-1);
  releaseTemporary(held_);
  held_ = -1;
#endif
  folderEntry_.move([&] {
    fs::rename(pathOfUtf8(temporary_), pathOfUtf8(target_), ec);
    return !ec;
  });
  if (ec) {
    std::error_code ignored;
    if (!aside.empty()) fs::rename(pathOfUtf8(aside), pathOfUtf8(target_), ignored);
    return fail(reasonOf(destination_, ec));
  }
  temporary_.clear();
  releaseTemporary(held_);
  held_ = -1;
  syncFolder(folderOf(target_));
  if (!aside.empty() && (fs::remove_all(pathOfUtf8(aside), ec), ec))
    leftover = aside + ": what " + destination_ +
               " held before was moved aside here and cannot be removed: " + ec.message();
  return true;
}

bool OutputFolder::commit(const std::vector<FolderFile>& files, std::string& error,
                          std::string& leftover) {
  leftover.clear();
  return runAsOneStep([&] { return placeFiles(files, error, leftover); });
}
