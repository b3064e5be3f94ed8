// An output file that appears whole or not at all: the bytes go to a
// temporary file in the destination's folder, which is renamed into place
// only when everything was written. Until then, and on any failure, the
// destination is untouched, and the temporary is removed when the object goes,
// or by the interrupt handler (platform/interrupt_cleanup.h) when the tool is
// interrupted.
//
// A symbolic link is followed to its final target, which is replaced (the
// link stays). A replaced file keeps its mode, and its owner and group where
// the process may set them; a file of several hard links is replaced under
// the one name written, and its other names keep the old bytes. A
// destination that is no regular file (a device, a FIFO, a socket, a
// descriptor such as /dev/stdout) is written straight into, with no
// temporary and no rename.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/interrupt_cleanup.h"

// How many temporaries of one destination may be in the works at once (by
// as many runs).
constexpr int TEMPORARY_ATTEMPTS = 10;

// The name of temporary number `attempt` (0 to TEMPORARY_ATTEMPTS - 1)
// beside `destination`: ".nnet-HASH-N.tmp", the same for every run that
// writes that destination and of one length whatever its name, so that any
// name the file system takes can be written and a temporary that a killed
// run left behind is found again (HASH is the 64-bit FNV-1a of the name, in
// 16 hexadecimal digits).
std::string temporaryNameFor(const std::string& destination, int attempt);

// Where the bytes for `destination` go: its final target, links followed,
// and whether it is written straight into (no regular file). False, with
// `error` set, for a folder or a loop of links.
struct ResolvedOutput {
  std::string path;
  bool direct = false;
};
bool resolveOutput(const std::string& destination, ResolvedOutput& resolved, std::string& error);

// Creates `path` for writing only if nothing of that name exists (not even a
// link); null otherwise, with errno set (EEXIST when something was there). On
// Windows the file may be deleted while it is open (its name then goes when
// it is closed), so that an interrupt can remove it.
std::FILE* createExclusively(const std::string& path);

// What names one file on its system, however a path spells it (hard and
// symbolic links too): device and inode on Linux, volume serial number and
// file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder `path` leads to (links followed); false
// when there is none.
bool identityOf(const std::string& path, FileIdentity& identity);

// Whether two paths name one destination: the same file where both exist,
// or else the same name in the same folder.
bool sameDestination(const std::string& a, const std::string& b);

// One file a command reads, as its command line names it: `label` is
// "--data same.bin", `what` is "the training file".
struct NamedInput {
  std::string label;
  std::string path;
  std::string what;
};

// Which of `inputs` writing the output `path` would replace: the first that
// is the output itself, or, for an output folder (replaced as a whole), that
// the folder holds at any depth. No input when it would replace none.
struct ReplacedInput {
  const NamedInput* input = nullptr;
  bool inFolder = false;  // held in the output folder, not the output itself
};
ReplacedInput inputReplacedBy(const std::string& path, const std::vector<NamedInput>& inputs,
                              bool folder = false);

// Flushes an open file's bytes to the disk (fsync; FlushFileBuffers on
// Windows); false, with errno set, when that fails.
bool syncFile(std::FILE* file);

// Flushes a folder's entries to the disk on Linux (fsync of the folder, so
// that a file renamed into it stays there); nothing on Windows, whose file
// systems keep their own journal of names. Errors are not told: by then the
// files are in place.
void syncFolder(const std::string& folder);

// Removes the temporaries beside `target` (files and folders of
// temporaryNameFor's names) that a killed run left: those that no running
// writer holds.
void removeStaleTemporaries(const std::string& target);

// Holds a temporary folder for its writer as holdTemporary holds a file (a
// lock on Linux, an open handle on Windows), so that removeStaleTemporaries
// leaves it alone; -1 when it cannot. releaseTemporary lets it go.
intptr_t holdFolder(const std::string& folder);
void releaseTemporary(intptr_t held);

// Sets aside `bytes` of the disk at the start of `file` (see
// OutputFile::reserve); 0, or the error number.
int allocateSpace(std::FILE* file, uint64_t bytes);

// The folder `path` is in ("." for a bare name).
std::string folderOf(const std::string& path);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary, first removing any that a killed run of the same
  // destination left (one that no running writer holds); false (with
  // `error` set) when it cannot.
  bool open(const std::string& destination, std::string& error);
  // Sets aside `bytes` of the disk for the file before the work that makes
  // them, so that a full disk is found at once: allocated on Linux
  // (posix_fallocate, or zeros written where a file system cannot allocate),
  // zeros written on Windows; the writes then go over them from the start,
  // and commit cuts the file to what was written. Nothing for a file written
  // straight into. False (with `error` set, the temporary removed) when the
  // disk has no room.
  bool reserve(uint64_t bytes, std::string& error);
  std::FILE* stream() const { return file_; }
  // Writes bytes; false once any write has failed (the first failure's reason
  // is kept for the error of commit or finish).
  bool write(const void* data, size_t size);
  // Closes, flushes to the disk and renames into place (and flushes the
  // folder); false (with `error` set) when any write, the flush, the close or
  // the rename failed, and then the temporary is removed.
  bool commit(std::string& error);
  // The two halves of commit, for outputs that must appear together: finish
  // every one (close, and check every write), then place every one.
  bool finish(std::string& error);
  bool place(std::string& error);

 private:
  void discard();
  std::FILE* file_ = nullptr;
  std::string destination_;  // as the command line names it
  std::string target_;       // the file written: links followed
  std::string temporary_;
  intptr_t held_ = -1;   // the temporary's lock or handle (holdTemporary)
  bool direct_ = false;  // written straight into target_
  bool finished_ = false;
  TemporaryEntry entry_;  // temporary_ in the interrupt handler's table
  bool failed_ = false;
  int writeErrno_ = 0;  // why the first write, flush or close failed; 0 when unknown
  bool reserved_ = false;
  uint64_t written_ = 0;  // bytes written since open
};
