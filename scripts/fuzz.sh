#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) from the
# committed seed corpus, then prints one line per target:
#   fuzz_<what>: <runs> runs, <crashes> crashes
# Exit status 1 when any target crashed, hung (10 s on one input) or leaked.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# QUV_FUZZ_RUNS=N also ends each target after N runs (a long campaign:
# QUV_FUZZ_RUNS=1000000 scripts/fuzz.sh 600).
# New inputs go to build-fuzz/corpus/, what failed to build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
shift || true
case "$SECONDS_EACH" in (*[!0-9]*|'') echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2;; esac

bash scripts/deps.sh
BUILD=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_FUZZ=ON \
  -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$BUILD"/bin/fuzz_*; do targets+=("$(basename "$bin")"); done
fi

failed=0
summary=()
for name in "${targets[@]}"; do
  bin="$BUILD/bin/$name"
  [ -x "$bin" ] || { echo "no fuzz target $name" >&2; exit 2; }
  work="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts"
  mkdir -p "$work" "$artifacts"
  seeds="fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  dict=""
  case "$name" in
    fuzz_terminal_*) dict="-dict=fuzz/dict/terminal.dict" ;;
    fuzz_telnet_*) dict="-dict=fuzz/dict/telnet.dict" ;;
    fuzz_trace_*) dict="-dict=fuzz/dict/trace.dict" ;;
  esac
  before=$(ls "$artifacts" | grep -c "^$name-" || true)
  log="$BUILD/$name.log"
  echo "== $name for $SECONDS_EACH s"
  status=0
  runs_limit=""
  [ -n "${QUV_FUZZ_RUNS:-}" ] && runs_limit="-runs=$QUV_FUZZ_RUNS"
  # Inputs up to 4 KiB: longer ones add little and slow every run.
  "$bin" -max_total_time="$SECONDS_EACH" $runs_limit -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" $dict "$work" $seeds >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  after=$(ls "$artifacts" | grep -c "^$name-" || true)
  crashes=$((after - before))
  # A failure without an input (a run that did not start) counts as one.
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  if [ "$crashes" -gt 0 ]; then
    failed=1
    grep -E "invariant broken|ERROR: |SUMMARY: " "$log" | head -5 || true
    echo "   log: $log; inputs: $artifacts/$name-*"
  fi
  summary+=("$name: ${runs:-0} runs, $crashes crashes")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
