// nnet get-cifar100: the official CIFAR-100 archive, downloaded (or read from
// a file), checked against its MD5 and turned into DIR/train.bin and
// DIR/test.bin.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "dataset/training_file.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "recognizer/messages.h"
#include "tools/archive_file.h"
#include "tools/commands.h"
#include "tools/download.h"
#include "tools/options.h"
#include "tools/progress_bar.h"
#include "tools/transfer_bar.h"

namespace {

constexpr const char* OFFICIAL_ADDRESS = "https://www.cs.toronto.edu/~kriz/cifar-100-binary.tar.gz";
constexpr const char* OFFICIAL_MD5 = "03b5dce01913d631647c71ecec9e9cb8";
constexpr const char* ARCHIVE_NAME = "cifar-100-binary.tar.gz";

constexpr const char* GET_HELP =
    "usage: nnet get-cifar100 [--from URL|FILE] [--md5 HEX] [--timeout SECONDS] [DIR]\n"
    "\n"
    "Downloads the binary version of CIFAR-100 (about 161 MB) from\n"
    "https://www.cs.toronto.edu/~kriz/cifar-100-binary.tar.gz, checks its MD5\n"
    "(03b5dce01913d631647c71ecec9e9cb8), and writes its train.bin and test.bin,\n"
    "converted as nnet convert-cifar100 does, to DIR/train.bin and DIR/test.bin\n"
    "(DIR is data unless given, and is made when missing), each whole or not at all.\n"
    "\n"
    "The download goes to DIR/cifar-100-binary.tar.gz.part; a cut one is resumed\n"
    "where it stopped by running the same command again. The checked archive\n"
    "stays as DIR/cifar-100-binary.tar.gz, and is not downloaded again while it\n"
    "is there.\n"
    "\n"
    "  --from URL|FILE     another address to download it from (http:// or\n"
    "                      https://), or the archive already on disk\n"
    "  --md5 HEX           the MD5 of what --from names, when it is another archive\n"
    "  --timeout SECONDS   how long to wait for a connection, and for data once\n"
    "                      connected (default 30)\n";

// "wrote 50000 training records (153.7 MB) to data/train.bin", the size in
// decimal units as file managers show it.
std::string wroteRecords(uint64_t records, const char* kind, const std::string& path) {
  const double bytes = static_cast<double>(records) * RECORD_SIZE;
  char size[32];
  if (bytes >= 1e6)
    std::snprintf(size, sizeof size, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(size, sizeof size, "%.1f kB", bytes / 1e3);
  return "wrote " + std::to_string(records) + " " + kind +
         (records == 1 ? " record (" : " records (") + size + ") to " + path;
}

std::string joined(const std::string& folder, const std::string& name) {
  return utf8OfPath(pathOfUtf8(folder) / pathOfUtf8(name));
}

uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(pathOfUtf8(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(pathOfUtf8(path), ec);
}

// The download's bytes go to the partial file, after what it already holds.
class PartialFile : public DownloadTarget {
 public:
  PartialFile(std::string path, TransferBar& bar) : path_(std::move(path)), bar_(bar) {}
  ~PartialFile() override { close(); }

  uint64_t have() const { return have_; }

  bool open(std::string& error) {
    have_ = sizeOf(path_);
    file_ = openFile(path_, "ab");
    if (file_ == nullptr) error = path_ + ": " + systemReason();
    return file_ != nullptr;
  }

  bool begin(bool fromStart, int64_t total, std::string& error) override {
    if (fromStart && have_ > 0) {
      // The server sends the file from its start: what was kept goes.
      close();
      file_ = openFile(path_, "wb");
      have_ = 0;
      if (file_ == nullptr) {
        error = path_ + ": " + systemReason();
        return false;
      }
    }
    bar_.start(have_, total);
    return true;
  }

  bool write(const uint8_t* data, size_t size, std::string& error) override {
    if (std::fwrite(data, 1, size, file_) != size) {
      error = "writing " + path_ + ": " + systemReason();
      return false;
    }
    have_ += size;
    bar_.progress(have_);
    return true;
  }

  // Closes the file: false, with `error` set, when its bytes did not all
  // reach it.
  bool finish(std::string& error) {
    if (file_ == nullptr) return true;  // reopening it failed, and was told
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const std::string reason = written ? "" : systemReason();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed)
      error = "writing " + path_ + ": " + (written ? systemReason() : reason);
    return written && closed;
  }

 private:
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }
  std::string path_;
  TransferBar& bar_;
  std::FILE* file_ = nullptr;
  uint64_t have_ = 0;
};

struct Plan {
  const char* command = "";
  std::string source;  // an address or a file
  bool fromAddress = true;
  std::string md5;
  long timeoutSeconds = 30;
  std::string folder;
  std::string archive;  // where the checked archive is (or goes)
};

// What a failure's line ends with: how to do it by hand.
std::string byHand(const Plan& plan) {
  const std::string address = plan.fromAddress ? plan.source : OFFICIAL_ADDRESS;
  return " (by hand: download " + address + ", then run " + toolName() + " convert-cifar100 " +
         ARCHIVE_NAME + " " + joined(plan.folder, "train.bin") + " --test " +
         joined(plan.folder, "test.bin") + ")";
}

int fail(const Plan& plan, const std::string& what, const std::string& why) {
  return reportError(plan.command, what + ": " + why + byHand(plan));
}

// Downloads into the partial file and, once its MD5 is right, renames it
// into the archive's place: 0, or the exit status after the error's line.
int download(const Plan& plan) {
  const std::string partial = plan.archive + ".part";
  std::string error;
  for (int attempt = 0;; ++attempt) {
    TransferBar bar(standardErrorIsTerminal());
    PartialFile file(partial, bar);
    if (!file.open(error)) return fail(plan, plan.source, error);
    const uint64_t kept = file.have();
    // Told above the bar; logs and pipes get only the outcome's line.
    if (standardErrorIsTerminal())
      reportLine(plan.command, kept > 0 ? "resuming " + plan.source + " after the " +
                                              std::to_string(kept) + " bytes in " + partial
                                        : "downloading " + plan.source + " into " + partial);
    long status = 0;
    const bool got = downloadFile({plan.source, kept, plan.timeoutSeconds}, file, status, error);
    bar.wipe();
    std::string closeError;
    const bool closed = file.finish(closeError);
    // A partial file that is whole already (or longer) has no range left to
    // ask for: once, it goes and the download starts over.
    if (!got && status == 416 && kept > 0 && attempt == 0) {
      removeFile(partial);
      continue;
    }
    if (!got) {
      if (file.have() == 0)
        removeFile(partial);
      else
        error += "; the " + std::to_string(file.have()) + " bytes so far stay in " + partial +
                 ", and the same command goes on from there";
      return fail(plan, plan.source, error);
    }
    if (!closed) return fail(plan, plan.source, closeError);
    break;
  }
  const std::string md5 = fileMd5(partial, error);
  if (md5.empty()) return fail(plan, partial, error);
  if (md5 != plan.md5) {
    removeFile(partial);
    return fail(
        plan, plan.source,
        "the download's MD5 is " + md5 + ", not " + plan.md5 +
            ": it is not the archive asked for (or was damaged on the way), and was removed");
  }
  std::error_code ec;
  renameFile(partial, plan.archive, ec);
  if (ec) return fail(plan, partial, "cannot be renamed to " + plan.archive + ": " + ec.message());
  return 0;
}

// Makes the archive of the plan be there with its MD5 right: 0, or the exit
// status after the error's line.
int fetchArchive(const Plan& plan) {
  std::string error;
  if (!plan.fromAddress) {
    const std::string md5 = fileMd5(plan.archive, error);
    if (md5.empty()) return fail(plan, plan.archive, error);
    if (md5 != plan.md5) return fail(plan, plan.archive, "its MD5 is " + md5 + ", not " + plan.md5);
    return 0;
  }
  if (exists(plan.archive)) {
    const std::string md5 = fileMd5(plan.archive, error);
    if (md5 == plan.md5) {
      reportLine(plan.command, plan.archive + " is there already with the right MD5: not " +
                                   "downloading it again");
      return 0;
    }
    reportLine(plan.command, plan.archive + " is there but its MD5 is " +
                                 (md5.empty() ? "unreadable (" + error + ")" : md5) + ", not " +
                                 plan.md5 + ": downloading it again");
    if (!removeFile(plan.archive)) return fail(plan, plan.archive, systemReason());
  }
  return download(plan);
}

bool isMd5(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int getCifar100Command(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"from", true}, {"md5", true}, {"timeout", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, GET_HELP);
  if (options->positional.size() > 1)
    return reportError(
        command, "wants at most one argument, DIR (see " + toolName() + " " + command + " --help)",
        USAGE_ERROR);
  Plan plan;
  plan.command = command;
  plan.source = options->value("from").value_or(OFFICIAL_ADDRESS);
  plan.md5 = OFFICIAL_MD5;
  plan.fromAddress = isDownloadAddress(plan.source);
  if (!plan.fromAddress && plan.source.find("://") != std::string::npos)
    return reportError(command,
                       "--from takes an http:// or https:// address or a file, not " + plan.source,
                       USAGE_ERROR);
  if (auto md5 = options->value("md5")) {
    if (!options->has("from"))
      return reportError(command,
                         "--md5 states the MD5 of what --from names; the official archive's is " +
                             std::string(OFFICIAL_MD5),
                         USAGE_ERROR);
    if (!isMd5(*md5))
      return reportError(command, "--md5 wants 32 hexadecimal digits, not '" + *md5 + "'",
                         USAGE_ERROR);
    plan.md5.clear();
    for (const char c : *md5)
      plan.md5 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!integerOption(*options, command, "timeout", 1, 3600, plan.timeoutSeconds))
    return USAGE_ERROR;
  plan.folder = options->positional.empty() ? "data" : options->positional[0];
  plan.archive = plan.fromAddress ? joined(plan.folder, ARCHIVE_NAME) : plan.source;
  const std::string trainPath = joined(plan.folder, "train.bin");
  const std::string testPath = joined(plan.folder, "test.bin");
  if (!plan.fromAddress) {
    const std::vector<NamedInput> inputs{{"--from " + plan.source, plan.source, "the archive"}};
    for (const std::string& output : {trainPath, testPath})
      if (std::string clash = outputOverInput(output, output, inputs); !clash.empty())
        return reportError(command, clash, USAGE_ERROR);
  }

  std::error_code ec;
  std::filesystem::create_directories(pathOfUtf8(plan.folder), ec);
  if (ec || !isFolderPath(plan.folder))
    return reportError(command, plan.folder + ": cannot be made a folder" +
                                    (ec ? ": " + ec.message() : std::string(": a file is there")));
  // The outputs are made ready before a long download, which a folder that
  // cannot be written in would waste.
  std::string error;
  OutputFile train, test;
  if (!train.open(trainPath, error) || !test.open(testPath, error))
    return reportError(command, error);

  if (const int status = fetchArchive(plan); status != 0) return status;

  auto into = [](OutputFile& file) {
    // A failed write is told by finish, with its reason.
    return [&file](const uint8_t* data, size_t size, std::string&) {
      file.write(data, size);
      return true;
    };
  };
  const ArchiveReading reading = readCifar100Archive(plan.archive, into(train), into(test));
  if (!reading.read) return fail(plan, plan.archive, reading.readError);
  if (!reading.damage.empty())
    return fail(plan, plan.archive, "not a whole CIFAR-100 archive: " + reading.damage);
  // Both are written whole before either is renamed: both appear, or neither.
  if (!train.finish(error) || !test.finish(error)) return reportError(command, error);
  if (!train.place(error) || !test.place(error)) return reportError(command, error);
  reportLine(command, wroteRecords(reading.trainRecords, "training", trainPath));
  reportLine(command, wroteRecords(reading.testRecords, "test", testPath));
  return 0;
}
