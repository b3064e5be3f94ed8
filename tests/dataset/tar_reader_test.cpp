// The tar reader and the CIFAR-100 archive reader on tar streams written here
// field by field: the name forms of the common writers, pieces of any size,
// and the ways a stream is damaged.
#include "dataset/tar_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/cifar100.h"
#include "dataset/cifar100_archive.h"
#include "tests/support/records.h"

namespace {

using Bytes = std::string;

// One archive entry to write. The constructor's defaults let the tables below say {"a.txt",
// "hello"} for a regular file, type '0', with no prefix and the ustar magic.
struct Entry {
  Entry(std::string name_, Bytes data_, char type_ = '0', std::string prefix_ = "",
        bool gnuMagic_ = false)
      : name(std::move(name_)),
        data(std::move(data_)),
        type(type_),
        prefix(std::move(prefix_)),
        gnuMagic(gnuMagic_) {}
  std::string name;
  Bytes data;
  char type;
  std::string prefix;  // the ustar name prefix
  bool gnuMagic;
};

// Fills the field with size - 1 octal digits, zeros in front, and a closing NUL: 0644 in 8 bytes
// becomes "0000644". A value with more digits than that would be cut at its low end.
void octal(char* field, size_t size, uint64_t value) {
  std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1),
                static_cast<unsigned long long>(value));
}

// The header with its checksum field filled in.
Bytes sealed(Bytes h) {
  // The checksum is defined over the header with its own field read as eight spaces, so these must
  // be in place before the sum is taken.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  // Bytes count as unsigned; with a signed char, 0x80 in a binary size would lower the sum instead
  // of raising it.
  for (const char c : h) sum += static_cast<uint8_t>(c);
  // Writes six digits and a NUL, which leaves the eighth byte the space set above. The largest
  // sum, 512 * 255 = 130560, is 377000 in octal and still fits.
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

// The size is passed apart from the entry's data, so a test can write a header that does not match
// what follows it. The prefix is copied uncut and must fit its 155-byte field.
Bytes header(const Entry& e, uint64_t size) {
  char h[512] = {};
  // A name of 100 bytes or more fills the field and leaves no NUL to end it, as tar allows.
  std::memcpy(h, e.name.data(), std::min(e.name.size(), size_t{100}));
  octal(h + 100, 8, 0644);
  octal(h + 108, 8, 0);
  octal(h + 116, 8, 0);
  octal(h + 124, 12, size);
  octal(h + 136, 12, 1234567890);
  h[156] = e.type;
  // Both literals give exactly 8 bytes: GNU's is "ustar", two spaces and the literal's own NUL;
  // the other is "ustar", a NUL (the escape takes three digits, \000) and the version "00".
  std::memcpy(h + 257, e.gnuMagic ? "ustar  " : "ustar\00000", 8);
  std::memcpy(h + 345, e.prefix.data(), e.prefix.size());
  return sealed(Bytes(h, 512));
}

Bytes padded(const Bytes& data) {
  // 700 bytes leave 188 in the last block and get 324 zeros, 1024 in all. The outer remainder
  // turns 512 into 0, so empty data and whole blocks get no padding.
  return data + Bytes((512 - data.size() % 512) % 512, '\0');
}

Bytes tarOf(const std::vector<Entry>& entries, bool endBlocks = true) {
  Bytes tar;
  for (const Entry& e : entries) tar += header(e, e.data.size()) + padded(e.data);
  if (endBlocks) tar += Bytes(1024, '\0');
  return tar;
}

std::string paxRecord(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  // The length in front counts its own digits, so it is raised until it covers them. A body of 8
  // bytes gives 9; one of 9 starts at 10, where two digits make 11, and stops at 11.
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() > length) ++length;
  return std::to_string(length) + body;
}

struct ReadFile {
  std::string name;
  // The size announced when the file starts, kept apart from the bytes that arrive so that both
  // are compared.
  uint64_t size;
  Bytes data;
  bool operator==(const ReadFile&) const = default;
};

