/*
 * Turns CIFAR-100 records into a training file, either from a plain .bin file or, where
 * NN_HAVE_ARCHIVES is defined, straight from the gzipped archive. Arguments and path clashes are
 * checked first, then the outputs are opened, and only then is the source read. A .bin file is
 * loaded whole, converted in its buffer and committed, while an archive is streamed through
 * callbacks into one or two outputs. On both paths a rejected source returns before any output is
 * put in place.
 */
#include <cstdio>

#include "dataset/cifar100.h"
#include "dataset/training_file.h"
#include "platform/output_file.h"
#include "recognizer/messages.h"
#include "tools/commands.h"
#include "tools/options.h"
#ifdef NN_HAVE_ARCHIVES
#include "tools/archive_file.h"
#endif

namespace {

constexpr const char* CONVERT_HELP =
    "usage: nnet convert-cifar100 SRC DST [--test DST2]\n"
    "\n"
    "Turns an official CIFAR-100 binary file (train.bin or test.bin of the binary\n"
    "version: coarse label, fine label, 3072 pixel bytes per record) into a training\n"
    "file: the second byte of each record becomes the fine label's index within its\n"
    "superclass. SRC may also be the official archive, cifar-100-binary.tar.gz:\n"
    "its train.bin then becomes DST, read straight out of the archive. DST (and\n"
    "DST2) are written whole or not at all.\n"
    "\n"
    "  --test DST2    with the archive as SRC, also write its test.bin converted\n";

// Converts the official archive's train.bin into `out` (and test.bin into
// `test` when it is open).
int convertArchive(const char* command, const std::string& source, OutputFile& out,
                   OutputFile* test) {
#ifdef NN_HAVE_ARCHIVES
  // Wraps an output as a byte sink for the archive reader. The sink keeps a reference, so the file
  // must outlive the reading.
  auto into = [](OutputFile& file) {
    // A failed write is told by finish, with its reason.
    return [&file](const uint8_t* data, size_t size, std::string&) {
      file.write(data, size);
      return true;
    };
  };
  const ArchiveReading reading =
      readCifar100Archive(source, into(out), test ? ConvertedBytes(into(*test)) : nullptr);
  // By now some converted bytes may already be in the outputs. Both error returns come before
  // finish and place, so a damaged archive puts nothing at the destinations.
  if (!reading.read) return reportError(command, source + ": " + reading.readError);
  if (!reading.damage.empty())
    return reportError(command, source + ": not a whole CIFAR-100 archive: " + reading.damage);
  std::string error;
  // Both outputs are finished before either is placed, so a failed write of the test file also
  // keeps the training file from appearing.
  if (!out.finish(error) || (test && !test->finish(error))) return reportError(command, error);
  if (!out.place(error) || (test && !test->place(error))) return reportError(command, error);
  return 0;
#else
  (void)out;
  (void)test;
  return reportError(command, source + ": this build cannot unpack a .tar.gz archive");
#endif
}

// Called only in builds without NN_HAVE_ARCHIVES, hence maybe_unused. The length test comes first
// so that a file of 0 or 1 bytes is not indexed past its end.
[[maybe_unused]] bool startsAsGzip(const std::vector<uint8_t>& bytes, uint32_t length) {
  return length >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

}  // namespace

int convertCifar100Command(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"test", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, CONVERT_HELP);
  if (options->positional.size() != 2)
    return reportError(
        command, "wants two arguments, SRC and DST (see nnet " + std::string(command) + " --help)",
        USAGE_ERROR);
  const std::string& source = options->positional[0];
  const std::string& destination = options->positional[1];
  const auto testPath = options->value("test");

  const std::vector<NamedInput> inputs{{"SRC " + source, source, "the CIFAR-100 file"}};
  // The first clash found is the one reported, as each later check runs only while the text is
  // empty.
  std::string clash = outputOverInput("DST " + destination, destination, inputs);
  if (clash.empty() && testPath) clash = outputOverInput("--test " + *testPath, *testPath, inputs);
  if (clash.empty() && testPath && sameDestination(*testPath, destination))
    clash = "--test " + *testPath + " is the training file of DST " + destination;
  if (!clash.empty()) return reportError(command, clash, USAGE_ERROR);

  // The destinations are checked before the source is read.
  std::string error;
  OutputFile out, test;
  if (!out.open(destination, error) || (testPath && !test.open(*testPath, error)))
    return reportError(command, error);
#ifdef NN_HAVE_ARCHIVES
  // The pointer is null unless --test was given, so a non-null one is always an opened file.
  if (isGzipFile(source)) return convertArchive(command, source, out, testPath ? &test : nullptr);
#endif
  if (testPath)
    return reportError(command,
                       "--test takes the archive's test.bin, and SRC " + source +
                           " is a single .bin file: convert test.bin on its own",
                       USAGE_ERROR);
  uint32_t length = 0;
  auto bytes = readWholeFileOrError(source, &length, error);
  if (!bytes) return reportError(command, source + ": " + error);
#ifndef NN_HAVE_ARCHIVES
  // Here convertArchive only reports that the build cannot unpack, which is clearer than a
  // complaint about malformed records.
  if (startsAsGzip(*bytes, length)) return convertArchive(command, source, out, nullptr);
#endif
  // Converting a training file again would turn its classes into wrong ones
  // or fail on a later record with a reason that hides the real one.
  if (looksConverted(bytes->data(), length))
    return reportError(command, source + ": every record's class byte is 0 to 4, as in a " +
                                    "training file: it looks converted already (an official " +
                                    "CIFAR-100 file has fine labels 0 to 99 there)");
  if (!convertCifar100Records(bytes->data(), length, error))
    return reportError(command, source + ": " + error);

  // The conversion changed the buffer itself, so the same bytes and length go out.
  out.write(bytes->data(), length);
  if (!out.commit(error)) return reportError(command, error);
  return 0;
}
