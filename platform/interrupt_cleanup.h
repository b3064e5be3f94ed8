// Removing the tool's temporary files and folders when it is interrupted: on
// Linux by any signal whose default action ends the process and that may be
// caught, but for the program's own faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS): SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE (a reader of
// standard output that went away, as in `nnet train --save q.net | true`),
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXFSZ (a `ulimit -f`),
// SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT and the real-time signals; on
// Windows Ctrl-C, Ctrl-Break and closing the console window (every console
// event). The handler removes every temporary file in the table below, then
// every temporary folder, and then ends the process as the interrupt would
// have: on Linux the same signal again with its default action, so that the
// shell sees 128 + its number (130 for SIGINT, 143 for SIGTERM); on Windows
// with STATUS_CONTROL_C_EXIT, the status of the console's own handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Installs the handlers; once, at the start of main.
void installInterruptCleanup();

// The status of a process ended by the Windows handler (0xC000013A).
constexpr unsigned long INTERRUPTED_STATUS_WINDOWS = 0xC000013AUL;

// Runs `step` (a folder of files written and renamed into place, say) as one
// step of the table below: an interrupt that comes meanwhile waits for it to
// end, so it finds the step either not begun or done. Once the handler has
// begun, the step is not run and the call waits for the process to end.
bool runAsOneStep(const std::function<bool()>& step);

// One temporary file's entry in the table that the handler reads. The table
// is a fixed number of fixed-size entries, each with an atomic state, so that
// a signal handler reads it without allocating or locking. An entry changes
// only together with what happens to its file (created, renamed away or
// removed), as one step: meanwhile the handler waits for the step to end, and
// on Linux the interrupt signals wait in the thread that takes it, so the
// handler never waits for the thread it interrupted and never sees an entry
// that names a file not yet made or a path half written. Once the handler has
// begun, a step waits for the process to end.
class TemporaryEntry {
 public:
  TemporaryEntry() = default;
  ~TemporaryEntry();  // forgets the entry; its file must be gone by then
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;

  // Runs `create`, which makes the file of `path` and says whether it did,
  // and if it did, enters `path`: when the table has room and the path fits,
  // or else an interrupt would leave that file behind. The entry must name
  // nothing before. A `folder` is removed after every file, and must then
  // hold nothing but files of other entries.
  bool create(const std::string& path, const std::function<bool()>& create, bool folder = false);

  // Runs `move`, which removes or renames the entered file and says whether
  // its name is gone, and if it is, the entry names nothing any more.
  bool move(const std::function<bool()>& move);

  // The handle that holds the entered folder open on Windows (see
  // holdFolder), which the handler closes before it removes the folder; -1
  // before the handle is closed otherwise. Nothing on Linux, where a folder
  // held open is removed all the same.
  void setHandle(intptr_t handle);

 private:
  int slot_ = -1;  // in the table; -1 when the entry names nothing
};
