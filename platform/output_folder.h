// A folder of files that appears whole or not at all, as the output files do
// (platform/output_file.h): the files are written into a temporary folder beside
// the destination, which is then renamed into place. The destination must be
// free, an empty folder, or a folder that an earlier run wrote (which is
// replaced as a whole). A symbolic link is followed to its final target,
// which is written (the link stays).
//
// The temporary folder is made when the folder is opened, before the work
// that makes its files, and holds a file of the space they will take until
// they are written, so that a full disk is found at once. It is held for its
// writer as a temporary file is (a killed run's is removed by the next run
// of the same destination) and removed by the interrupt handler
// (platform/interrupt_cleanup.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/interrupt_cleanup.h"

struct FolderFile {
  std::string name;  // within the folder
  std::vector<uint8_t> bytes;
};

// What an earlier run wrote: `holdsOnly` says whether a folder holds that and
// nothing else; `what` names it ("an earlier report").
struct EarlierOutput {
  std::function<bool(const std::filesystem::path& folder)> holdsOnly;
  std::string what;
};

class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();  // removes the temporary folder, when it is still there

  // Checks that `folder` can be written (its parent is a folder, and nothing
  // of its name exists, or an empty folder, or one that holds only
  // `earlier`), removes what a killed run of it left and makes the temporary
  // folder. False, with the reason, when any of it fails; then nothing is
  // left.
  bool open(const std::string& folder, const EarlierOutput& earlier, std::string& error);

  // Sets aside `bytes` of the disk in the temporary folder for the files to
  // come. False, with the reason, when the disk has no room; then nothing is
  // left.
  bool reserve(uint64_t bytes, std::string& error);

  // Checks the destination again, gives back the space set aside, writes the
  // files into the temporary folder, flushes them to the disk and renames the
  // folder into place, replacing what `open` allowed; all of it as one step
  // that an interrupt waits for. False, with the reason, when anything fails:
  // then nothing of the files is left and what was there before stays. When
  // the new folder is in place but what was there before, moved aside first,
  // cannot be removed, `leftover` tells where it is and why (it is empty
  // otherwise).
  bool commit(const std::vector<FolderFile>& files, std::string& error, std::string& leftover);

 private:
  bool checkDestination(std::string& error) const;
  bool placeFiles(const std::vector<FolderFile>& files, std::string& error, std::string& leftover);
  void removeSpace();
  void discard();

  std::string destination_;  // as the command line names it
  std::string target_;       // the folder written: links followed
  std::string temporary_;    // the temporary folder; empty when there is none
  std::string space_;        // the file of the space set aside; empty when there is none
  EarlierOutput earlier_;
  intptr_t held_ = -1;  // the temporary folder's lock or handle (holdFolder)
  TemporaryEntry folderEntry_, spaceEntry_;
};

// The name of the file that holds the space an open OutputFolder sets aside,
// within its temporary folder.
constexpr const char* RESERVED_SPACE_NAME = "reserved-space";