// Reads `tar` in pieces of `piece` bytes: the files, or the error.
std::vector<ReadFile> readTar(const Bytes& tar, size_t piece, std::string& error) {
  std::vector<ReadFile> files;
  TarReader reader(
      [&files](const std::string& name, uint64_t size, std::string&) {
        files.push_back({name, size, {}});
        return true;
      },
      [&files](const uint8_t* data, size_t size, std::string&) {
        // Relies on the reader announcing a file before handing on its data; with no file yet,
        // back() would have nothing to return.
        files.back().data.append(reinterpret_cast<const char*>(data), size);
        return true;
      });
  error.clear();
  for (size_t at = 0; at < tar.size(); at += piece)
    if (!reader.add(reinterpret_cast<const uint8_t*>(tar.data()) + at,
                    std::min(piece, tar.size() - at), error))
      return files;
  // Reached only when every piece was accepted. An archive that merely stops too early shows its
  // error here, and the files read up to then are still returned.
  reader.end(error);
  return files;
}

TEST(TarReader, ReadsTheNameFormsOfTheCommonWriters) {
  // 130 characters, more than the 100 of the name field, so a reader that took the header's name
  // alone would return a cut one.
  const std::string longName = std::string(120, 'n') + "/train.bin";
  const std::string pax = paxRecord("path", "pax/" + longName) + paxRecord("size", "5");
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::vector<ReadFile> files;
  } cases[] = {
      {"a plain ustar file and an empty one",
       {{"a.txt", "hello"}, {"empty", ""}},
       {{"a.txt", 5, "hello"}, {"empty", 0, ""}}},
      {"a ustar name prefix",
       {{"train.bin", "xyz", '0', "cifar-100-binary"}},
       {{"cifar-100-binary/train.bin", 3, "xyz"}}},
      {"a GNU long name, and GNU's header keeps no prefix",
       {{"././@LongLink", longName + '\0', 'L', "", true},
        {longName.substr(0, 100), "data", '0', "", true},
        {"b", "1", '0', "ignored-prefix", true}},
       {{longName, 4, "data"}, {"b", 1, "1"}}},
      {"a pax header's path and size",
       {{"PaxHeaders/x", pax, 'x'}, {"short", "12345"}},
       {{"pax/" + longName, 5, "12345"}}},
      {"folders, links and global headers passed over",
       {{"dir/", "", '5'}, {"link", "", '2'}, {"g", "9 a=bcd\n", 'g'}, {"dir/f", "f"}},
       {{"dir/f", 1, "f"}}},
      {"an old writer's regular file type", {{"old", "\x01\x02", '\0'}}, {{"old", 2, "\x01\x02"}}},
  };
  // One byte at a time splits every field, 511 makes the piece edges drift through the 512-byte
  // blocks, and 100000 holds each of these archives whole.
  for (const auto& c : cases)
    for (const size_t piece : {size_t{1}, size_t{511}, size_t{100000}}) {
      std::string error;
      EXPECT_EQ(readTar(tarOf(c.entries), piece, error), c.files) << c.what << ", " << piece;
      EXPECT_EQ(error, "") << c.what;
    }
}

