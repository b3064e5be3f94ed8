#!/usr/bin/env bash
# Does a fault in the code make the unit tests fail? This applies each of a
# table of single-line faults (a flipped comparison, a changed constant, a
# dropped condition), one at a time, to a copy of the tree, builds the copy's
# release preset and runs the unit tests on it. A fault the tests pass with is
# a survivor: the tests miss it, and it wants a test of its own.
#
#   tests/mutation_check.sh [WORKDIR] [NUMBER...]
#
# WORKDIR (default /tmp/nn-mutation-check) holds the copy and its build and is
# kept between runs, so that a second run builds only what a fault touches.
# NUMBERs pick faults of the table (1-based); none means all of them. The
# copy is taken from the working tree as it is, uncommitted changes included.
# It ends with status 0 when every fault was caught, 1 when any survived, 2
# when the tree itself does not build or pass, or a fault no longer applies.
#
# Every test run ends: a fault that makes a test wait or loop for ever fails
# it after NN_MUTATION_TIMEOUT seconds (default 60, ten times the slowest
# quick suite), which the copy's quick suites take as their time-out (and
# nnet_cli_tests four times it) and ctest gives any test without one. The
# display suites keep their own.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/tmp/nn-mutation-check}
shift $(($# > 0 ? 1 : 0))
copy=$work/tree
log=$work/log
jobs=${NN_MUTATION_JOBS:-8}
timeout=${NN_MUTATION_TIMEOUT:-60}

# The unit tests that run in a few seconds, the tool's own, and those on a
# private display (the stand-in's pictures, drops and pastes, and the
# program's window, which run one at a time).
tests='^(platform_tests|engine_tests|fast_kernel_tests|dataset_tests|recognizer_tests|app_core_tests|app_window_tests|winshim_tests|tools_tests|training_fault_tests|nnet_cli_tests|program_command_line|winshim_display_tests|winshim_display_tests_without_shared_memory|winshim_transfer|e2e_window_life|e2e_window_linux|e2e_no_data_linux|e2e_picture_input_linux)$'
targets=(platform_tests engine_tests fast_kernel_tests dataset_tests recognizer_tests app_core_tests
  app_window_tests winshim_tests tools_tests training_fault_tests nnet_cli_tests nnet neuralnetwork
  winshim_display_tests transfer_window x11_source e2e_helper)

# Each fault is three strings: the file, an exact part of one of its lines
# (found once in the file), and what that part becomes.
faults=(
  'engine/plain/plain_element_wise.cpp' 'input[e] < 0.0f ? 0.0f' 'input[e] <= 0.0f ? 0.0f'
  'engine/plain/plain_element_wise.cpp' 'if (v > m) m = v;' 'if (v >= m) m = v;'
  'engine/plain/plain_dense.cpp' 'gradients[n].velocity = v * MOMENTUM + g;' 'gradients[n].velocity = g;'
  'engine/output_range.cpp' 'return static_cast<int32_t>(std::ceil(' 'return static_cast<int32_t>(std::floor('
  'engine/group_network.cpp' 'if (target[e] > 0.5f) sum' 'if (target[e] >= 0.0f) sum'
  'engine/group_network.cpp' 'input.size() != network.convolution.inputGradient.size() ||' 'false ||'
  'engine/random.cpp' '(state >> 16) & 0x7FFFu' '(state >> 15) & 0x7FFFu'
  'recognizer/group_run.cpp' 'const int64_t passes = (TRAINING_STEPS + samples - 1) / samples;' 'const int64_t passes = TRAINING_STEPS / samples;'
  'recognizer/group_run.cpp' 'progress.steps % PROGRESS_INTERVAL == 0' 'progress.steps % PROGRESS_INTERVAL == 1'
  'recognizer/classification.cpp' 'if (v > answer.score) {' 'if (v >= answer.score) {'
  'recognizer/classification.cpp' 'if (choice < 0 || choice >= CLASSES_PER_GROUP) return;' 'if (choice < 0) return;'
  'recognizer/training_threads.cpp' 'if (workers >= requested || held + size > most) break;' 'if (workers >= requested) break;'
  'recognizer/training_threads.cpp' 'if (sizeof(void*) == 4) return GIB;' 'if (sizeof(void*) == 8) return GIB;'
  'recognizer/networks_file.cpp' 'if (r.at != r.end) return refuse' 'if (false) return refuse'
  'recognizer/display_image.cpp' 'image.pixels[p + 2] = red[q];' 'image.pixels[p + 2] = blue[q];'
  'recognizer/training_session.cpp' 'if (TRAINING_THREADS_IN_BUILD && firstGroup < GROUP_COUNT)' 'if (TRAINING_THREADS_IN_BUILD)'
  'app/program_arguments.cpp' 'if (parsed.withNetworks) return refuse("option' 'if (false) return refuse("option'
  'winshim/shim_state.cpp' 'window.eraseInvalid = window.eraseInvalid || erase;' 'window.eraseInvalid = erase;'
  'winshim/shim_state.cpp' 'if (window->sizeReported && width == window->clientWidth' 'if (width == window->clientWidth'
  'winshim/gdi.cpp' 'if (!window.hasTouched) return TRUE;' 'if (window.hasTouched) return TRUE;'
  'tools/options.cpp' "if (optionsEnded || arg.size() < 2 || arg[0] != '-') {" "if (optionsEnded || arg[0] != '-') {"
  'tools/options.cpp' '*number > static_cast<uint64_t>(high) || v < low' '*number >= static_cast<uint64_t>(high) || v < low'
  'tools/progress_bar.cpp' 'if (seconds < 0 || seconds > 1e7) return "--";' 'if (seconds > 1e7) return "--";'
  'tools/progress_bar.cpp' "*term != '\\0' && std::strcmp(term, \"dumb\") != 0" "*term != '\\0'"
  'app/main_window.cpp' 'LoadIconA(instance, MAKEINTRESOURCEA(PROGRAM_ICON))' 'LoadIconA(nullptr, IDI_APPLICATION)'
  'winshim/drops_clipboard.cpp' 'std::min<size_t>(path.size(), size - 1)' 'std::min<size_t>(path.size(), size)'
  'winshim/drops_clipboard.cpp' 's.globals.remove(handle);' ';'
  'winshim/drops_clipboard.cpp' 'if (record && !record->clipboardOwned)' 'if (record)'
  'winshim/shim_state.cpp' 'if (down && !(key & 0x80)) key ^= 1;' 'if (down) key ^= 1;'
  'winshim/shim_state.cpp' '!w->acceptsFiles ||' ''
  'winshim/uri_list.cpp' 'if (!host.empty() &&' 'if (false &&'
  'winshim/uri_list.cpp' "line.empty() || line[0] == '#'" 'line.empty()'
  'winshim/window_system.cpp' 'noteKeyMessage(*message);' ';'
  'winshim/open_dialog.cpp' '} else if (exitCode == 0 || exitCode == 1) {' '} else {'
  'dataset/picture_checks.cpp' 'if (needed > size)' 'if (needed > size + 1)'
  'dataset/picture_checks.cpp' 'if (pixels >= 0 && pixels < width * height)' 'if (pixels >= 0 && pixels + 64 < width * height)'
  'dataset/jpeg_checks.cpp' 'if (!in.restart()) return shortScan' 'if (false) return shortScan'
  'recognizer/messages.cpp' 'std::string demo = somethingAt(given) ? std::string() : given;' 'std::string demo = given;'
  'recognizer/messages.cpp' 'if (somethingAt(train) || somethingAt(inFolder(target, "test.bin"))) continue;' 'if (somethingAt(train)) continue;'
  'tools/demo_data_command.cpp' 'std::filesystem::remove(*folder, ignored);' '(void)folder;'
  'tools/md5.cpp' '{5, 9, 14, 20}' '{5, 9, 14, 21}'
  'tools/md5.cpp' '(pendingSize_ < 56 ? 56 : 120)' '(pendingSize_ <= 56 ? 56 : 120)'
  'dataset/tar_reader.cpp' 'left_ = (BLOCK - dataSize_ % BLOCK) % BLOCK;' 'left_ = BLOCK - dataSize_ % BLOCK;'
  'dataset/tar_reader.cpp' 'if (!longName_.empty()) name' 'if (false) name'
  'dataset/cifar100_archive.cpp' 'if (partialSize_ != 0) {' 'if (false) {'
  'dataset/cifar100.cpp' 'if (bytes[i * RECORD_SIZE] >= GROUP_COUNT || ' 'if ('
  'dataset/training_file.cpp' 'if (now.length < first.length)' 'if (now.length > first.length)'
  'dataset/training_file.cpp' 'numbered && (now.device != first.device || now.index != first.index)' 'numbered && now.device != first.device'
  'recognizer/group_run.cpp' 'read_.memoryShort = GroupFileRead::MemoryShort::training;' 'read_.memoryShort = GroupFileRead::MemoryShort::no;'
  'recognizer/training_ahead.cpp' 'job.read.memoryShort = trained.memoryShort;' 'static_cast<void>(trained);'
  'recognizer/group_source.cpp' 'if (read.counts[static_cast<size_t>(group)] != 0 && !read.overLimit)' 'if (!read.overLimit)'
  'tools/group_training.cpp' 'seen.memoryShort == GroupFileRead::MemoryShort::no;' 'true;'
  'app/shell_core.cpp' '    if (input.picture)' '    if (false)'
  'app/status_text.cpp' 'if (!shell.state.notice.empty()) {' 'if (false) {'
  'dataset/clipboard_bitmap.cpp' 'const size_t keptPalette = bitsPerPixel <= 8 ? paletteBytes : 0;' 'const size_t keptPalette = paletteBytes;'
  'dataset/clipboard_bitmap.cpp' 'bitsPerPixel == 32 && (compression == PLAIN_PIXELS || masksMissing);' 'bitsPerPixel == 32 && masksMissing;'
  'tools/options.cpp' '} else if (i + 1 < argc && !namesAnOption(argv[i + 1])) {' '} else if (i + 1 < argc) {'
  'tools/nnet.cpp' 'if (argc > 2) return unexpected(2);' 'if (argc > 9) return unexpected(2);'
  'platform/output_file.cpp' '(!reserved_ || cutTo(file_, written_))' 'true'
  'platform/output_file.cpp' 'if (folder) std::filesystem::remove_all(pathOfUtf8(name), ignored);' 'if (false) std::filesystem::remove_all(pathOfUtf8(name), ignored);'
  'platform/interrupt_cleanup.cpp' 'if (folderNamed[i]) removeFolder' 'if (false) removeFolder'
  'tools/evaluate_command.cpp' '!answersFile.reserve(answersBytesAtMost(recordCount), error)' 'false'
  'tools/train_command.cpp' '!saveFile.reserve(NETWORKS_FILE_BYTES, error)' 'false'
  'platform/output_folder.cpp' 'if (!fs::is_symlink(fs::symlink_status(at, ec))) break;' 'break;'
  'platform/output_file.cpp' 'if (identityOf(around, identity) && identity == output) return {&input, true};' 'if (false) return {&input, true};'
  'recognizer/messages.cpp' '(started == 1 ? " worker" : " workers")' '" workers"'
  'dataset/training_survey.cpp' 'return survey.classesBeyond * 2ull > ofGroups;' 'return survey.classesBeyond * 2ull >= ofGroups;'
  'recognizer/training_ahead.cpp' 'g < job.group; ++g' 'g <= job.group; ++g'
  'engine/plain/plain_convolution.cpp' 'filterGradients[k].data[flat(fx, fy, z, K, K)].grad = grad;' 'filterGradients[k].data[flat(fy, fx, z, K, K)].grad = grad;'
  'dataset/picture_checks.cpp' 'if (length > size - at - 8 || size - at - 8 - length < 4)' 'if (false)'
  'winshim/x11_pictures.cpp' 'right = std::max(right, b);' 'right = std::max(right, b - 1);'
  'dataset/picture_files.cpp' '(totals[k] + whole / 2) / whole' 'totals[k] / whole'
  'engine/fast/element_kernels.h' 'S::interleave(grad, velocity, first, second);' 'S::interleave(grad, grad, first, second);'
)

say() { printf '%s\n' "$*"; }

# ctest ends a test that runs past its time-out, but not what the test
# started: a program of the copy's build that a fault left running (an nnet
# whose training never ends, say) is ended here, by its process id.
end_leftovers() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/}
    pid=${pid%/exe}
    [[ $(readlink "$exe" 2>/dev/null) == "$copy/build/"* ]] && kill -9 "$pid" 2>/dev/null
  done
  return 0
}

