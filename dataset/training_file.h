// The training file: a plain sequence of 3074-byte records (group, class
// within the group, then 1024 bytes each of red, green and blue, row by row),
// and the group sample sets built from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/group_layout.h"
#include "engine/volume.h"

constexpr uint32_t RECORD_SIZE = 3074;
// The extents of a record's picture as a network input.
constexpr VolumeSize RECORD_IMAGE_SIZE{32, 32, 3};
static_assert(RECORD_IMAGE_SIZE == GroupLayout::PICTURE, "every group network takes a record");
// The groups a record's first byte numbers, 0 to 19; its second numbers the
// class within the group, below CLASSES_PER_GROUP.
constexpr int32_t GROUP_COUNT = 20;
constexpr const char* TRAINING_FILE_PATH = "data/train.bin";

struct ImageRecord {
  uint8_t group;
  uint8_t classInGroup;
  uint8_t redPlane[1024];
  uint8_t greenPlane[1024];
  uint8_t bluePlane[1024];
};
static_assert(sizeof(ImageRecord) == RECORD_SIZE);

struct TrainingSample {
  Volume image;   // (32, 32, 3): channel 0 red, 1 green, 2 blue; byte / 255
  Volume target;  // (5, 1, 1): 1.0 at the record's class, 0.0 elsewhere
};

using SampleSet = std::vector<TrainingSample>;

// The C library's words for the error `code` (errno), or "unknown error"
// for 0; the one-argument-less form reads errno itself.
std::string systemReason(int code);
std::string systemReason();

// Opens a file to read it, as every reader of the project's files does
// ("rb"). Null, with the reason in `error`, when it cannot: the C library's
// words, the folder's "Is a directory", or "not a regular file" for a FIFO,
// a device or a pipe behind /dev/stdin (looked at before opening, so that a
// FIFO with no writer is refused at once instead of waited on).
std::FILE* openInputFile(const std::string& path, std::string& error);

// The whole file followed by one zero byte, or none when it cannot be opened
// or read: `error` then receives the reason. `length`, where given, receives
// the number of file bytes; on failure it is left as it was.
std::optional<std::vector<uint8_t>> readWholeFileOrError(const std::string& path, uint32_t* length,
                                                         std::string& error);

// 64-bit FNV-1a, continued from `hash` (start from FNV_OFFSET_BASIS): the
// digest by which a networks file names the training file it came from.
constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
uint64_t fnv1a64(const uint8_t* bytes, size_t size, uint64_t hash = FNV_OFFSET_BASIS);

// Records per group number 0 to 19.
using GroupRecordCounts = std::array<uint32_t, GROUP_COUNT>;

// Which file a read opened and in what state: its identity (device and file
// number, or volume and file index), the time it was last written and its
// length, and the digest of its bytes where the read took it. A file that is
// replaced, rewritten, cut or grown gives another version.
struct FileVersion {
  uint64_t device = 0;
  uint64_t index = 0;
  int64_t written = 0;  // in the system's own units
  uint32_t length = 0;
  std::optional<uint64_t> digest;
};

// What makes `now` another version of the file than `first`, in the words a
// reader is told ("it shrank from 6148 to 0 bytes", "it grew from ... to ...
// bytes", "it was replaced by another file", "its bytes changed"); empty when
// it is the same. Digests are compared only where both were taken.
std::string versionChange(const FileVersion& first, const FileVersion& now);

// Reads the file in pieces of a few hundred records and hands every whole
// record to `onRecord`, first to last, without ever holding the whole file.
// It reads exactly the bytes the whole-file read would and refuses what it
// refuses; false then, with the reason in `error` (records handed on before
// the failure must be thrown away). Also false, with an empty `error`, when
// `stop` (where given) becomes true. `length` receives the file's length, and
// `digest`, where given, the FNV-1a digest of every byte read. Where `first`
// is given, the file must still be that version, when it is opened and once
// it is read (its digest too, where both are taken): else false, with what
// changed (versionChange) as the reason. `seen`, where given, receives the
// version opened, whatever comes of the read after that, and its digest once
// the whole file is read, where the digest is taken.
bool readRecords(const std::string& path, uint32_t& length, std::string& error,
                 const std::function<void(const uint8_t* record)>& onRecord,
                 const std::atomic<bool>* stop = nullptr, uint64_t* digest = nullptr,
                 const FileVersion* first = nullptr, FileVersion* seen = nullptr);

// Whether a group's read of the file also takes the FNV-1a digest of every
// byte it reads: only a caller that compares the bytes the groups trained on
// asks for it, as it costs a pass over the whole file for every group.
enum class ReadDigest : bool { skip, take };

// What one group's read of the file saw: whether it read the whole file, and
// the records of every group (all zero when it could not), and the length of
// the bytes it read and, where the read took it, their digest (0 when it
// could not read them, or was not asked for the digest).
struct GroupFileRead {
  bool ok = false;
  GroupRecordCounts counts{};
  uint32_t length = 0;
  uint64_t digest = 0;
  bool overLimit = false;  // the group had more records than the samples allowed
  // Memory ran out while the group's samples were read (the read goes on to
  // count the records, and the group gets none), or while it trained.
  enum class MemoryShort : uint8_t { no, reading, training };
  MemoryShort memoryShort = MemoryShort::no;
  std::string error;  // why the read failed; empty when it did not, or was stopped
};

// One sample per record of `group`, in file order; empty when the file is
// missing or holds none. The file is read in pieces, so only the group's
// samples stay in memory. `read` tells what the read saw, a failure
// included (its error). Empty (and not ok, with no error) when `stop`
// becomes true. A group with more than `maxSamples` records
// gets no samples (the read goes on to count the others) and `overLimit`;
// one whose samples the memory cannot hold gets none either, and
// `memoryShort`. The digest of the bytes is taken only where `digest` asks
// for it. Where `first` is given, a file that is no longer that version
// fails the read (see readRecords).
SampleSet loadGroupSamples(int32_t group, const std::string& path, GroupFileRead& read,
                           const std::atomic<bool>* stop = nullptr,
                           uint64_t maxSamples = UINT64_MAX, ReadDigest digest = ReadDigest::skip,
                           const FileVersion* first = nullptr);

// Builds the sample of one record (RECORD_SIZE bytes).
TrainingSample sampleFromRecord(const uint8_t* record);

// Opens the file and takes its length as the whole-file read does; then
// `choose(records)`, called once whenever the file opened (also with no whole
// record), names the record to read. Its bytes, or none: when the file cannot
// be opened (`choose` is not called then), when it holds no whole record or
// `choose` names none of them, or when the read fails (`error` says why; it
// is empty where there was simply no record to read). Only that record is read.
std::optional<std::array<uint8_t, RECORD_SIZE>> readChosenRecord(
    const std::string& path, const std::function<uint32_t(uint32_t records)>& choose,
    std::string& error);

// Why a training file of `length` bytes, of which `records` whole records
// (none of groups 0 to 19), trains nothing: "the file is empty", "7 bytes,
// less than one 3074-byte record", "its 2 records have groups beyond 19".
std::string nothingToTrainReason(uint64_t length, uint64_t records);

// Why the file would train no group's network: the reason it cannot be read,
// or nothingToTrainReason; empty when it holds at least one record of those
// groups. Reads no further than the first piece that holds one. `seen`,
// where given, receives the version of the file opened (no digest).
std::string trainingDataProblem(const std::string& path, FileVersion* seen = nullptr);
