#include "recognizer/messages.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dataset/training_file.h"
#include "platform/file_system.h"
#include "recognizer/training_threads.h"

namespace {

// Bytes as a reader takes them in: KiB below a MiB, MiB above, rounded up.
std::string sizeText(uint64_t bytes) {
  if (bytes < (uint64_t{1} << 20)) return std::to_string((bytes + 1023) / 1024) + " KiB";
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

}  // namespace

std::string groupsText(const std::vector<int32_t>& groups) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < groups.size();) {
    size_t j = i;
    while (j + 1 < groups.size() && groups[j + 1] == groups[j] + 1) ++j;
    runs.push_back(j == i       ? std::to_string(groups[i])
                   : j == i + 1 ? std::to_string(groups[i]) + ", " + std::to_string(groups[j])
                                : std::to_string(groups[i]) + " to " + std::to_string(groups[j]));
    i = j + 1;
  }
  std::string text = groups.size() == 1 ? "group " : "groups ";
  for (size_t r = 0; r < runs.size(); ++r)
    text += (r == 0 ? "" : r + 1 == runs.size() ? " and " : ", ") + runs[r];
  return text;
}

std::string untrainedGroupsText(const std::string& path, const std::string& reason,
                                const std::vector<int32_t>& trained,
                                const std::vector<int32_t>& untrained) {
  const auto were = [](const std::vector<int32_t>& groups) {
    return groupsText(groups) + (groups.size() == 1 ? " was" : " were");
  };
  std::string text = path + ": " + reason + " (read again during training); ";
  if (!trained.empty()) text += were(trained) + " trained from the file as it was first read, ";
  return text + were(untrained) + " not trained";
}

std::string outOfMemoryGroupsText(const std::string& doing, const std::vector<int32_t>& groups) {
  return std::string(OUT_OF_MEMORY) + " " + doing + groupsText(groups) +
         (groups.size() == 1 ? ", which was not trained" : ", which were not trained");
}

std::string groupTooBigText(int32_t group, uint64_t records, uint64_t budget) {
  return "group " + std::to_string(group) + " is not trained: its " + std::to_string(records) +
         (records == 1 ? " sample takes " : " samples take ") + sizeText(records * SAMPLE_BYTES) +
         ", more than the " + sizeText(budget) + " the training may hold in memory";
}

std::string workerNotStartedText(int32_t started, int32_t planned, const std::string& why) {
  std::string text = "training worker " + std::to_string(started + 1) + " of " +
                     std::to_string(planned) + " could not be started (" + why + "); ";
  text += started == 0 ? "the groups train one after another as they are asked for"
                       : "training with " + std::to_string(started) +
                             (started == 1 ? " worker" : " workers");
  return text;
}

namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

// The path as the platform writes it.
std::string platformPath(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// Whether anything is at `path`, a link that leads nowhere too; what cannot
// be looked at counts as there, so that no hint writes over it.
bool somethingAt(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(pathOfUtf8(path), ec).type() !=
         std::filesystem::file_type::not_found;
}

// `name` in `folder` (empty for the current one), as the platform writes it.
std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == SEPARATOR ? folder + name : folder + SEPARATOR + name;
}

}  // namespace

std::string noTrainingDataHint(const std::string& path) {
  const std::string given = platformPath(path);
  const std::filesystem::path asGiven = pathOfUtf8(given);
  const std::string folder = utf8OfPath(asGiven.parent_path());
  std::vector<std::string> hints;
  // The download writes train.bin and test.bin into its folder, so it is
  // offered for a folder that holds neither: the file's own, else a new one
  // in it.
  for (const std::string& target : {folder, inFolder(folder, "cifar-100")}) {
    const std::string train = inFolder(target, "train.bin");
    if (somethingAt(train) || somethingAt(inFolder(target, "test.bin"))) continue;
    hints.push_back("'nnet get-cifar100 " + (target.empty() ? std::string(".") : target) +
                    "' downloads the CIFAR-100 pictures (161 MB) " +
                    (train == given ? std::string("there") : "into " + train));
    break;
  }
  // Demo pictures never replace what is there: a file that trains nothing
  // may still be the user's, so a new name beside it is offered instead.
  const std::string stem = utf8OfPath(asGiven.stem());
  std::string demo = somethingAt(given) ? std::string() : given;
  for (int n = 1; demo.empty() && !stem.empty() && n <= 9; ++n) {
    const std::string name = inFolder(folder, stem + "-demo" + (n > 1 ? std::to_string(n) : "") +
                                                  utf8OfPath(asGiven.extension()));
    if (!somethingAt(name)) demo = name;
  }
  if (!demo.empty())
    hints.push_back("'nnet demo-data " + demo + "' writes demo pictures " +
                    (demo == given ? "there" : "into a new file beside it"));
  std::string text;
  for (const std::string& hint : hints) text += (text.empty() ? "" : ", or ") + hint;
  return text;
}

