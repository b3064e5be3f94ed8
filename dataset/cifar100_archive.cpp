/*
 * Takes the archive's tar bytes in pieces of any size and hands on converted records. The tar
 * reader calls back at the start of each entry and with its bytes; the entry's name selects one of
 * two record streams, or none, and then its bytes are skipped. A stream carries a record cut by a
 * piece boundary over to the next call. Calling `end` last is needed, as only then are the last
 * entry's length and the presence of both files checked.
 */
#include "dataset/cifar100_archive.h"

#include <cstring>
#include <vector>

#include "dataset/cifar100.h"

bool Cifar100RecordStream::convertAndPass(uint8_t* records, size_t count, std::string& error) {
  // `records_` still counts only earlier batches here, so the index in an error runs through the
  // whole file, not just this piece.
  for (size_t i = 0; i < count; ++i)
    if (!convertCifar100Record(records + i * RECORD_SIZE, records_ + i, error)) return false;
  records_ += count;
  return out_(records, count * RECORD_SIZE, error);
}

bool Cifar100RecordStream::add(const uint8_t* data, size_t size, std::string& error) {
  // Completes the held record first. With 3074-byte records, 3000 bytes held and a piece of 100,
  // 74 finish the record and 26 stay for the code below.
  if (partialSize_ > 0) {
    const size_t taken = size < RECORD_SIZE - partialSize_ ? size : RECORD_SIZE - partialSize_;
    std::memcpy(partial_ + partialSize_, data, taken);
    partialSize_ += taken;
    data += taken;
    size -= taken;
    if (partialSize_ < RECORD_SIZE) return true;
    partialSize_ = 0;
    if (!convertAndPass(partial_, 1, error)) return false;
  }
  // The whole records of this piece, converted in a copy of a bounded size.
  const size_t whole = size / RECORD_SIZE;
  // Conversion rewrites bytes in place and `data` is const, hence the copy, of at most 64 records
  // at a time.
  std::vector<uint8_t> copy;
  for (size_t done = 0; done < whole;) {
    const size_t count = whole - done < 64 ? whole - done : 64;
    copy.assign(data + done * RECORD_SIZE, data + (done + count) * RECORD_SIZE);
    if (!convertAndPass(copy.data(), count, error)) return false;
    done += count;
  }
  // Nothing is held at this point, so the tail, always shorter than a record, goes to the start of
  // `partial_`.
  partialSize_ = size - whole * RECORD_SIZE;
  std::memcpy(partial_, data + whole * RECORD_SIZE, partialSize_);
  return true;
}

bool Cifar100RecordStream::end(std::string& error) {
  const uint64_t length = records_ * RECORD_SIZE + partialSize_;
  if (length == 0) {
    error = "the file is empty";
    return false;
  }
  if (partialSize_ != 0) {
    error = "length " + std::to_string(length) + " is not a whole number of " +
            std::to_string(RECORD_SIZE) + "-byte records";
    return false;
  }
  return true;
}

namespace {

// Where the bytes of the test file go when only the training file is wanted.
bool dropBytes(const uint8_t*, size_t, std::string&) {
  return true;
}

// A name without the "./" that some writers put before every entry.
std::string withoutDotSlash(std::string name) {
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  return name;
}

}  // namespace

// The callbacks capture `this`, so the reader must stay at the address where it was built.
Cifar100ArchiveReader::Cifar100ArchiveReader(ConvertedBytes train, ConvertedBytes test)
    : train_(std::move(train)),
      test_(test ? std::move(test) : ConvertedBytes(dropBytes)),
      tar_([this](const std::string& name, uint64_t,
                  std::string& error) { return fileStart(name, error); },
           [this](const uint8_t* data, size_t size, std::string& error) {
             return fileBytes(data, size, error);
           }) {}

bool Cifar100ArchiveReader::endCurrent(std::string& error) {
  if (current_ == nullptr) return true;
  Cifar100RecordStream* const ended = current_;
  // Cleared before the check, so a stream is ended once and a later call finds nothing to do.
  current_ = nullptr;
  if (ended->end(error)) return true;
  error = currentName_ + ": " + error;
  return false;
}

bool Cifar100ArchiveReader::fileStart(const std::string& name, std::string& error) {
  // The next entry's start is what closes the previous one; it also leaves `current_` null for
  // entries of other names.
  if (!endCurrent(error)) return false;
  currentName_ = withoutDotSlash(name);
  bool* seen = nullptr;
  if (currentName_ == CIFAR_ARCHIVE_TRAIN_NAME) {
    current_ = &train_;
    seen = &sawTrain_;
  } else if (currentName_ == CIFAR_ARCHIVE_TEST_NAME) {
    current_ = &test_;
    seen = &sawTest_;
  }
  if (seen == nullptr) return true;
  if (*seen) {
    error = "it holds " + currentName_ + " twice";
    current_ = nullptr;
    return false;
  }
  *seen = true;
  return true;
}

bool Cifar100ArchiveReader::fileBytes(const uint8_t* data, size_t size, std::string& error) {
  if (current_ == nullptr || current_->add(data, size, error)) return true;
  error = currentName_ + ": " + error;
  return false;
}

bool Cifar100ArchiveReader::add(const uint8_t* data, size_t size, std::string& error) {
  return tar_.add(data, size, error);
}

bool Cifar100ArchiveReader::end(std::string& error) {
  // No entry follows the last one, so it is closed here, after the tar's own check.
  if (!tar_.end(error) || !endCurrent(error)) return false;
  for (const auto& [seen, name] : {std::pair{sawTrain_, CIFAR_ARCHIVE_TRAIN_NAME},
                                   std::pair{sawTest_, CIFAR_ARCHIVE_TEST_NAME}})
    if (!seen) {
      error = std::string("it holds no ") + name;
      return false;
    }
  return true;
}
