// Networks saved by `nnet train --save` and used again, trained for real on
// two groups of demo pictures (release builds only: slow under the
// sanitizers): evaluate --networks gives the output and answers of training,
// the Linux and Windows builds read each other's files (the 32-bit and the
// 64-bit build, each when it and its Wine prefix are there), and classify
// answers picture files of test records as Enter answers the records.
#include <algorithm>
#include <future>
#include <sstream>

#include "cli_support.h"
#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "recognizer/networks_file.h"

namespace {

namespace fs = std::filesystem;

#ifdef NDEBUG

struct CommandRun {
  int status;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string withoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Runs PROGRAM ARGS (shell text) in `dir`; `name` keeps the output files of
// runs made at the same time apart.
CommandRun runIn(const fs::path& dir, const std::string& program, const std::string& args,
                 const std::string& name = "run") {
  const std::string out = name + ".out", err = name + ".err";
  const int raw = std::system(
      ("cd '" + dir.string() + "' && " + program + " " + args + " > " + out + " 2> " + err)
          .c_str());
  CommandRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / out), slurp(dir / err)};
  fs::remove(dir / out);
  fs::remove(dir / err);
  return r;
}

const std::string NNET = "'" NNET_PATH "'";

// A Windows nnet under Wine in its prefix, or empty when either is not there.
std::string windowsNnet(const std::string& program, const std::string& prefix) {
  const std::string wine = WINE_PROGRAM;
  if (wine.empty() || !fs::exists(program) || !fs::is_directory(prefix)) return {};
  return "WINEPREFIX='" + prefix + "' WINEDEBUG=-all '" + wine + "' '" + program + "'";
}

// One record's bytes as a picture: red, green, blue a pixel.
SmallPicture pictureOfRecord(const std::string& record) {
  SmallPicture p{};
  for (size_t q = 0; q < 1024; ++q)
    for (size_t k = 0; k < 3; ++k)
      p[q * 3 + k] = static_cast<uint8_t>(record[RED_PLANE_AT + k * PLANE_BYTES + q]);
  return p;
}

void put(const fs::path& path, const std::vector<uint8_t>& bytes) {
  ASSERT_FALSE(bytes.empty()) << path;
  ASSERT_TRUE(writeBytes(path.string(), bytes)) << path;
}

// Trains once for the whole suite: demo pictures of groups 3 and 7, and a
// test file of their demo test pictures followed by the grey and the
// composed-over-white pictures of the classification test.
class NnetNetworksTest : public ::testing::Test {
 protected:
  static constexpr uint32_t DEMO_TESTS = 2 * 5 * 4;
  static constexpr uint32_t GREY = DEMO_TESTS, COMPOSED = DEMO_TESTS + 1;

  static void SetUpTestSuite() {
    dir_ = makeTestFolder();
    ASSERT_EQ(runIn(dir_, NNET,
                    "demo-data train.bin --test demo-test.bin --per-class 20 --test-per-class 4 "
                    "--groups 3,7")
                  .status,
              0);
    std::string test = slurp(dir_ / "demo-test.bin");
    ASSERT_EQ(test.size(), DEMO_TESTS * RECORD_SIZE);
    // A grey picture, and one of a record whose pixels are some of them
    // white, some 224 and the rest as they were (see ComposedOverWhite).
    std::string grey = test.substr(5 * RECORD_SIZE, RECORD_SIZE);
    for (size_t q = 0; q < PLANE_BYTES; ++q) {
      const int sum = static_cast<uint8_t>(grey[RED_PLANE_AT + q]) +
                      static_cast<uint8_t>(grey[GREEN_PLANE_AT + q]) +
                      static_cast<uint8_t>(grey[BLUE_PLANE_AT + q]);
      for (size_t plane : {RED_PLANE_AT, GREEN_PLANE_AT, BLUE_PLANE_AT})
        grey[plane + q] = static_cast<char>(sum / 3);
    }
    std::string composed = test.substr(12 * RECORD_SIZE, RECORD_SIZE);
    for (size_t q = 0; q < PLANE_BYTES; ++q)
      for (size_t plane : {RED_PLANE_AT, GREEN_PLANE_AT, BLUE_PLANE_AT})
        if (q % 32 < 8) composed[plane + q] = static_cast<char>(q / 32 < 16 ? 255 : 224);
    test += grey + composed;
    ASSERT_TRUE(writeBytes((dir_ / "test.bin").string(), {test.begin(), test.end()}));

    // Trained with --save and without, at the same time.
    auto saved = std::async(std::launch::async, [] {
      return runIn(dir_, NNET, "train --data train.bin --jobs 2 --save networks.bin", "saved");
    });
    auto plain = std::async(std::launch::async, [] {
      return runIn(dir_, NNET, "train --data train.bin --jobs 1", "plain");
    });
    savedRun_ = saved.get();
    plainRun_ = plain.get();
    trainedEvaluation_ = runIn(dir_, NNET,
                               "evaluate --data train.bin --test test.bin --jobs 2 --answers "
                               "trained.tsv");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static void expectTheSameFilesAs(const std::string& windows, const std::string& name);

  // The --answers line of test record `index`, from the label on: label,
  // score, and (as classify puts them) group and class.
  static std::string answerOf(uint32_t index) {
    std::istringstream lines(slurp(dir_ / "trained.tsv"));
    std::string line;
    for (uint32_t i = 0; i <= index; ++i) std::getline(lines, line);
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 7) return "bad answers line: " + line;
    return fields[5] + "\t" + fields[6] + "\t" + fields[3] + "\t" + fields[4];
  }

