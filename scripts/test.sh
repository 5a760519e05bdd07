#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine if needed, builds, and runs the whole
# test suite: the default build, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer. The sanitizer
# presets leave out the tests labelled slow (the real 120-second time limit).
# Usage: scripts/test.sh [preset...]   (default: default asan tsan)
# A quick loop without child processes or port 14565: ctest --test-dir build -L unit
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BQ_AUTHKEY_WITH_BROWSER=1 ./scripts/setup.sh

presets=("$@")
((${#presets[@]})) || presets=(default asan tsan)

jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
