// The sentences the program says to its user, made in one place for every
// front end (the tool, the window and the page): no training data, groups
// that did not train, a training file that changed, memory that ran out, a
// worker that did not start, what a training file holds that the training
// ignores, an output refused or not written, networks not
// trained yet. The reasons that the
// readers themselves give (a file's error, why a file trains nothing) are
// theirs and are passed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/training_survey.h"
#include "platform/output_file.h"

// Why an allocation failed, as every front end says it.
constexpr const char* OUT_OF_MEMORY = "out of memory";

// Why writing the output `path` (named `label` on the command line, "--save
// same.bin") would replace one of `inputs`, or empty when it would not:
// "--save same.bin is the training file of --data same.bin", or for an output
// folder "--report r would replace the folder that holds the test file of
// --test r/test.bin".
std::string outputOverInput(const std::string& label, const std::string& path,
                            const std::vector<NamedInput>& inputs, bool folder = false);

// A file the page could not write: "/data/train.bin: cannot be written".
std::string notWrittenText(const std::string& path);

// What a network is asked for before it is trained.
constexpr const char* NOT_TRAINED_YET = "the networks are not trained yet";

// Group numbers as a reader takes them in, runs joined: "group 4",
// "groups 4, 5", "groups 2 and 5 to 19".
std::string groupsText(const std::vector<int32_t>& groups);

// A training file that could not be read again while the groups trained, or
// that changed, naming the groups trained before from the file as it was
// first read (none: no such words) and those therefore not trained:
// "data/train.bin: No such file or directory (read again during training);
// groups 0 to 4 were trained from the file as it was first read, groups 5 to
// 19 were not trained".
std::string untrainedGroupsText(const std::string& path, const std::string& reason,
                                const std::vector<int32_t>& trained,
                                const std::vector<int32_t>& untrained);

// Groups the memory could not hold while `doing` ("reading " or "training "):
// "out of memory reading groups 3 and 7, which were not trained".
std::string outOfMemoryGroupsText(const std::string& doing, const std::vector<int32_t>& groups);

// "group 7 is not trained: its 2500 samples take 31 MiB, more than the 16 MiB
// the training may hold in memory"
std::string groupTooBigText(int32_t group, uint64_t records, uint64_t budget);

// A training worker the system would not start, `why`, with `started` of
// `planned` running: "training worker 3 of 8 could not be started (REASON);
// training with 2 workers", or with none, that the groups train one after
// another as they are asked for.
std::string workerNotStartedText(int32_t started, int32_t planned, const std::string& why);

// What makes training data where `path` trains nothing, as commands to run
// from the folder the path is given from: "'nnet get-cifar100 data' downloads
// the CIFAR-100 pictures (161 MB) there, or 'nnet demo-data data/train.bin'
// writes demo pictures there". Nothing there is ever written over: for a file
// that is there, the demo pictures go to a new name beside it
// ("data/train-demo.bin"), and the download, which writes train.bin and
// test.bin, to a folder that holds neither (the file's own, else a new
// "cifar-100" in it). Empty when no such place is free.
std::string noTrainingDataHint(const std::string& path);

// A training file that trains nothing, as standard error and the message box
// say it: "No training data: /home/me/data/train.bin (the file is empty); "
// and then noTrainingDataHint. The file is named with its whole path, as the
// platform writes it, so that the folder looked in shows; the commands name
// it as given.
std::string noTrainingDataText(const std::string& path, const std::string& reason);

// The same for the window's status line, on three lines so that the reason
// shows at the window's first size: "No training data:\nFILE\nREASON", with
// the file and the reason's lines as the window shows them.
std::string noTrainingDataLines(const std::string& shownPath, const std::string& reasonLines);

// The same for a visitor's file in the page, which has no path to name and
// no command to offer: "No training data: NAME (REASON)".
std::string noTrainingDataOfPage(const std::string& shownName, const std::string& reason);

// What nnet train warns of in a training file at `path` before it trains on
// it as it is, one line for each kind of bytes the training ignores or takes
// in a way the file's writer may not have meant ("1000 bytes after the last
// whole record are ignored"); the lines that read as an official CIFAR-100
// file end with the command that converts it. None for a file of plain
// records of groups 0 to 19.
std::vector<std::string> trainingFileWarnings(const std::string& path, const FileSurvey& survey);