  static std::string testRecord(uint32_t index) {
    return slurp(dir_ / "test.bin").substr(static_cast<size_t>(index) * RECORD_SIZE, RECORD_SIZE);
  }

  static fs::path dir_;
  static CommandRun savedRun_, plainRun_, trainedEvaluation_;
};

fs::path NnetNetworksTest::dir_;
CommandRun NnetNetworksTest::savedRun_, NnetNetworksTest::plainRun_,
    NnetNetworksTest::trainedEvaluation_;

TEST_F(NnetNetworksTest, TheSavedNetworksGiveTheOutputAndAnswersOfTraining) {
  ASSERT_EQ(savedRun_.status, 0) << savedRun_.err;
  ASSERT_EQ(plainRun_.status, 0) << plainRun_.err;
  EXPECT_EQ(std::count(savedRun_.out.begin(), savedRun_.out.end(), '\n'), 200);
  EXPECT_EQ(savedRun_.out, plainRun_.out);

  // The file holds each group's lines, the draws of building two networks
  // and what names the training file.
  SavedNetworks saved;
  std::string error;
  ASSERT_TRUE(readNetworksFile((dir_ / "networks.bin").string(), saved, error)) << error;
  EXPECT_EQ(saved.progress[3] + saved.progress[7], savedRun_.out);
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    EXPECT_EQ(saved.bank.network(g).empty(), g != 3 && g != 7) << g;
  EXPECT_EQ(saved.draws, 2 * 8440u);
  const std::string training = slurp(dir_ / "train.bin");
  EXPECT_EQ(saved.trainingFileLength, training.size());
  EXPECT_EQ(saved.trainingFileDigest,
            fnv1a64(reinterpret_cast<const uint8_t*>(training.data()), training.size()));

  ASSERT_EQ(trainedEvaluation_.status, 0) << trainedEvaluation_.err;
  EXPECT_NE(trainedEvaluation_.out.find("records: 42\n"), std::string::npos);
  for (const char* jobs : {"", " --jobs 1", " --jobs 3"}) {
    const CommandRun r = runIn(dir_, NNET,
                               std::string("evaluate --networks networks.bin --test test.bin "
                                           "--answers again.tsv") +
                                   jobs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, trainedEvaluation_.out) << jobs;
    EXPECT_EQ(r.err, "") << jobs;  // nothing trained, nothing to warn about
    EXPECT_EQ(slurp(dir_ / "again.tsv"), slurp(dir_ / "trained.tsv")) << jobs;
  }
}

