#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 30).
# Each target starts from the seeds in fuzz/seeds/<target> and grows its
# corpus in build-fuzz/corpus/<target>, outside the checkout; failures are
# kept in build-fuzz/out/.
# Usage: fuzz/run.sh [SECONDS] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(option_parser settings_decoder token_reply reply_reader callback_request)

BQ_AUTHKEY_WITH_FUZZER=1 ./scripts/setup.sh
cmake --preset fuzz -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

out=build-fuzz/out
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus" "$out"
  echo "== $target for ${seconds}s"
  dict=()
  [[ -f fuzz/$target.dict ]] && dict=(-dict="fuzz/$target.dict")
  # -close_fd_mask=1: the callback handler writes to standard output.
  build-fuzz/fuzz/${target}_fuzzer "$corpus" "fuzz/seeds/$target" ${dict[@]+"${dict[@]}"} -max_total_time="$seconds" \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$out/" -close_fd_mask=1 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|Done)' || true
  if ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* >/dev/null 2>&1; then
    echo "fuzzing $target found a failure: see $out/" >&2
    exit 1
  fi
done
