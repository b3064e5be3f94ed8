// An output file that appears whole or not at all: the bytes go to a
// temporary file in the destination's folder, which is renamed into place
// only when everything was written. Until then, and on any failure, the
// destination is untouched, and the temporary is removed when the object goes,
// or by the interrupt handler (tools/interrupt_cleanup.h) when the tool is
// interrupted.
#pragma once

#include <cstdio>
#include <string>

#include "tools/interrupt_cleanup.h"

// A name for a temporary beside `destination` (".NAME.tmp..."), another one
// for every call and attempt.
std::string temporaryNameFor(const std::string& destination, int attempt);

// Creates `path` for writing only if nothing of that name exists (not even a
// link); null otherwise, with errno set (EEXIST when something was there). On
// Windows the file may be deleted while it is open (its name then goes when
// it is closed), so that an interrupt can remove it.
std::FILE* createExclusively(const std::string& path);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary; false (with `error` set) when it cannot.
  bool open(const std::string& destination, std::string& error);
  std::FILE* stream() const { return file_; }
  // Writes bytes; false once any write has failed (the first failure's reason
  // is kept for the error of commit or finish).
  bool write(const void* data, size_t size);
  // Closes and renames into place; false (with `error` set) when any write,
  // the close or the rename failed, and then the temporary is removed.
  bool commit(std::string& error);
  // The two halves of commit, for outputs that must appear together: finish
  // every one (close, and check every write), then place every one.
  bool finish(std::string& error);
  bool place(std::string& error);

 private:
  void discard();
  std::FILE* file_ = nullptr;
  std::string destination_;
  std::string temporary_;
  TemporaryEntry entry_;  // temporary_ in the interrupt handler's table
  bool failed_ = false;
  int writeErrno_ = 0;  // why the first write, flush or close failed; 0 when unknown
};