// What TheLinuxAndWindowsBuildsReadEachOthersFiles checks of one Windows
// build (the command that runs its nnet); its files' names begin with `name`.
void NnetNetworksTest::expectTheSameFilesAs(const std::string& windows, const std::string& name) {
  const CommandRun trained =
      runIn(dir_, windows, "train --data train.bin --jobs 2 --save " + name + ".bin", name);
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_EQ(withoutCarriageReturns(trained.out), savedRun_.out);
  EXPECT_EQ(slurp(dir_ / (name + ".bin")), slurp(dir_ / "networks.bin"));

  const CommandRun linuxReads = runIn(
      dir_, NNET,
      "evaluate --networks " + name + ".bin --test test.bin --answers linux-" + name + ".tsv");
  EXPECT_EQ(linuxReads.status, 0) << linuxReads.err;
  EXPECT_EQ(linuxReads.out, trainedEvaluation_.out);
  EXPECT_EQ(slurp(dir_ / ("linux-" + name + ".tsv")), slurp(dir_ / "trained.tsv"));

  const CommandRun windowsReads =
      runIn(dir_, windows,
            "evaluate --networks networks.bin --test test.bin --answers " + name +
                ".tsv --report " + name + "-report");
  EXPECT_EQ(windowsReads.status, 0) << windowsReads.err;
  EXPECT_EQ(withoutCarriageReturns(windowsReads.out), trainedEvaluation_.out);
  EXPECT_EQ(slurp(dir_ / (name + ".tsv")), slurp(dir_ / "trained.tsv"));
  // The same report, file for file and byte for byte.
  ASSERT_EQ(
      runIn(dir_, NNET, "evaluate --networks networks.bin --test test.bin --report report-" + name)
          .status,
      0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / ("report-" + name)))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 1u + 2 + 42);  // the page, two groups' filters, 42 pictures
  for (const auto& entry : fs::directory_iterator(dir_ / (name + "-report"))) {
    const std::string file = entry.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), file), names.end()) << file;
    EXPECT_EQ(slurp(entry.path()), slurp(dir_ / ("report-" + name) / file)) << file;
  }

  put(dir_ / "first.png", encodePng(32, 32, 3, pictureOfRecord(testRecord(0)).data()));
  const CommandRun linuxClassifies =
      runIn(dir_, NNET, "classify --networks networks.bin --top 4 first.png");
  const CommandRun windowsClassifies =
      runIn(dir_, windows, "classify --networks networks.bin --top 4 first.png");
  EXPECT_EQ(linuxClassifies.status, 0) << linuxClassifies.err;
  EXPECT_EQ(windowsClassifies.status, 0) << windowsClassifies.err;
  EXPECT_EQ(withoutCarriageReturns(windowsClassifies.out), linuxClassifies.out);
}

// A Windows build under Wine writes the same networks file from the same
// training file, each build answers with the other's file as with its own,
// and both write the same report: the 32-bit build and the 64-bit one, each
// in its own Wine prefix (the files of each run named by its build).
TEST_F(NnetNetworksTest, TheLinuxAndWindowsBuildsReadEachOthersFiles) {
  struct Build {
    const char *name, *program, *prefix;
  };
  int ran = 0;
  for (const Build& build : {Build{"win32", NNET_WIN32_PATH, WINE_PREFIX},
                             Build{"win64", NNET_WIN64_PATH, WINE64_PREFIX}}) {
    const std::string windows = windowsNnet(build.program, build.prefix);
    if (windows.empty()) continue;
    ++ran;
    SCOPED_TRACE(build.name);
    expectTheSameFilesAs(windows, build.name);
  }
  if (ran == 0)
    GTEST_SKIP() << "needs Wine, " NNET_WIN32_PATH " and the Wine prefix " WINE_PREFIX
                 << " or " NNET_WIN64_PATH " and " WINE64_PREFIX;
}

