#!/usr/bin/env bash
# Fails when a Windows program imports a call that takes a file's name in
# the system's ANSI code page, which cannot spell every name: every path
# must go through the wide calls (CreateFileW, _wfopen, _wstat64...). The
# list holds the narrow file calls of the system and of the C runtime that
# the program or the libraries linked into it could reach. With --sources,
# fails instead when a source outside platform/ (the one place that turns
# UTF-8 names into the system's) calls the C library's narrow file calls
# itself; the tests, which look at files from outside, are left out. Run by
# ctest, or by hand:
#   narrow_file_calls.sh OBJDUMP PROGRAM.exe...
#   narrow_file_calls.sh --sources PROJECT_ROOT
set -euo pipefail
if [[ ${1:-} == --sources ]]; then
  cd "$2"
  # A call, not a member's or a method's of that name (display.open(),
  # ShimDisplay::open); "struct stat info" is no call.
  calls='(^|[^[:alnum:]_.>:])(::|std::)?(fopen|freopen|open|stat|lstat|access|mkdir|rmdir|remove|unlink|rename|opendir|_wfopen|_wstat64|_wremove)[[:space:]]*\('
  found=$(find . \( -path ./build -o -path ./.git -o -path ./platform -o -path ./tests -o -path ./data \
    -o -name node_modules \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort |
    xargs grep -nE "$calls" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' |
    grep -vE '^[^:]+:[0-9]+:[[:space:]]*((virtual|static|inline|[A-Z_]+) )?(bool|void|int|std::FILE\*|FILE\*) [[:alnum:]_]+\(' || true)
  if [[ -n $found ]]; then
    echo "FAIL: narrow file calls outside platform/:" >&2
    sed 's/^/  /' <<<"$found" >&2
    exit 1
  fi
  echo "PASS: no narrow file call outside platform/"
  exit 0
fi
objdump=$1
shift
narrow=(
  # KERNEL32: files, folders and their names
  CreateFileA CreateFile2A OpenFile _lopen _lcreat DeleteFileA CopyFileA CopyFileExA
  MoveFileA MoveFileExA MoveFileWithProgressA ReplaceFileA CreateHardLinkA
  CreateSymbolicLinkA CreateDirectoryA CreateDirectoryExA RemoveDirectoryA
  GetFileAttributesA GetFileAttributesExA SetFileAttributesA FindFirstFileA
  FindFirstFileExA FindNextFileA GetFullPathNameA GetLongPathNameA GetShortPathNameA
  GetTempPathA GetTempFileNameA GetCurrentDirectoryA SetCurrentDirectoryA
  GetDiskFreeSpaceA GetDiskFreeSpaceExA GetModuleFileNameA SearchPathA
  # The C runtime: opening, naming and listing files by a narrow name
  fopen freopen _fsopen fopen64 _open open _sopen _creat _stat stat _stat32 _stat64
  _stati64 _stat32i64 _stat64i32 _access access _access_s _unlink unlink remove rename
  _mkdir mkdir _rmdir rmdir _chdir chdir _getcwd getcwd _getdcwd _fullpath _findfirst
  _findfirst32 _findfirst64 _findfirsti64 _findfirst32i64 _findfirst64i32 _chmod chmod
  _utime _utime32 _utime64 utime _tempnam tmpnam _mktemp _mktemp_s opendir
)
status=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | awk '
    /^[ \t]*DLL Name:/ { dll = $3; next }
    dll != "" && /^\t[0-9a-f]+\t/ && NF >= 3 { print dll ": " $NF }
    /^$/ && dll != "" && seen { dll = "" }
    dll != "" { seen = 1 }')
  if [[ -z $imports ]]; then
    echo "FAIL: $program has no import table to look in" >&2
    status=1
    continue
  fi
  found=$(grep -E ": ($(
    IFS='|'
    echo "${narrow[*]}"
  ))$" <<<"$imports") || true
  if [[ -n $found ]]; then
    echo "FAIL: $program imports narrow file calls:" >&2
    sed 's/^/  /' <<<"$found" >&2
    status=1
  else
    echo "PASS: $program imports $(wc -l <<<"$imports") calls, none of the ${#narrow[@]} narrow file calls"
  fi
done
exit $status
