/*
 * Converts a CIFAR-100 binary file into a training file by way of one buffer in memory. The whole
 * source is read, checked, changed in place and handed to the output file, which is committed
 * last. Each failure returns before the commit.
 */
#include <cstdio>

#include "dataset/training_file.h"
#include "dataset/cifar100.h"
#include "tools/commands.h"
#include "tools/options.h"
#include "tools/output_file.h"

namespace {

constexpr const char* CONVERT_HELP =
    "usage: nnet convert-cifar100 SRC DST\n"
    "\n"
    "Turns an official CIFAR-100 binary file (train.bin or test.bin of the binary\n"
    "version: coarse label, fine label, 3072 pixel bytes per record) into a training\n"
    "file: the second byte of each record becomes the fine label's index within its\n"
    "superclass. DST is written whole or not at all.\n";

}  // namespace

int convertCifar100Command(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, CONVERT_HELP);
  // The order matters and both are needed: the first is only read, the second is only written.
  if (options->positional.size() != 2)
    return reportError(
        command, "wants two arguments, SRC and DST (see nnet " + std::string(command) + " --help)",
        USAGE_ERROR);
  const std::string& source = options->positional[0];
  const std::string& destination = options->positional[1];

  // Committing over the source would replace the only copy of the original labels, so a DST that
  // clashes with SRC is refused before anything is opened.
  const std::string clash = outputOverInput("DST " + destination, destination,
                                            {{"SRC " + source, source, "the CIFAR-100 file"}});
  if (!clash.empty()) return reportError(command, clash, USAGE_ERROR);

  // The destination is checked before the source is read.
  std::string error;
  OutputFile out;
  if (!out.open(destination, error)) return reportError(command, error);
  uint32_t length = 0;
  auto bytes = readWholeFileOrError(source, &length, error);
  if (!bytes) return reportError(command, source + ": " + error);
  // Converting a training file again would turn its classes into wrong ones
  // or fail on a later record with a reason that hides the real one.
  if (looksConverted(bytes->data(), length))
    return reportError(command, source + ": every record's class byte is 0 to 4, as in a " +
                                    "training file: it looks converted already (an official " +
                                    "CIFAR-100 file has fine labels 0 to 99 there)");
  // Works on the buffer itself and keeps its length, which is why the same bytes and length are
  // written below. A record that cannot be converted ends the command here, before any byte goes
  // to the output.
  if (!convertCifar100Records(bytes->data(), length, error))
    return reportError(command, source + ": " + error);

  out.write(bytes->data(), length);
  if (!out.commit(error)) return reportError(command, error);
  return 0;
}
