// Fuzzes the CIFAR-100 archive's tar reading: whatever the bytes, read whole
// or in pieces, the reader gives the same verdict, the same reason and the
// same converted records, which are whole records of a real group and class.
#include <cstdlib>
#include <string>

#include "dataset/cifar100_archive.h"
#include "dataset/training_file.h"

namespace {

struct Reading {
  bool ok;
  std::string error, train, test;
};

Reading readInPieces(const uint8_t* data, size_t size, size_t piece) {
  Reading r;
  auto into = [](std::string& out) {
    return [&out](const uint8_t* bytes, size_t count, std::string&) {
      if (count % RECORD_SIZE != 0) std::abort();
      out.append(reinterpret_cast<const char*>(bytes), count);
      return true;
    };
  };
  Cifar100ArchiveReader reader(into(r.train), into(r.test));
  r.ok = true;
  for (size_t at = 0; r.ok && at < size; at += piece)
    r.ok = reader.add(data + at, size - at < piece ? size - at : piece, r.error);
  r.ok = r.ok && reader.end(r.error);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Reading whole = readInPieces(data, size, size > 0 ? size : 1);
  const Reading pieces = readInPieces(data, size, 1 + size % 613);
  if (whole.ok != pieces.ok || whole.error != pieces.error) std::abort();
  if (whole.ok != whole.error.empty()) std::abort();
  if (!whole.ok) return 0;
  if (whole.train != pieces.train || whole.test != pieces.test) std::abort();
  for (const std::string* file : {&whole.train, &whole.test})
    for (size_t i = 0; i < file->size(); i += RECORD_SIZE)
      if (static_cast<uint8_t>((*file)[i]) >= 20 || static_cast<uint8_t>((*file)[i + 1]) >= 5)
        std::abort();
  return 0;
}
