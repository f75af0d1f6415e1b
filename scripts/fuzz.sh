#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them in turn.
#
#   bash scripts/fuzz.sh --short            about a minute per target (CI)
#   bash scripts/fuzz.sh --long SECONDS     SECONDS per target
#   bash scripts/fuzz.sh --long 7200 api_fuzzer     one target only
#
# Each target starts from its committed seeds in fuzz/corpus/<target>/ and
# keeps what it finds in build/fuzz/corpus/<target>/ (never in the seeds).
# A finding stops the run with a non-zero exit; the input that caused it is
# left in build/fuzz/artifacts/. Reproduce one with
#   build/fuzz/<target> build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
case "${1:-}" in
  --short) shift ;;
  --long) seconds="${2:?--long needs a number of seconds}"; shift 2 ;;
  "") ;;
  *) echo "usage: $0 [--short | --long SECONDS] [target...]" >&2; exit 2 ;;
esac

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in api_fuzzer packbits_fuzzer stream_fuzzer image_fuzzer; do
    [ -x "$build/$t" ] && targets+=("$t")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -rf "$build/artifacts"
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  name="${t%_fuzzer}"
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work"
  echo "== $t: ${seconds}s"
  # One process at a time: the machine's cores are shared.
  status=0
  # The interface target's inputs differ a hundredfold in cost (a long page
  # against a refused call): libFuzzer spends its mutations on the fast ones.
  extra=()
  [ "$t" = api_fuzzer ] && extra+=(-entropic_scale_per_exec_time=1)
  # The tool takes images of up to 2 GiB of samples, and a TIFF's RGBA
  # raster of that size is what a file of a few hundred bytes may claim
  # (fax compression has no useful bound on its ratio): the image target
  # needs room above the tool's own limit.
  rss=2048
  [ "$t" = image_fuzzer ] && rss=4096
  "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss" -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$build/artifacts/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  grep -E '^(stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)|Done )' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$t: finding (exit $status); input kept in $build/artifacts/" >&2
    tail -60 "$log" >&2
    exit 1
  fi
done