build_and_test() {
  cmake --build --preset release -j"$jobs" --target "${targets[@]}" >>"$log" 2>&1 || return 2
  local status=0
  ctest --preset release -j"$jobs" -R "$tests" --timeout "$timeout" --stop-on-failure >>"$log" 2>&1 ||
    status=1
  end_leftovers
  return $status
}

mkdir -p "$copy"
copy=$(cd "$copy" && pwd -P)
say "copying the tree to $copy"
# A file that differs from the copy's is written anew, with a new time, so
# that the build takes it whatever time the original has.
incoming=$work/incoming
rm -rf "$incoming" && mkdir -p "$incoming"
(cd "$root" && git ls-files -co --exclude-standard -z |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  tar -xf - -C "$incoming" || exit 2
(cd "$incoming" && find . -type f -print0) | while IFS= read -r -d '' file; do
  if ! cmp -s "$incoming/$file" "$copy/$file"; then
    mkdir -p "$(dirname "$copy/$file")" && cp "$incoming/$file" "$copy/$file"
  fi
done
# and a file the tree no longer has goes.
(cd "$copy" && find . -path ./build -prune -o -type f -print0) | while IFS= read -r -d '' file; do
  [ -e "$incoming/$file" ] || rm -f "$copy/$file"
done
cd "$copy" || exit 2
: >"$log"
cmake --preset release -DNN_QUICK_TEST_TIMEOUT="$timeout" >>"$log" 2>&1 ||
  { say "the copy does not configure (see $log)"; exit 2; }
build_and_test
case $? in
  2) say "the tree itself does not build (see $log)"; exit 2 ;;
  1) say "the tree itself fails its tests (see $log)"; exit 2 ;;
