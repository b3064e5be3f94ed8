// The official CIFAR-100 archive's tar stream (the .tar.gz once unpacked):
// its train.bin and test.bin, converted record by record into training-file
// bytes as they come, so that neither is ever held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dataset/tar_reader.h"
#include "dataset/training_file.h"

// The two files' names within the archive.
constexpr const char* CIFAR_ARCHIVE_TRAIN_NAME = "cifar-100-binary/train.bin";
constexpr const char* CIFAR_ARCHIVE_TEST_NAME = "cifar-100-binary/test.bin";

// Where converted bytes go: false, with `error` set, when they cannot.
using ConvertedBytes = std::function<bool(const uint8_t* data, size_t size, std::string& error)>;

// Official records fed in pieces of any size, converted as
// convertCifar100Record does and handed on in whole records.
class Cifar100RecordStream {
 public:
  explicit Cifar100RecordStream(ConvertedBytes out) : out_(std::move(out)) {}
  bool add(const uint8_t* data, size_t size, std::string& error);
  // False when the records ended inside one, or there were none.
  bool end(std::string& error);
  uint64_t records() const { return records_; }

 private:
  bool convertAndPass(uint8_t* records, size_t count, std::string& error);
  ConvertedBytes out_;
  uint8_t partial_[RECORD_SIZE];
  size_t partialSize_ = 0;
  uint64_t records_ = 0;
};

// The archive's tar bytes fed in pieces: train.bin's records go converted to
// `train`, test.bin's to `test` (test.bin is only checked when `test` is
// null). Errors name the file within the archive.
class Cifar100ArchiveReader {
 public:
  Cifar100ArchiveReader(ConvertedBytes train, ConvertedBytes test);
  bool add(const uint8_t* data, size_t size, std::string& error);
  // False when the archive ended early or lacked either file.
  bool end(std::string& error);
  uint64_t trainRecords() const { return train_.records(); }
  uint64_t testRecords() const { return test_.records(); }

 private:
  bool fileStart(const std::string& name, std::string& error);
  bool fileBytes(const uint8_t* data, size_t size, std::string& error);
  bool endCurrent(std::string& error);
  Cifar100RecordStream train_, test_;
  Cifar100RecordStream* current_ = nullptr;  // the file being read, if one of the two
  std::string currentName_;
  bool sawTrain_ = false, sawTest_ = false;
  TarReader tar_;
};
