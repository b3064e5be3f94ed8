#include "tools/group_training.h"

#include <chrono>
#include <cstddef>

#include "dataset/training_file.h"
#include "dataset/training_survey.h"
#include "engine/constants.h"
#include "engine/random.h"
#include "recognizer/messages.h"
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

// After group `group` is given: false, after one line that says why, when
// the training must stop there: progress lines that could not be written,
// as the groups after them would be trained for output that is lost. A
// group that could not be trained (its read failed, the file changed, the
// memory ran out) does not stop the others; the session says them all once
// the training is over.
bool groupFinished(const char* command, const GroupTrainingPlan& plan, ProgressBar& bar,
                   bool trained) {
  flushOutput(plan.progress);
  if (plan.progress != nullptr && std::ferror(plan.progress) != 0) {
    bar.printAround([&] {
      if (plan.progress == stdout)
        finishStandardOutput(command);
      else
        reportError(command, "the progress lines could not be written; training stopped");
    });
    return false;
  }
  if (trained) bar.groupDone();
  return true;
}

// Whether the group's network was trained, by what its read saw: the whole
// file, as it was first read, with records of the group that the memory
// held.
bool wasTrained(int32_t group, const GroupFileRead& seen) {
  return seen.ok && seen.counts[static_cast<size_t>(group)] != 0 && !seen.overLimit &&
         seen.memoryShort == GroupFileRead::MemoryShort::no;
}

// The groups' reads take the digest of their bytes only where the plan
// compares them with the check's.
ReadDigest digestFor(const GroupTrainingPlan& plan) {
  return plan.record != nullptr ? ReadDigest::take : ReadDigest::skip;
}

// Takes the groups in order, as the program's ticks do, each group's lines
// printed as they come: trained one after another on this thread, or ahead
// on the plan's worker threads. The groups that were trained go into
// `trained`; false when the training had to stop.
bool trainGroups(const char* command, const GroupTrainingPlan& plan, TrainingSession& session,
                 NetworkBank& bank, ProgressBar& bar, std::vector<int32_t>& trained) {
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const GroupFileRead seen = session.giveGroup(g, bank.network(g));
    const bool done = wasTrained(g, seen);
    if (done) trained.push_back(g);
    if (!groupFinished(command, plan, bar, done)) return false;
  }
  return true;
}

// One line for each kind of bytes that the training ignores or takes in a way
// the file's writer may not have meant. The training itself takes the file as
// it is, as the program does.
void warnAbout(const char* command, const std::string& path, const FileSurvey& survey) {
  for (const std::string& text : trainingFileWarnings(path, survey))
    reportLine(command, "warning: " + path + ": " + text);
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
  const FileSurvey& survey = session.survey();
  if (!survey.read) {
    reportError(command, plan.dataPath + ": " + survey.error);
    return false;
  }
  const int32_t groupsWithRecords = trainableGroupCount(survey);
  if (groupsWithRecords == 0) {
    reportError(command, noTrainingDataText(plan.dataPath, survey.noDataReason()));
    return false;
  }
  warnAbout(command, plan.dataPath, survey);

  const auto start = std::chrono::steady_clock::now();
  std::vector<int32_t> trained;
  std::string untrained;
  {
    ProgressBar bar(trainingStepsFor(survey.counts), groupsWithRecords, plan.showBar);
    session.observer = observerFor(plan, bar);
    session.start();
    const bool finished = trainGroups(command, plan, session, bank, bar, trained);
    session.stop();  // the workers count on the bar no more
    if (plan.keptLines != nullptr) *plan.keptLines = session.progressLines();
    if (plan.record != nullptr) {
      std::string error;
      session.recordInto(*plan.record, error);  // the survey's bytes: nothing to read
    }
    if (!finished) return false;
    untrained = session.untrainedText();
  }  // the bar's line is wiped before the summary
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The steps of the groups trained: work thrown away is not counted.
  int64_t steps = 0;
  for (const int32_t g : trained) steps += trainingStepsFor(survey.counts[static_cast<size_t>(g)]);
  const int32_t count = static_cast<int32_t>(trained.size());
  std::string groups = std::to_string(count) + (count == 1 ? " group" : " groups");
  if (count != groupsWithRecords)
    groups = std::to_string(count) + " of the " + std::to_string(groupsWithRecords) +
             (groupsWithRecords == 1 ? " group that has records" : " groups that have records");
  else if (count != GROUP_COUNT)
    groups += " (the others have no records)";
  char summary[200];
  std::snprintf(summary, sizeof summary, "trained %s, %lld steps in %.1f s", groups.c_str(),
                static_cast<long long>(steps), seconds);
  reportLine(command, summary);
  // Groups the memory could not hold or whose read failed: a line for each
  // reason, and nothing of the training is to be kept.
  for (size_t at = 0; at < untrained.size();) {
    const size_t end = std::min(untrained.find('\n', at), untrained.size());
    reportError(command, untrained.substr(at, end - at));
    at = end + 1;
  }
  return untrained.empty();
}
