// Small training files for the recognizer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataset/training_file.h"

// A record of one colour: every pixel (red, green, blue).
inline std::vector<uint8_t> solidRecord(uint8_t group, uint8_t classInGroup, uint8_t red,
                                        uint8_t green, uint8_t blue) {
  std::vector<uint8_t> r(RECORD_SIZE);
  r[0] = group;
  r[1] = classInGroup;
  // After the two label bytes come the colour planes, 1024 bytes each: red fills bytes 2 to 1025,
  // green 1026 to 2049, and blue the rest from 2050.
  std::fill(r.begin() + 2, r.begin() + 1026, red);
  std::fill(r.begin() + 1026, r.begin() + 2050, green);
  std::fill(r.begin() + 2050, r.end(), blue);
  return r;
}

// A folder of its own for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("nn_") + info->test_suite_name() + "_" + info->name());
    // A run that was cut short never reached TearDown, so its files are cleared here before the
    // test starts.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the records back to back, then `extra` filler bytes; fewer than RECORD_SIZE of them
  // leave a partial record at the end. The stream closes on return, so the caller finds the file
  // complete.
  std::string write(const std::vector<std::vector<uint8_t>>& records, size_t extra = 0,
                    const char* name = "train.bin") {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : records)
      out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    for (size_t i = 0; i < extra; ++i) out.put(static_cast<char>(0xAB));
    return path;
  }
  std::filesystem::path dir_;
};
