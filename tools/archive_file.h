// The official CIFAR-100 .tar.gz on disk: its MD5, and its train.bin and
// test.bin converted into training files, each read in pieces so that
// neither the archive nor its contents is ever held whole.
#pragma once

#include <string>

#include "dataset/cifar100_archive.h"

// Whether the file starts as a gzip file does (a CIFAR-100 .bin file cannot:
// its first byte, a coarse label, is below 20).
bool isGzipFile(const std::string& path);

// The MD5 of the file in hexadecimal, or empty with `error` set when it
// cannot be read.
std::string fileMd5(const std::string& path, std::string& error);

struct ArchiveReading {
  bool read = false;      // the file was read to its end
  std::string readError;  // why not
  std::string damage;     // why its contents are not a CIFAR-100 archive; empty when they are
  uint64_t trainRecords = 0, testRecords = 0;
};

// Unpacks the archive at `path`, the converted records going to `train` and
// `test` (test.bin only checked when `test` is null).
ArchiveReading readCifar100Archive(const std::string& path, const ConvertedBytes& train,
                                   const ConvertedBytes& test);
