#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each one
# for a number of seconds from the committed corpus.
#
#   scripts/fuzz.sh [--ci] [--seconds N] [--build-dir DIR] [--jobs N] [target...]
#
#   --ci          the CI run: 60 seconds per target
#   --seconds N   seconds per target (default 60)
#   --build-dir   where to build (default build-fuzz in the source tree)
#   --jobs N      parallel build jobs (default 2)
#   target        any of fuzz_cli fuzz_read_stb fuzz_read_opencv (default all)
#
# Every input of the committed corpus is replayed first. New interesting
# inputs go to <build-dir>/corpus/<target>, findings to
# <build-dir>/findings/<target>/ (crash-*, timeout-*, oom-*). Exits 0 when no
# target found anything, 1 on any finding or build failure, and 77 when
# clang's libFuzzer is not installed (ctest reports that as skipped).
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=60
build_dir="$root/build-fuzz"
jobs=2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) seconds=60 ;;
    --seconds) seconds="$2"; shift ;;
    --build-dir) build_dir="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 1 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_cli fuzz_read_stb fuzz_read_opencv)

if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz.sh: clang with libFuzzer is not installed; skipped" >&2
  exit 77
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build_dir" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_dir.configure.log" 2>&1 ||
    { cat "$build_dir.configure.log" >&2; exit 1; }
  rm -f "$build_dir.configure.log"
fi
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}" >/dev/null ||
  { cmake --build "$build_dir" -j 1 --target "${targets[@]}"; exit 1; }

# Memory and time bounds per input: the reader's pixel limit (2^28 pixels,
# about 800 MB as BGR) must fit under the malloc limit, so a legal but large
# image is not reported; anything slower than 60 s for one input is a hang.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

failed=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  findings="$build_dir/findings/$target"
  mkdir -p "$work" "$findings"
  log="$build_dir/$target.log"
  # Inputs slower than 10 s are kept as slow-unit-* for a look, but only
  # crashes, timeouts, leaks and out-of-memory stops count as findings.
  count_findings() { ls "$findings" | grep -v '^slow-unit-' | wc -l; }
  before=$(count_findings)
  start=$(date +%s)
  "$build_dir/$target" "$work" "$root/tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -ne 0 ] || [ "$(count_findings)" -ne "$before" ]; then
    echo "fuzz.sh: $target FAILED after ${took}s (exit $rc); findings in $findings, log $log" >&2
    grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written' "$log" | head -20 >&2
    failed=1
  else
    echo "fuzz.sh: $target ok: ${took}s, ${execs:-?} inputs, no finding"
  fi
done
exit $failed
