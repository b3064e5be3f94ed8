// The subcommands of the nnet tool. Each takes its own argument vector, with
// argv[0] the subcommand's name, and returns the process's exit status.
#pragma once

int trainCommand(int argc, char** argv);
int evaluateCommand(int argc, char** argv);
int classifyCommand(int argc, char** argv);
int convertCifar100Command(int argc, char** argv);
int demoDataCommand(int argc, char** argv);
int getCifar100Command(int argc, char** argv);
int benchCommand(int argc, char** argv);
