#include "tools/group_training.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "dataset/training_file.h"
#include "dataset/training_survey.h"
#include "engine/constants.h"
#include "engine/random.h"
#include "recognizer/training_session.h"
#include "recognizer/training_threads.h"
#include "tools/options.h"
#include "tools/progress_bar.h"

namespace {

// The plan's progress lines, and every step counted on the bar (from
// whichever thread makes it).
TrainingObserver observerFor(const GroupTrainingPlan& plan, ProgressBar& bar) {
  TrainingObserver observer;
  observer.progressLine = progressLinesTo(plan.progress);
  // Lines on the bar's terminal go around the bar, so that each shows whole.
  if (plan.progress != nullptr && isTerminal(plan.progress))
    observer.progressLine = [print = observer.progressLine, file = plan.progress,
                             &bar](const char* line) {
      bar.printAround([&] {
        print(line);
        flushOutput(file);
      });
    };
  observer.stepDone = [&bar] { bar.stepsDone.fetch_add(1, std::memory_order_relaxed); };
  return observer;
}

// The one line for a training file that could not be read again, or held
// other bytes, from group `group` on: it names the groups left untrained
// (those with records), as the training stops there.
void sayUntrained(const char* command, const GroupTrainingPlan& plan,
                  const GroupRecordCounts& counts, ProgressBar& bar, int32_t group,
                  const std::string& reason) {
  std::vector<int32_t> untrained;
  for (int32_t g = group; g < GROUP_COUNT; ++g)
    if (g == group || counts[static_cast<size_t>(g)] != 0) untrained.push_back(g);
  bar.printAround(
      [&] { reportError(command, untrainedGroupsText(plan.dataPath, reason, untrained)); });
}

// After group `group` is trained: false, after one line that says why, when
// the training must stop there. Each group reads the file again; a read that
// fails ends the training, as the groups after it would train on nothing.
// Where the plan asks for the trained bytes, every group's read must have
// seen the bytes of the check before the training, or the networks would
// come from several files under one name. Progress lines that could not be
// written end it too: the groups after them would be trained for output
// that is lost.
bool groupFinished(const char* command, const GroupTrainingPlan& plan,
                   const GroupRecordCounts& counts, ProgressBar& bar, int32_t group, bool read,
                   const GroupFileRead& seen) {
  flushOutput(plan.progress);
  if (!read) {
    sayUntrained(command, plan, counts, bar, group,
                 seen.error.empty() ? std::string("the read failed") : seen.error);
    return false;
  }
  if (plan.trainedBytes != nullptr &&
      (seen.length != plan.trainedBytes->length || seen.digest != plan.trainedBytes->digest)) {
    sayUntrained(command, plan, counts, bar, group, "the file changed");
    return false;
  }
  if (plan.progress != nullptr && std::ferror(plan.progress) != 0) {
    bar.printAround([&] {
      if (plan.progress == stdout)
        finishStandardOutput(command);
      else
        reportError(command, "the progress lines could not be written; training stopped");
    });
    return false;
  }
  if (counts[static_cast<size_t>(group)] != 0) bar.groupDone();
  return true;
}

// The groups' reads take the digest of their bytes only where the plan
// compares them with the check's.
ReadDigest digestFor(const GroupTrainingPlan& plan) {
  return plan.trainedBytes != nullptr ? ReadDigest::take : ReadDigest::skip;
}

// Takes the groups in order, as the program's ticks do, each group's lines
// printed as they come: trained one after another on this thread, or ahead
// on the plan's worker threads.
bool trainGroups(const char* command, const GroupTrainingPlan& plan,
                 const GroupRecordCounts& counts, TrainingSession& session, NetworkBank& bank,
                 ProgressBar& bar) {
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const GroupFileRead seen = session.giveGroup(g, bank.network(g));
    if (!groupFinished(command, plan, counts, bar, g, seen.ok, seen)) return false;
  }
  return true;
}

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
  uint32_t ofGroups = 0;
  for (const uint32_t c : survey.counts) ofGroups += c;
  if (survey.classesBeyond * 2ull <= ofGroups) return "";
  return "; it looks like a CIFAR-100 file that was not converted: nnet convert-cifar100 " +
         typedPath(path) + " " + typedPath(convertedName(path));
}

