#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds, and runs the whole test
# suite: the default build, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, under ThreadSanitizer, and the Windows build
# under Wine (scripts/test-windows.sh). The sanitizer presets leave out the
# tests labelled slow (the real 120-second time limit). Warnings are errors.
# Usage: scripts/test.sh [preset...]   (default: default asan tsan windows)
# The quick loop (build, then the tests without child processes or port 14565):
#   cmake --workflow --preset quick
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BQ_AUTHKEY_WITH_BROWSER=1 ./scripts/setup.sh

presets=("$@")
((${#presets[@]})) || presets=(default asan tsan windows)

jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset"
  if [[ $preset == windows ]]; then
    ./scripts/test-windows.sh
    continue
  fi
  cmake --preset "$preset" -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