esac

picked=("$@")
[ ${#picked[@]} -eq 0 ] && picked=($(seq 1 $((${#faults[@]} / 3))))
survivors=() unbuilt=() stale=()
for n in "${picked[@]}"; do
  i=$((3 * (n - 1)))
  file=${faults[i]} before=${faults[i + 1]} after=${faults[i + 2]}
  if [ "$(grep -cF -- "$before" "$file")" != 1 ]; then
    say "fault $n: '$before' is not once in $file"
    stale+=("$n")
    continue
  fi
  cp "$file" "$file.unmutated"
  BEFORE=$before AFTER=$after perl -0pi -e 's/\Q$ENV{BEFORE}\E/$ENV{AFTER}/' "$file"
  echo "=== fault $n: $file: $after" >>"$log"
  build_and_test
  result=$?
  mv "$file.unmutated" "$file"
  touch "$file"  # newer than what the fault built, so that it is built again
  case $result in
    0) say "fault $n SURVIVED: $file: $after"; survivors+=("$n") ;;
    1) say "fault $n caught: $file: $after" ;;
    2) say "fault $n does not build: $file: $after"; unbuilt+=("$n") ;;
  esac
done
# The copy as it was, so that the next run starts from a built tree.
cmake --build --preset release -j"$jobs" --target "${targets[@]}" >>"$log" 2>&1

say "survivors: ${survivors[*]:-none}"
[ ${#unbuilt[@]} -gt 0 ] && say "faults that did not build: ${unbuilt[*]}"
[ ${#stale[@]} -gt 0 ] && { say "faults that no longer apply: ${stale[*]}"; exit 2; }
[ ${#survivors[@]} -eq 0 ] || exit 1
exit 0
