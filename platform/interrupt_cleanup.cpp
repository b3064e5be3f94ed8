#include "platform/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/file_system.h"
#else
#include <pthread.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

// The tool has at most four entries at once (two output files, a report's
// temporary folder and the file of its space); the table has room for a few
// more. 4096 bytes is the longest path Linux opens.
constexpr int SLOT_COUNT = 8;
constexpr size_t PATH_BYTES = 4096;

enum SlotState : int {
  FREE,      // names nothing
  BUSY,      // being changed by a step
  NAMED,     // names a temporary file
  CLEANING,  // taken by the handler: its file is removed and it stays taken
};

struct Slot {
  std::atomic<int> state{FREE};
  std::atomic<long> owner{0};  // the thread that holds it busy
  bool folder = false;         // what `path` names: a folder, emptied of its entries first
  intptr_t handle = -1;        // what holds the folder open, on Windows: closed before it goes
  char path[PATH_BYTES];
};

// Lock-free, or a signal handler could not read them.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<long>::is_always_lock_free);

Slot slots[SLOT_COUNT];
std::atomic<bool> ending{false};

#ifdef _WIN32

// The handler runs on a thread of its own, so a step holds nothing back.
class InterruptsHeld {
 public:
  InterruptsHeld() {}
};

[[noreturn]] void waitForTheEnd() {
  for (;;) Sleep(INFINITE);
}

void pauseWhileBusy() {
  Sleep(1);
}

long currentThread() {
  return static_cast<long>(GetCurrentThreadId());
}

// The temporaries are opened with FILE_SHARE_DELETE (see createExclusively),
// so that one still being written can be deleted: its name goes when the
// process ends and its handle with it.
void removeFile(const char* path) {
  DeleteFileW(wideOfUtf8(path).c_str());
}

// A folder that this process holds open would go only once the process has
// ended, and its files with it.
void removeFolder(const char* path, intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
  RemoveDirectoryW(wideOfUtf8(path).c_str());
}

#else

// Every signal whose default action ends the process and that may be
// caught, but for the faults of the program itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGTRAP, SIGSYS), after which nothing more should run: asked for
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, the real-time
// signals), a reader gone (SIGPIPE), a limit reached (SIGXFSZ, SIGXCPU),
// a timer (SIGALRM, SIGVTALRM, SIGPROF), SIGIO, SIGPWR, SIGSTKFLT, and
// abort() (SIGABRT: an exception that nothing caught).
const std::vector<int>& terminatingSignals() {
  static const std::vector<int> list = [] {
    std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1,
                             SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXFSZ, SIGXCPU,
                             SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
  }();
  return list;
}

sigset_t terminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : terminatingSignals()) sigaddset(&set, sig);
  return set;
}

// The interrupt signals wait in this thread for the object's lifetime.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    static const sigset_t held = terminatingSet();
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t before_;
};

// Another thread runs the handler, which ends the process; the signals are
// held here, so this thread never runs it itself.
[[noreturn]] void waitForTheEnd() {
  for (;;) pause();
}

// Only another thread holds a slot busy while the handler runs (the thread
// that takes a step holds the signals back), for no more than one create,
// rename or remove, or one report folder: spinning is enough, and safe in a
// signal handler.
void pauseWhileBusy() {}

// A thread's own address: a variable of each thread, without any
// initialization to run, read as a signal handler may.
long currentThread() {
  static thread_local char mark;
  return static_cast<long>(reinterpret_cast<intptr_t>(&mark));
}

void removeFile(const char* path) {
  unlink(path);
}

// A folder held open goes all the same.
void removeFolder(const char* path, intptr_t) {
  rmdir(path);
}

#endif

// Takes every slot for the handler, removing the file each one names, and
// then the folders (whose files go first); a slot being changed is waited
// for, unless this very thread was changing it (abort() within a step), whose
// file is then left. Afterwards no step can enter a file.
void removeEveryTemporary() {
  bool folderNamed[SLOT_COUNT] = {};
  const long self = currentThread();
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Slot& slot = slots[i];
    for (;;) {
      int state = slot.state.load(std::memory_order_acquire);
      if (state == BUSY && slot.owner.load(std::memory_order_acquire) == self) break;
      if (state == BUSY) {
        pauseWhileBusy();
        continue;
      }
      if (state == CLEANING) break;
      if (!slot.state.compare_exchange_weak(state, CLEANING, std::memory_order_acq_rel)) continue;
      if (state == NAMED && slot.folder) folderNamed[i] = true;
      if (state == NAMED && !slot.folder) removeFile(slot.path);
      break;
    }
  }
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (folderNamed[i]) removeFolder(slots[i].path, slots[i].handle);
}

