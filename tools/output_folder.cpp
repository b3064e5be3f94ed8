/*
 * Builds a folder under a temporary name and swaps it in by renaming. writeFolder wraps
 * writeInPlace in one uninterruptible step: check the destination, fill and flush the temporary,
 * move the old folder aside, rename the new one in, then delete the old. A failure before the new
 * folder is in place removes the temporary and puts back what was moved. checkFolderDestination
 * can also be called by itself, before there is anything to write.
 */
#include "tools/output_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "dataset/file_system.h"
#include "tools/interrupt_cleanup.h"
#include "tools/output_file.h"

namespace fs = std::filesystem;

namespace {

std::string reasonOf(const std::string& path, const std::error_code& ec) {
  return path + ": " + ec.message();
}

std::string reasonOf(const std::string& path, int code) {
  return path + ": " + std::strerror(code);
}

// A new empty folder beside `folder`; empty when none could be made.
std::string makeTemporaryFolder(const std::string& folder, std::string& error) {
  // create_directory returns false with ec clear when a folder of that name is already there, so
  // the loop goes on to the next number; a real error ends it at once.
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    const std::string name = temporaryNameFor(folder, attempt);
    std::error_code ec;
    if (fs::create_directory(pathOfUtf8(name), ec)) return name;
    if (ec) {
      error = reasonOf(folder, ec);
      return {};
    }
  }
  error = folder + ": no free temporary name beside it";
  return {};
}

// Writes the file and flushes it to the disk.
bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = openFile(utf8OfPath(path), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0 && syncFile(file);
  // Kept before fclose, which can overwrite errno and so hide why the write or flush failed.
  const int reason = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) errno = reason;
  return closed && written;
}

bool writeInPlace(const std::string& folder, const std::vector<FolderFile>& files,
                  const EarlierOutput& earlier, std::string& error, std::string& leftover) {
  // Checked again at the time of writing, since the folder may have changed after an earlier check
  // by the caller.
  if (!checkFolderDestination(folder, earlier, error)) return false;
  const std::string temporary = makeTemporaryFolder(folder, error);
  if (temporary.empty()) return false;
  // The reason is built as the argument, before remove_all runs, so errno and ec are read before
  // the clean-up can change them.
  auto fail = [&](std::string reason) {
    std::error_code ignored;
    fs::remove_all(pathOfUtf8(temporary), ignored);
    error = std::move(reason);
    return false;
  };
  for (const FolderFile& file : files) {
    // Cleared so that a stale value is not reported; a failure that sets no errno is told as EIO.
    errno = 0;
    if (!writeFile(pathOfUtf8(temporary) / pathOfUtf8(file.name), file.bytes))
      return fail(reasonOf(folder, errno != 0 ? errno : EIO));
  }
  syncFolder(temporary);
  // What was there goes aside first (a folder is not renamed over another
  // on every system), and comes back if the new one cannot take its place.
  std::error_code ec;
  std::string aside;
  // The new folder still holds its temporary name here, so the search passes over it: if that is
  // number 0, the old folder gets number 1 or later. symlink_status makes a dangling link count as
  // a taken name.
  if (fs::exists(fs::symlink_status(pathOfUtf8(folder), ec))) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && aside.empty(); ++attempt)
      if (const std::string name = temporaryNameFor(folder, attempt);
          !fs::exists(fs::symlink_status(pathOfUtf8(name), ec)))
        aside = name;
    if (aside.empty()) return fail(folder + ": no free temporary name beside it");
    fs::rename(pathOfUtf8(folder), pathOfUtf8(aside), ec);
    if (ec) return fail(reasonOf(folder, ec));
  }
  fs::rename(pathOfUtf8(temporary), pathOfUtf8(folder), ec);
  if (ec) {
    std::error_code ignored;
    if (!aside.empty()) fs::rename(pathOfUtf8(aside), pathOfUtf8(folder), ignored);
    return fail(reasonOf(folder, ec));
  }
  syncFolder(folderOf(folder));
  // The comma runs remove_all and then tests ec. A failure here only fills `leftover`, because the
  // new folder is already in place.
  if (!aside.empty() && (fs::remove_all(pathOfUtf8(aside), ec), ec))
    leftover = aside + ": what " + folder +
               " held before was moved aside here and cannot be removed: " + ec.message();
  return true;
}

}  // namespace

bool checkFolderDestination(const std::string& folder, const EarlierOutput& earlier,
                            std::string& error) {
  std::error_code ec;
  const fs::path path = pathOfUtf8(folder);
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(parent, ec)) {
    error = reasonOf(folder, fs::exists(parent, ec) ? ENOTDIR : ENOENT);
    return false;
  }
  // Links are not followed, so a link to a folder is refused as ENOTDIR: the rename would move the
  // link and not the folder behind it.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      error = reasonOf(folder, ENOTDIR);
      return false;
    }
    if (!fs::is_empty(path, ec) && !earlier.holdsOnly(path)) {
      error = folder + ": the folder holds other files; only an empty folder or " + earlier.what +
              " is replaced";
      return false;
    }
  }
  // The folder it goes in must take new names (a read-only or full disk
  // does not): a temporary folder is made there and removed again, as one
  // step that an interrupt waits for, so that it never stays behind.
  return runAsOneStep([&] {
    const std::string probe = makeTemporaryFolder(folder, error);
    if (probe.empty()) return false;
    std::error_code ignored;
    fs::remove(probe, ignored);
    return true;
  });
}

bool writeFolder(const std::string& folder, const std::vector<FolderFile>& files,
                 const EarlierOutput& earlier, std::string& error, std::string& leftover) {
  leftover.clear();
  return runAsOneStep([&] { return writeInPlace(folder, files, earlier, error, leftover); });
}
