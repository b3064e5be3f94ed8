#include "dataset/training_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "recognizer/messages.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/group_samples.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A record whose pixel bytes tell the channel and position apart: red holds
// the low byte of the position, green its complement, blue a constant.
Record record(uint8_t group, uint8_t classInGroup, uint8_t blue = 7) {
  return pictureRecord(group, classInGroup, [blue](int x, int y) {
    const int q = y * 32 + x;
    return PixelColour{static_cast<uint8_t>(q), static_cast<uint8_t>(255 - q % 256), blue};
  });
}

// The group's samples from the file, whatever the read saw.
SampleSet samplesOf(int32_t group, const std::string& path) {
  GroupFileRead read;
  return loadGroupSamples(group, path, read);
}

using TrainingFileTest = TempFolderTest;

TEST_F(TrainingFileTest, ReadsWholeFileWithTrailingZero) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{RECORD_SIZE}, size_t{2 * RECORD_SIZE + 5}}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 1);
    const std::string path = write("train.bin", bytes);
    uint32_t length = 12345;
    std::string error;
    const auto read = readWholeFileOrError(path, &length, error);
    ASSERT_TRUE(read.has_value()) << size;
    EXPECT_EQ(length, size);
    ASSERT_EQ(read->size(), size + 1);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read->begin()));
    EXPECT_EQ(read->back(), 0);
  }
}

TEST_F(TrainingFileTest, FailureLeavesLengthAndSaysWhyInOneLine) {
  // A missing file, a folder (named as one, on Windows too, where opening it
  // fails for want of permission), and a sparse file of exactly 2 GiB.
  const std::string huge = pathOf("huge.bin");
  { std::ofstream(huge, std::ios::binary).put(0); }
  fs::resize_file(huge, uint64_t{1} << 31);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {pathOf("missing.bin"), "No such file"},
      {dir_.string(), std::strerror(EISDIR)},
      {huge, "2 GiB"},
#ifndef _WIN32
      // Refused at once: a FIFO with no writer would hang the read.
      {pathOf("fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(pathOf("fifo").c_str(), 0644), 0);
#endif
  for (const auto& c : cases) {
    uint32_t length = 77;
    std::string err;
    const auto read = readWholeFileOrError(c.path, &length, err);
    EXPECT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(length, 77u);
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 0) << err;
  }
  GroupFileRead read;
  EXPECT_TRUE(loadGroupSamples(0, pathOf("missing.bin"), read).empty());
  EXPECT_FALSE(read.ok);
  EXPECT_FALSE(read.error.empty());
}

TEST_F(TrainingFileTest, GroupSamplesKeepFileOrderAndIgnoreForeignAndPartialRecords) {
  // Group 2 records with classes 4, 0, 9 among other groups, a group byte of
  // 22 that belongs to no group, then a partial record of group 2.
  std::vector<uint8_t> partial = record(2, 1);
  partial.resize(RECORD_SIZE - 1);
  const auto bytes = joinRecords({record(2, 4, 51), record(1, 0), record(22, 0), record(2, 0, 102),
                                  record(3, 3), record(2, 9, 204), partial});
  const std::string path = write("train.bin", bytes);

  const SampleSet samples = samplesOf(2, path);
  ASSERT_EQ(samples.size(), 3u);
  const float targets[3][5] = {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  const float blues[3] = {0.2f, 0.4f, 0.8f};  // 51, 102 and 204 of 255
  for (size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(samples[s].target.size(), (VolumeSize{5, 1, 1}));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(samples[s].target[k], targets[s][k]) << s << k;
    EXPECT_EQ(samples[s].image.at(0, 0, 2), blues[s]);
  }
  // The record of group byte 22 belongs to none of the twenty groups.
  size_t inGroups = 0;
  for (int32_t g = 0; g < 20; ++g) inGroups += samplesOf(g, path).size();
  EXPECT_EQ(inGroups, 5u);
  EXPECT_EQ(samplesOf(-1, path).size(), 0u);

  const SampleSet fromBytes =
      groupSamplesFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), 2);
  ASSERT_EQ(fromBytes.size(), samples.size());
  for (size_t s = 0; s < samples.size(); ++s) {
    EXPECT_EQ(fromBytes[s].image.data, samples[s].image.data);
    EXPECT_EQ(fromBytes[s].target.data, samples[s].target.data);
  }
  EXPECT_EQ(countGroupRecords(bytes.data(), static_cast<uint32_t>(bytes.size()), 2), 3u);
}

