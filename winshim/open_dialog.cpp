// The open-file dialog: the desktop's own chooser (zenity, or kdialog on a
// KDE desktop or where zenity is missing) run as a child process with fixed
// arguments, its standard output read for the chosen path. While it runs
// the modal loop keeps the program's windows painting and ticking.
#include <winshim/open_dialog.h>

#include <string>
#include <vector>

#include "modal_loop.h"
#include "platform/file_system.h"
#include "shim_state.h"
#include "wide_text.h"

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;
#endif

namespace {

// What the user chose; cancelled is a choice too.
struct Choice {
  enum class Kind { CHOSEN, CANCELLED, NO_CHOOSER } kind = Kind::NO_CHOOSER;
  std::string path;  // UTF-8
};

#ifdef __EMSCRIPTEN__

// A page has no chooser to run.
Choice choose(const OPENFILENAMEW&) {
  return Choice{};
}

#else

// The filter's pairs of a name and its patterns, as the dialog's caller
// wrote them: "Pictures\0*.png;*.bmp\0...\0\0".
std::vector<std::pair<std::string, std::vector<std::string> > > filtersOf(LPCWSTR filter) {
  std::vector<std::pair<std::string, std::vector<std::string> > > filters;
  while (filter && *filter) {
    std::wstring name = filter;
    filter += name.size() + 1;
    if (!*filter) break;
    std::wstring patterns = filter;
    filter += patterns.size() + 1;
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(L';', start);
      if (end == std::wstring::npos) end = patterns.size();
      if (end > start) list.push_back(utf8OfWide(patterns.substr(start, end - start)));
      start = end + 1;
    }
    filters.emplace_back(utf8OfWide(name), list);
  }
  return filters;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// The program's path found on PATH; empty when it is not there.
std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "";
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    if (isRunnableFile(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// The chooser's program and arguments; an empty list when there is none.
std::vector<std::string> chooserCommand(const OPENFILENAMEW& dialog) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool kde = desktop && std::strstr(desktop, "KDE");
  const auto filters = filtersOf(dialog.lpstrFilter);
  const std::string title = dialog.lpstrTitle ? utf8OfWide(dialog.lpstrTitle) : "";
  for (const char* program :
       kde ? std::vector{"kdialog", "zenity"} : std::vector{"zenity", "kdialog"}) {
    std::string found = onPath(program);
    if (found.empty()) continue;
    std::vector<std::string> command{found};
    if (std::strcmp(program, "zenity") == 0) {
      command.push_back("--file-selection");
      if (!title.empty()) command.push_back("--title=" + title);
      for (const auto& [name, patterns] : filters)
        command.push_back("--file-filter=" + name + " | " + joined(patterns, " "));
    } else {
      command.push_back("--getopenfilename");
      command.push_back(dialog.lpstrInitialDir ? utf8OfWide(dialog.lpstrInitialDir) : ".");
      std::vector<std::string> lines;
      for (const auto& [name, patterns] : filters)
        lines.push_back(joined(patterns, " ") + "|" + name);
      if (!lines.empty()) command.push_back(joined(lines, "\n"));
      if (!title.empty()) {
        command.push_back("--title");
        command.push_back(title);
      }
    }
    return command;
  }
  return {};
}

Choice choose(const OPENFILENAMEW& dialog) {
  const std::vector<std::string> command = chooserCommand(dialog);
  if (command.empty()) return Choice{};
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return Choice{};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, command[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    return Choice{};
  }
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  std::string printed;
  bool outputEnded = false;
  int status = 0;
  runModalLoop([&](int waitMs) {
    if (!outputEnded) {
      pollfd readable{output[0], POLLIN, 0};
      poll(&readable, 1, waitMs);
      char buffer[4096];
      ssize_t got = 0;
      while ((got = read(output[0], buffer, sizeof buffer)) > 0) {
        // A path, not a book: what is past the first lines is not kept.
        if (printed.size() < 65536) printed.append(buffer, static_cast<size_t>(got));
      }
      outputEnded = got == 0 || (errno != EAGAIN && errno != EINTR);
      if (!outputEnded) return false;
    } else {
      poll(nullptr, 0, waitMs);
    }
    return waitpid(child, &status, WNOHANG) == child;
  });
  close(output[0]);
  Choice choice;
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string path = printed.substr(0, printed.find('\n'));
  if (exitCode == 0 && !path.empty()) {
    choice.kind = Choice::Kind::CHOSEN;
    choice.path = path;
  } else if (exitCode == 0 || exitCode == 1) {
    choice.kind = Choice::Kind::CANCELLED;
  }
  // Any other end: the chooser could not run on this desktop.
  return choice;
}

#endif

}  // namespace

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW dialog) {
  ShimState& s = shim();
  s.dialogError = 0;
  if (!dialog || dialog->lStructSize != sizeof(OPENFILENAMEW)) {
    s.dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!dialog->lpstrFile || dialog->nMaxFile == 0) {
    s.dialogError = CDERR_INITIALIZATION;
    return FALSE;
  }
  const Choice choice = choose(*dialog);
  if (choice.kind != Choice::Kind::CHOSEN) {
    s.dialogError = choice.kind == Choice::Kind::NO_CHOOSER ? CDERR_INITIALIZATION : 0;
    return FALSE;
  }
  const std::wstring path = wideOfUtf8(choice.path);
  if (path.size() + 1 > dialog->nMaxFile) {
    // As Windows does: the size needed, in characters, at the buffer's start.
    dialog->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(path.size() + 1, 0xFFFF));
    s.dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  path.copy(dialog->lpstrFile, path.size());
  dialog->lpstrFile[path.size()] = L'\0';
  const size_t slash = path.rfind(L'/');
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(L'.');
  dialog->nFileOffset = static_cast<WORD>(nameStart);
  dialog->nFileExtension =
      static_cast<WORD>(dot == std::wstring::npos || dot < nameStart ? 0 : dot + 1);
  if (dialog->lpstrFileTitle && dialog->nMaxFileTitle > 0) {
    const std::wstring name = path.substr(nameStart, dialog->nMaxFileTitle - 1);
    name.copy(dialog->lpstrFileTitle, name.size());
    dialog->lpstrFileTitle[name.size()] = L'\0';
  }
  return TRUE;
}

DWORD WINAPI CommDlgExtendedError() {
  return shim().dialogError;
}
