#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds, and runs the whole test
# suite: the default build, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, under ThreadSanitizer, and the Windows build
# under Wine (scripts/test-windows.sh). The sanitizer presets leave out the
# tests labelled slow (the real 120-second time limit). Warnings are errors.
# First it checks that every C++ file is laid out as .clang-format says
# (clang-format-14 --dry-run -Werror); `clang-format-14 -i FILE` mends one
# that has drifted.
# Usage: scripts/test.sh [preset...]   (default: default asan tsan windows)
# The quick loop (build, then the tests without child processes or port 14565):
#   cmake --workflow --preset quick
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BQ_AUTHKEY_WITH_BROWSER=1 ./scripts/setup.sh

echo "== format"
find src tests fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format-14 --dry-run -Werror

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
