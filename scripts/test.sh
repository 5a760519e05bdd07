#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine if needed, builds, and runs the whole
# test suite: the default build, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Usage: scripts/test.sh [preset...]   (default: default asan; tsan is also available)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BQ_AUTHKEY_WITH_BROWSER=1 ./scripts/setup.sh

presets=("$@")
((${#presets[@]})) || presets=(default asan)

jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