std::string noTrainingDataText(const std::string& path, const std::string& reason) {
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(pathOfUtf8(path), ec);
  if (ec) whole = pathOfUtf8(path);
  const std::string hint = noTrainingDataHint(path);
  return "No training data: " + utf8OfPath(whole.lexically_normal().make_preferred()) + " (" +
         reason + ")" + (hint.empty() ? "" : "; " + hint);
}

std::string noTrainingDataLines(const std::string& shownPath, const std::string& reasonLines) {
  return "No training data:\n" + shownPath + "\n" + reasonLines;
}

std::string noTrainingDataOfPage(const std::string& shownName, const std::string& reason) {
  return "No training data: " + shownName + " (" + reason + ")";
}

std::string outputOverInput(const std::string& label, const std::string& path,
                            const std::vector<NamedInput>& inputs, bool folder) {
  const ReplacedInput replaced = inputReplacedBy(path, inputs, folder);
  if (replaced.input == nullptr) return {};
  const NamedInput& input = *replaced.input;
  return label + (replaced.inFolder ? " would replace the folder that holds " : " is ") +
         input.what + " of " + input.label;
}

std::string notWrittenText(const std::string& path) {
  return path + ": cannot be written";
}

namespace {

// A path as it can be typed on a command line: in double quotes where it
// holds anything but letters, digits and . _ - / \ :
std::string typedPath(const std::string& path) {
  for (const char c : path)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("._-/\\:", c) == nullptr)
      return '"' + path + '"';
  return path;
}

// The file's name with "-converted" before its extension:
// "cifar-100-binary/train.bin" -> "cifar-100-binary/train-converted.bin".
std::string convertedName(const std::string& path) {
  const size_t folder = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot != 0 && (folder == std::string::npos || dot > folder + 1);
  return hasExtension ? path.substr(0, dot) + "-converted" + path.substr(dot) : path + "-converted";
}

// An official CIFAR-100 file read as a training file has fine labels 0 to 99
// as its class bytes, so most of its records have a class beyond 4: the
// warning then says how to convert it.
std::string conversionHint(const std::string& path, const FileSurvey& survey) {
  if (!looksLikeUnconvertedCifar100(survey)) return "";
  return "; it looks like a CIFAR-100 file that was not converted: nnet convert-cifar100 " +
         typedPath(path) + " " + typedPath(convertedName(path));
}

}  // namespace

std::vector<std::string> trainingFileWarnings(const std::string& path, const FileSurvey& survey) {
  std::vector<std::string> warnings;
  if (const uint32_t left = survey.length % RECORD_SIZE; left != 0)
    warnings.push_back(counted(left, "byte after the last whole record is ignored",
                               "bytes after the last whole record are ignored"));
  if (survey.otherGroups != 0)
    warnings.push_back(counted(survey.otherGroups, "record has a group beyond 19 and is ignored",
                               "records have a group beyond 19 and are ignored"));
  // Such a record's target marks none of the five classes: its step pulls
  // all five outputs towards 0, and its error figure, taken only at the
  // marked class, is 0.
  if (survey.classesBeyond != 0)
    warnings.push_back(
        counted(survey.classesBeyond,
                "record of groups 0 to 19 has a class beyond 4; it is trained as belonging",
                "records of groups 0 to 19 have a class beyond 4; they are trained as belonging") +
        " to none of the group's five classes (all five outputs pulled towards 0), with an error "
        "of 0 in the progress lines" +
        conversionHint(path, survey));
  return warnings;
}