// Each picture file of a test record gets the record's answer in --answers:
// the label, the score, the group and the class.
TEST_F(NnetNetworksTest, ClassifyAnswersPicturesAsEnterAnswersTheirRecords) {
  ASSERT_EQ(trainedEvaluation_.status, 0) << trainedEvaluation_.err;
  // Record 0 as it is and record 1 three times as large (nearest neighbour).
  put(dir_ / "plain.png", encodePng(32, 32, 3, pictureOfRecord(testRecord(0)).data()));
  const SmallPicture second = pictureOfRecord(testRecord(1));
  std::vector<uint8_t> large;
  for (size_t y = 0; y < 96; ++y)
    for (size_t x = 0; x < 96; ++x)
      for (size_t k = 0; k < 3; ++k) large.push_back(second[((y / 3) * 32 + x / 3) * 3 + k]);
  put(dir_ / "large.png", encodePng(96, 96, 3, large.data()));
  // The grey record as a one-channel JPEG eight times as large, so that
  // every 8 x 8 block of the JPEG is one grey and comes back exactly.
  const SmallPicture grey = pictureOfRecord(testRecord(GREY));
  std::vector<uint8_t> greyBytes;
  for (size_t q = 0; q < 1024; ++q) greyBytes.push_back(grey[q * 3]);
  put(dir_ / "grey.raw", greyBytes);
  ASSERT_EQ(runIn(dir_, "convert",
                  "-size 32x32 -depth 8 gray:grey.raw -filter point -scale 800% -quality 100 "
                  "-colorspace Gray grey.jpg")
                .status,
            0)
      << "ImageMagick's convert writes the JPEG";
  // 64 x 64, each record pixel a 2 x 2 block: in the left quarter, the top
  // half transparent (of any colour) and the bottom half grey 100 at alpha
  // 51, which over white is 224 (the composed record).
  const std::string base = testRecord(12);
  std::vector<uint8_t> rgba;
  for (size_t y = 0; y < 64; ++y)
    for (size_t x = 0; x < 64; ++x) {
      const size_t q = (y / 2) * 32 + x / 2;
      if (x / 2 % 32 < 8 && y / 2 < 16) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 4), 9, static_cast<uint8_t>(y), 0});
      } else if (x / 2 % 32 < 8) {
        rgba.insert(rgba.end(), {100, 100, 100, 51});
      } else {
        for (size_t plane : {RED_PLANE_AT, GREEN_PLANE_AT, BLUE_PLANE_AT})
          rgba.push_back(static_cast<uint8_t>(base[plane + q]));
        rgba.push_back(255);
      }
    }
  put(dir_ / "composed.png", encodePng(64, 64, 4, rgba.data()));
  put(dir_ / "notes.txt", {'h', 'i', '\n'});
  std::vector<uint8_t> cut = encodePng(64, 64, 4, rgba.data());
  cut.resize(60);
  put(dir_ / "cut.png", cut);

  const CommandRun r =
      runIn(dir_, NNET,
            "classify --networks networks.bin plain.png large.png notes.txt cut.png grey.jpg "
            "missing.png composed.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "plain.png\t" + answerOf(0) + "\nlarge.png\t" + answerOf(1) + "\ngrey.jpg\t" +
                       answerOf(GREY) + "\ncomposed.png\t" + answerOf(COMPOSED) + "\n");
  EXPECT_EQ(r.err,
            "nnet classify: notes.txt: not a picture that can be read (unknown image type)\n"
            "nnet classify: cut.png: truncated: the PNG's chunk \"IDAT\" at byte 33 runs past the "
            "end of the file\n"
            "nnet classify: missing.png: No such file or directory\n");
}

// --top N: the Enter answer, then the next best of every class of the
// trained groups by score.
TEST_F(NnetNetworksTest, TopAddsTheNextBestAnswers) {
  put(dir_ / "top.png", encodePng(32, 32, 3, pictureOfRecord(testRecord(3)).data()));
  const struct {
    const char* top;
    size_t fields;
  } cases[] = {{"1", 5}, {"3", 9}, {"10", 23}, {"100", 23}};
  for (const auto& c : cases) {
    const CommandRun r = runIn(
        dir_, NNET, std::string("classify --networks networks.bin --top ") + c.top + " top.png");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fields;
    std::istringstream cells(r.out.substr(0, r.out.size() - 1));
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), c.fields) << r.out;
    EXPECT_EQ(fields[1] + "\t" + fields[2] + "\t" + fields[3] + "\t" + fields[4], answerOf(3));
    // Ten classes in all; the labels differ, the scores fall.
    std::vector<std::string> labels = {fields[1]};
    for (size_t i = 5; i + 1 < fields.size(); i += 2) {
      labels.push_back(fields[i]);
      EXPECT_GE(std::stod(i == 5 ? fields[2] : fields[i - 1]), std::stod(fields[i + 1])) << r.out;
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end()) << r.out;
  }
}

#else
TEST(NnetNetworksTest, TheSavedNetworksGiveTheOutputAndAnswersOfTraining) {
  GTEST_SKIP() << "release builds only";
}
#endif

}  // namespace