// One line for each kind of bytes that the training ignores or takes in a way
// the file's writer may not have meant. The training itself takes the file as
// it is, as the program does.
void warnAbout(const char* command, const std::string& path, const FileSurvey& survey) {
  auto warn = [&](const std::string& text) {
    reportLine(command, "warning: " + path + ": " + text);
  };
  if (const uint32_t left = survey.length % RECORD_SIZE; left != 0)
    warn(counted(left, "byte after the last whole record is ignored",
                 "bytes after the last whole record are ignored"));
  if (survey.otherGroups != 0)
    warn(counted(survey.otherGroups, "record has a group beyond 19 and is ignored",
                 "records have a group beyond 19 and are ignored"));
  // Such a record's target marks none of the five classes: its step pulls
  // all five outputs towards 0, and its error figure, taken only at the
  // marked class, is 0.
  if (survey.classesBeyond != 0)
    warn(counted(survey.classesBeyond,
                 "record of groups 0 to 19 has a class beyond 4; it is trained as belonging",
                 "records of groups 0 to 19 have a class beyond 4; they are trained as belonging") +
         " to none of the group's five classes (all five outputs pulled towards 0), with an error "
         "of 0 in the progress lines" +
         conversionHint(path, survey));
}

}  // namespace

bool readCommonTrainingOptions(const ParsedOptions& options, const char* command,
                               GroupTrainingPlan& plan) {
  if (auto data = options.value("data")) plan.dataPath = *data;
  long jobs = trainingThreadCount();
  if (!integerOption(options, command, "jobs", 1, 1024, jobs)) return false;
  plan.jobs = static_cast<int32_t>(jobs);
  plan.showBar = standardErrorIsTerminal();
  return true;
}

bool trainAllGroups(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank) {
  TrainingSession session;
  session.path = plan.dataPath;
  session.where =
      plan.jobs <= 1 ? TrainingSession::Where::onAskingThread : TrainingSession::Where::ahead;
  session.workers = plan.jobs;
  session.digest = digestFor(plan);
  // One streamed read to check the file, say what of it goes unused and size
  // the progress bar (and take the digest of its bytes, where the plan asks
  // for them); every group then reads the file again itself.
  FileSurvey survey;
  const TrainingFileSurvey& file =
      session.survey([&](const uint8_t* record) { countRecord(survey, record); });
  if (!file.read) {
    reportError(command, plan.dataPath + ": " + file.error);
    return false;
  }
  survey.length = file.length;
  const int32_t groupsWithRecords = file.groupsWithRecords();
  if (groupsWithRecords == 0) {
    reportError(command, noTrainingDataText(plan.dataPath, file.noDataReason()));
    return false;
  }
  warnAbout(command, plan.dataPath, survey);
  if (plan.trainedBytes != nullptr) *plan.trainedBytes = {file.length, file.digest};

  const auto start = std::chrono::steady_clock::now();
  int64_t steps = 0;
  {
    ProgressBar bar(file.trainingSteps(), groupsWithRecords, plan.showBar);
    session.observer = observerFor(plan, bar);
    session.start();
    const bool trained = trainGroups(command, plan, survey.counts, session, bank, bar);
    session.stop();  // the workers count on the bar no more
    if (plan.keptLines != nullptr) *plan.keptLines = session.progressLines();
    if (!trained) return false;
    steps = bar.stepsDone.load();
  }  // the bar's line is wiped before the summary
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char summary[160];
  std::snprintf(summary, sizeof summary, "trained %d %s%s, %lld steps in %.1f s",
                static_cast<int>(groupsWithRecords), groupsWithRecords == 1 ? "group" : "groups",
                groupsWithRecords == GROUP_COUNT ? "" : " (the others have no records)",
                static_cast<long long>(steps), seconds);
  reportLine(command, summary);
  return true;
}
