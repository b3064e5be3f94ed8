// A folder of files that appears whole or not at all, as the output files do
// (tools/output_file.h): the files are written into a temporary folder beside
// the destination, which is then renamed into place. The destination must be
// free, an empty folder, or a folder that an earlier run wrote (which is
// replaced as a whole).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Whether `folder` can be written: its parent is a folder that takes new
// names (a temporary folder is made there and removed), and nothing of its
// name exists, or an empty folder, or one that holds only `earlier`. False,
// with the reason, otherwise.
bool checkFolderDestination(const std::string& folder, const EarlierOutput& earlier,
                            std::string& error);

// Writes the files into a new temporary folder beside `folder`, flushes them
// to the disk and renames the folder into place, replacing what
// checkFolderDestination allows; all of it as one step that an interrupt
// waits for. False, with the reason, when anything fails: then nothing of
// the files is left and what was there before stays. When the new folder is
// in place but what was there before, moved aside first, cannot be removed,
// `leftover` tells where it is and why (it is empty otherwise).
bool writeFolder(const std::string& folder, const std::vector<FolderFile>& files,
                 const EarlierOutput& earlier, std::string& error, std::string& leftover);