#ifdef _WIN32

// Runs on a thread that the system starts for the event. TerminateProcess
// rather than ExitProcess: the latter would first run the C library's exit
// work, which could wait for a lock that a stopped thread holds.
BOOL WINAPI onConsoleEvent(DWORD) {
  if (ending.exchange(true)) waitForTheEnd();  // a second event: the first one ends it
  removeEveryTemporary();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(INTERRUPTED_STATUS_WINDOWS));
  waitForTheEnd();
}

#else

// Only async-signal-safe calls: atomics, unlink, signal and raise. The signal
// is held back while the handler runs, so raising it again ends the process
// as soon as the handler returns, by the default action.
void onSignal(int sig) {
  if (ending.exchange(true)) waitForTheEnd();  // a second signal: the first one ends it
  removeEveryTemporary();
  signal(sig, SIG_DFL);
  raise(sig);
}

#endif

// Takes a free slot for a step (it is then busy); -1 when none is free, the
// table being full. Once the handler has taken them all, the step waits for
// the process to end instead.
int claimSlot() {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    int state = FREE;
    if (slots[i].state.compare_exchange_strong(state, BUSY, std::memory_order_acq_rel)) {
      slots[i].owner.store(currentThread(), std::memory_order_release);
      return i;
    }
  }
  if (ending.load()) waitForTheEnd();
  return -1;
}

}  // namespace

void installInterruptCleanup() {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  // While one of them is handled, the others wait.
  action.sa_mask = terminatingSet();
  for (const int sig : terminatingSignals()) {
    // A signal ignored when the tool started (nohup, a shell's background
    // job) stays ignored.
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
#endif
}

bool runAsOneStep(const std::function<bool()>& step) {
  InterruptsHeld held;
  // A busy slot names nothing, but the handler waits for it.
  const int slot = claimSlot();
  const bool done = step();
  if (slot >= 0) slots[slot].state.store(FREE, std::memory_order_release);
  return done;
}

TemporaryEntry::~TemporaryEntry() {
  move([] { return true; });
}

bool TemporaryEntry::create(const std::string& path, const std::function<bool()>& create,
                            bool folder) {
  InterruptsHeld held;
  if (slot_ >= 0 || path.size() >= PATH_BYTES) return create();
  const int slot = claimSlot();
  const bool created = create();
  if (slot < 0) return created;
  if (created) {
    std::memcpy(slots[slot].path, path.c_str(), path.size() + 1);
    slots[slot].folder = folder;
    slots[slot].handle = -1;
    slot_ = slot;
  }
  slots[slot].state.store(created ? NAMED : FREE, std::memory_order_release);
  return created;
}

bool TemporaryEntry::move(const std::function<bool()>& move) {
  InterruptsHeld held;
  if (slot_ < 0) return move();
  int state = NAMED;
  if (!slots[slot_].state.compare_exchange_strong(state, BUSY, std::memory_order_acq_rel))
    waitForTheEnd();  // the handler has taken it
  slots[slot_].owner.store(currentThread(), std::memory_order_release);
  const bool gone = move();
  if (gone) slots[slot_].handle = -1;
  slots[slot_].state.store(gone ? FREE : NAMED, std::memory_order_release);
  if (gone) slot_ = -1;
  return gone;
}

void TemporaryEntry::setHandle(intptr_t handle) {
  InterruptsHeld held;
  if (slot_ < 0) return;
  int state = NAMED;
  if (!slots[slot_].state.compare_exchange_strong(state, BUSY, std::memory_order_acq_rel))
    waitForTheEnd();  // the handler has taken it
  slots[slot_].owner.store(currentThread(), std::memory_order_release);
  slots[slot_].handle = handle;
  slots[slot_].state.store(NAMED, std::memory_order_release);
}