TEST(TarReader, ReadsBinarySizesAndTellsDamage) {
  // GNU tar's base-256 size, as it writes sizes of 8 GiB and more.
  Bytes binarySize = header({"big", ""}, 0);
  // The top bit of the first byte marks a binary size. The other 11 bytes are cleared of their
  // octal digits, then the last and lowest, 124 + 11 = 135, makes the size 3.
  binarySize[124] = static_cast<char>(0x80);
  std::memset(&binarySize[125], 0, 11);
  binarySize[135] = 3;
  std::string error;
  EXPECT_EQ(readTar(sealed(binarySize) + padded("abc") + Bytes(1024, '\0'), 100, error),
            (std::vector<ReadFile>{{"big", 3, "abc"}}))
      << error;

  // The header ends at 512, the data at 1212 and its padding at 1536, so the cuts below at 300 and
  // 900 fall in the header and in the data.
  const Bytes good = tarOf({{"a.bin", Bytes(700, 'a')}});
  Bytes badChecksum = good;
  // Changed after sealing, so the stored sum no longer fits.
  badChecksum[10] ^= 1;
  Bytes badSize = good;
  badSize[124] = 'x';
  // Sealed again, so that the size and not the checksum is what fails. Only the first 512 bytes go
  // in, since sealed() sums all it is given.
  badSize = sealed(badSize.substr(0, 512)) + badSize.substr(512);
  const struct {
    const char* what;
    Bytes tar;
    const char* says;
  } cases[] = {
      {"a wrong checksum", badChecksum, "checksum is wrong"},
      {"a size that is no number", badSize, "no number"},
      {"cut inside a file", good.substr(0, 900), "stops inside a.bin"},
      {"cut inside a header", good.substr(0, 300), "stops before its end"},
      {"no end-of-archive block", tarOf({{"a", "1"}}, false), "stops before its end"},
      {"a damaged pax header", tarOf({{"p", "99 path=x\n", 'x'}, {"a", "1"}}),
       "extended header is damaged"},
  };
  for (const auto& c : cases) {
    std::string error;
    readTar(c.tar, 64, error);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

// Each pair is the coarse label, then the fine one, in the order of the records.
Bytes officialRecords(std::initializer_list<std::pair<uint8_t, uint8_t>> labels) {
  Bytes bytes;
  for (const auto& [coarse, fine] : labels) {
    const Record r = patternedRecord(coarse, fine);
    bytes.append(r.begin(), r.end());
  }
  return bytes;
}

// Works on its own copy, so the caller keeps the official bytes for the archive. The expected
// result thus comes from the same conversion function, and the test below compares what the
// archive reader delivers with it.
Bytes converted(Bytes bytes) {
  std::string error;
  EXPECT_TRUE(convertCifar100Records(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), error))
      << error;
  return bytes;
}

TEST(Cifar100ArchiveReader, ConvertsBothFilesInAnyPiecesAndTellsWhatIsWrong) {
  const Bytes train = officialRecords({{4, 0}, {19, 41}, {13, 99}});
  const Bytes test = officialRecords({{1, 1}});
  // The cases below pick test.bin as official[2] and train.bin as official[3], so the order here
  // matters.
  const std::vector<Entry> official = {{"cifar-100-binary/", "", '5'},
                                       {"cifar-100-binary/fine_label_names.txt", "apple\n"},
                                       {"cifar-100-binary/test.bin", test},
                                       {"cifar-100-binary/train.bin", train}};
  // Messages count records from 0: in the bad label case, "record 1" is the second pair, {3, 0}.
  const struct {
    const char* what;
    std::vector<Entry> entries;
    const char* says;  // empty when it reads
  } cases[] = {
      {"the official layout", official, ""},
      {"names with ./",
       {{"./cifar-100-binary/train.bin", train}, {"./cifar-100-binary/test.bin", test}},
       ""},
      {"no test.bin", {official[3]}, "it holds no cifar-100-binary/test.bin"},
      {"test.bin twice", {official[2], official[2], official[3]}, "test.bin twice"},
      {"a cut record",
       {{"cifar-100-binary/train.bin", train.substr(0, 4000)}, official[2]},
       "cifar-100-binary/train.bin: length 4000 is not a whole number"},
      {"an empty file",
       {{"cifar-100-binary/test.bin", ""}, official[3]},
       "cifar-100-binary/test.bin: the file is empty"},
      {"a bad label",
       {official[2], {"cifar-100-binary/train.bin", officialRecords({{4, 0}, {3, 0}})}},
       "cifar-100-binary/train.bin: record 1: fine label 0 (apple) belongs to superclass 4"},
  };
  for (const auto& c : cases)
    for (const size_t piece : {size_t{1000}, size_t{3074}, size_t{1 << 20}}) {
      Bytes gotTrain, gotTest;
      // Makes a sink that appends to `out` by reference, so the two strings are declared before
      // the reader that holds the sinks.
      auto into = [](Bytes& out) {
        return [&out](const uint8_t* data, size_t size, std::string&) {
          // Whole records only, in the order they came.
          EXPECT_EQ(size % RECORD_SIZE, 0u);
          out.append(reinterpret_cast<const char*>(data), size);
          return true;
        };
      };
      Cifar100ArchiveReader reader(into(gotTrain), into(gotTest));
      const Bytes tar = tarOf(c.entries);
      std::string error;
      bool ok = true;
      // Stops at the first refused piece, which keeps its error from being followed by another
      // call's.
      for (size_t at = 0; ok && at < tar.size(); at += piece)
        ok = reader.add(reinterpret_cast<const uint8_t*>(tar.data()) + at,
                        std::min(piece, tar.size() - at), error);
      // A missing file can be told only once the archive is over, so that case fails here.
      ok = ok && reader.end(error);
      if (*c.says != '\0') {
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        // After a failure the output is not compared: records before the damage may already have
        // been handed on.
        continue;
      }
      EXPECT_TRUE(ok) << c.what << ": " << error;
      EXPECT_EQ(gotTrain, converted(train)) << c.what;
      EXPECT_EQ(gotTest, converted(test)) << c.what;
      EXPECT_EQ(reader.trainRecords(), 3u);
      EXPECT_EQ(reader.testRecords(), 1u);
    }
}

}  // namespace