TEST_F(TrainingFileTest, ShortFilesGiveNoSamples) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{RECORD_SIZE - 1}}) {
    std::vector<uint8_t> bytes = record(0, 0);
    bytes.resize(size);
    EXPECT_TRUE(samplesOf(0, write("train.bin", bytes)).empty()) << size;
  }
}

// Files of many read pieces: the streamed loader gives the whole-file
// reader's set, counts every group, and refuses what that reader refuses.
TEST_F(TrainingFileTest, StreamedLoadMatchesTheWholeFileAcrossPieces) {
  // 700 records (three pieces), groups cycling with gaps, class bytes up to 6,
  // records of group bytes 20 and 255, and a partial record at the end.
  std::vector<uint8_t> bytes;
  GroupRecordCounts expected{};
  for (int i = 0; i < 700; ++i) {
    const uint8_t group = static_cast<uint8_t>(i % 23 == 22 ? 255 : (i * 7) % 21);
    if (group < GROUP_COUNT) ++expected[group];
    auto r = record(group, static_cast<uint8_t>(i % 7), static_cast<uint8_t>(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  bytes.resize(bytes.size() + 100, 3);
  const std::string path = write("train.bin", bytes);
  const auto length = static_cast<uint32_t>(bytes.size());
  for (int32_t group : {0, 6, 13, 19, 20}) {
    GroupFileRead read;
    const SampleSet streamed = loadGroupSamples(group, path, read);
    const SampleSet whole = groupSamplesFromBytes(bytes.data(), length, group);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.counts, expected);
    ASSERT_EQ(streamed.size(), whole.size()) << group;
    for (size_t s = 0; s < whole.size(); ++s) {
      ASSERT_EQ(streamed[s].image.data, whole[s].image.data) << group << " " << s;
      ASSERT_EQ(streamed[s].target.data, whole[s].target.data) << group << " " << s;
    }
  }

  // Refused as a whole: missing, a folder; silent and empty when stopped.
  const std::pair<std::string, std::string> refused[] = {
      {pathOf("missing.bin"), std::strerror(ENOENT)}, {dir_.string(), std::strerror(EISDIR)}};
  for (const auto& [bad, reason] : refused) {
    GroupFileRead read;
    read.ok = true;
    read.counts[0] = 9;
    // Told in the read, not on standard error: its caller says it once.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(loadGroupSamples(0, bad, read).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read.error, reason);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.counts, GroupRecordCounts{});
  }
  const std::atomic<bool> stop{true};
  GroupFileRead read;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(loadGroupSamples(0, path, read, &stop).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.counts, GroupRecordCounts{});
}

// A group's read takes the digest of the bytes only when asked: then it is
// the FNV-1a digest of the whole file, taken across the read's pieces, and
// otherwise it stays 0; the samples and counts are the same either way.
TEST_F(TrainingFileTest, AGroupReadTakesTheDigestOnlyWhenAsked) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 600; ++i) {
    auto r =
        record(static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  bytes.resize(bytes.size() + 9, 0x5A);
  const std::string path = write("train.bin", bytes);
  GroupFileRead skipped;
  GroupFileRead taken;
  const SampleSet without = loadGroupSamples(1, path, skipped);
  const SampleSet with = loadGroupSamples(1, path, taken, nullptr, UINT64_MAX, ReadDigest::take);
  ASSERT_TRUE(skipped.ok);
  ASSERT_TRUE(taken.ok);
  EXPECT_EQ(skipped.digest, 0u);
  EXPECT_EQ(taken.digest, fnv1a64(bytes.data(), bytes.size()));
  EXPECT_EQ(skipped.length, bytes.size());
  EXPECT_EQ(taken.length, bytes.size());
  EXPECT_EQ(skipped.counts, taken.counts);
  ASSERT_EQ(without.size(), 200u);
  ASSERT_EQ(with.size(), 200u);
  for (size_t s = 0; s < with.size(); ++s) EXPECT_EQ(without[s].image.data, with[s].image.data);
}

// A limit on the samples: a group within it loads whole; one over it gets
// none and is marked, and the read still counts every group.
TEST_F(TrainingFileTest, AGroupOverTheSampleLimitGetsNone) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 500; ++i) {
    auto r = record(static_cast<uint8_t>(i % 2 == 0 ? 4 : 7), 1, static_cast<uint8_t>(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  const std::string path = write("train.bin", bytes);
  GroupRecordCounts expected{};
  expected[4] = expected[7] = 250;
  const struct {
    int32_t group;
    uint64_t limit;
    size_t samples;
    bool over;
  } cases[] = {{4, 250, 250, false}, {4, 249, 0, true}, {7, 0, 0, true}, {5, 0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + " within " + std::to_string(c.limit));
    GroupFileRead read;
    EXPECT_EQ(loadGroupSamples(c.group, path, read, nullptr, c.limit).size(), c.samples);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.overLimit, c.over);
    EXPECT_EQ(read.counts, expected);
  }
}

// The hint offers the download and the demo pictures only where they write
// over nothing: a file that is there, even one that trains nothing, stays.
TEST_F(TrainingFileTest, NoDataHintNeverWritesOverWhatIsThere) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  const std::string cifar = "' downloads the CIFAR-100 pictures (161 MB) ";
  const struct {
    const char* name;
    std::vector<std::string> there;  // files made first, "cifar-100/" a folder
    const char* path;
    std::string hint;  // "D" for the case's folder
  } cases[] = {
      {"missing train.bin",
       {},
       "train.bin",
       "'nnet get-cifar100 D" + cifar +
           "there, or 'nnet demo-data D/train.bin' writes demo pictures there"},
      {"missing other name",
       {},
       "g.bin",
       "'nnet get-cifar100 D" + cifar +
           "into D/train.bin, or 'nnet demo-data D/g.bin' writes demo pictures there"},
      {"missing, beside a test file",
       {"test.bin"},
       "train.bin",
       "'nnet get-cifar100 D/cifar-100" + cifar +
           "into D/cifar-100/train.bin, or 'nnet demo-data D/train.bin' writes demo pictures "
           "there"},
      {"a file that is there",
       {"train.bin"},
       "train.bin",
       "'nnet get-cifar100 D/cifar-100" + cifar +
           "into D/cifar-100/train.bin, or 'nnet demo-data D/train-demo.bin' writes demo pictures "
           "into a new file beside it"},
      {"every place taken",
       {"train.bin", "train-demo.bin", "cifar-100/", "cifar-100/test.bin"},
       "train.bin",
       "'nnet demo-data D/train-demo2.bin' writes demo pictures into a new file beside it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    for (const std::string& name : c.there)
      if (name.back() == '/')
        fs::create_directory(folder / name);
      else
        std::ofstream(folder / name) << "x";
    std::string expected = c.hint, d = folder.string();
    for (size_t at = 0; (at = expected.find("D", at)) != std::string::npos; at += d.size())
      expected.replace(at, 1, d);
    for (size_t at = 0; (at = expected.find("/", at)) != std::string::npos; ++at)
      expected.replace(at, 1, sep);
    EXPECT_EQ(noTrainingDataHint(d + "/" + c.path), expected);
  }
  // A path given from the current folder is named as given, and the download
  // goes to its folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(noTrainingDataText("data/train.bin", "No such file or directory"),
            "No training data: " + (fs::current_path() / "data" / "train.bin").string() +
                " (No such file or directory); 'nnet get-cifar100 data" + cifar +
                "there, or 'nnet demo-data data" + sep + "train.bin' writes demo pictures there");
  EXPECT_EQ(noTrainingDataHint("train.bin"),
            "'nnet get-cifar100 ." + cifar +
                "there, or 'nnet demo-data train.bin' writes demo pictures there");
  fs::current_path(before);
}

TEST(SampleFromRecordTest, ChannelsArePlanesInRedGreenBlueOrderDividedBy255) {
  // A black picture of class 2 with five bytes set, each its own channel and
  // place (record byte 2 + 32 y + x of the red plane, 1024 and 2048 on for
  // green and blue). 51, 102, 204 and 255 are 0.2, 0.4, 0.8 and 1 of 255.
  const struct {
    size_t byte;
    int x, y, channel;
    float value;
  } bytes[] = {{2 + 3, 3, 0, 0, 0.0117647061f},  // 3 / 255, a true division, not * (1 / 255)
               {2 + 32, 0, 1, 0, 0.2f},
               {1026 + 1, 1, 0, 1, 0.4f},
               {1026 + 32 * 9 + 17, 17, 9, 1, 1.0f},
               {2050 + 1023, 31, 31, 2, 0.8f}};
  const uint8_t values[] = {3, 51, 102, 255, 204};
  Record r = solidRecord(0, 2, 0);
  for (size_t i = 0; i < 5; ++i) r[bytes[i].byte] = values[i];
  const TrainingSample s = sampleFromRecord(r.data());
  ASSERT_EQ(s.image.size(), (VolumeSize{32, 32, 3}));
  for (const auto& b : bytes) EXPECT_EQ(s.image.at(b.x, b.y, b.channel), b.value) << b.byte;
  EXPECT_EQ(std::count(s.image.data.begin(), s.image.data.end(), 0.0f), 32 * 32 * 3 - 5);
  ASSERT_EQ(s.target.size(), (VolumeSize{5, 1, 1}));
  EXPECT_EQ(s.target.data, (std::vector<float>{0, 0, 1, 0, 0}));
}

// A file harmed while a read checked against its first version is under
// way: cut after the first piece, or written over in place. The read fails
// with what happened to the file, once the bytes no longer hold.
TEST_F(TrainingFileTest, AFileHarmedDuringACheckedReadFailsIt) {
  const std::string path = pathOf("train.bin");
  const uint32_t records = 300;  // more than one piece
  const struct {
    const char* what;
    std::function<void()> harm;  // at the first record handed on
    std::string reason;
  } cases[] = {
      {"cut", [&] { fs::resize_file(path, 10 * RECORD_SIZE); },
       "it shrank from " + std::to_string(records * RECORD_SIZE) + " to " +
           std::to_string(10 * RECORD_SIZE) + " bytes"},
      {"written over",
       [&] {
         std::FILE* file = std::fopen(path.c_str(), "r+b");
         ASSERT_NE(file, nullptr);
         std::fputc(7, file);
         std::fclose(file);
       },
       "its bytes changed"},
  };
  for (const auto& c : cases) {
    std::vector<Record> all(records, record(1, 2));
    write("train.bin", joinRecords(all));
    uint32_t length = 0;
    std::string error;
    FileVersion first;
    ASSERT_TRUE(readRecords(
        path, length, error, [](const uint8_t*) {}, nullptr, nullptr, nullptr, &first));
    bool harmed = false;
    EXPECT_FALSE(readRecords(
        path, length, error,
        [&](const uint8_t*) {
          if (!std::exchange(harmed, true)) c.harm();
        },
        nullptr, nullptr, &first))
        << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

}  // namespace
